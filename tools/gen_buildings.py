#!/usr/bin/env python3
"""Writes the game's own prototype directory, assets/buildings/.

The definitions are plain JSON and may be edited by hand; this script only keeps the many similar
lots (walkable footprints, road tiles, network pieces) consistent. Run it from the repository root:
    python3 tools/gen_buildings.py
"""
import json
import os
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "buildings")
PIECES = ["t", "elbow", "stub", "end", "straight"]


def all_open(w, h):
    """Connectivity rows with every crossing open, borders included."""
    return ["".join("1" if (r + c) % 2 else " " for c in range(2 * w + 1)) for r in range(2 * h + 1)]


def marks(w, h, ch="X"):
    return [ch * w for _ in range(h)]


def layer(modes, w, h, speed=1.0, limit=None):
    d = {"modes": modes, "connectivity": all_open(w, h), "speed_mul": speed}
    if limit is not None:
        d["each_tile_limit"] = limit
    return d


def walkable(n):
    """A lot people and pushcarts cross like open land."""
    return {"thru": [layer(["GroundWalk", "GroundPushcart"], n, n)], "transfers": []}


# Speed of cars, buses and trucks on roads. Every market survey explores with the same time budget; at
# full speed a car crosses about 360 tiles on it, so every shop would serve the whole map and every
# survey would search all of it. At 0.15 a car goes about 55 tiles, half again as far as a walk (36):
# markets serve a neighbourhood, and a survey's cost does not grow with the map.
ROAD_SPEED = 0.15

# Vehicles a road tile carries in each direction of travel, and people or goods that may board there. The
# boarding limit is the road's own: a smaller one let a road tile put fewer people into cars than live
# beside it, so a tower block could never reach its shops by car; it grew (the growth survey does not
# count path capacity), could not connect, abandoned and grew again for as long as the city ran.
ROAD_LIMIT = 150


def road_tile(extra_transfers=()):
    thru = [
        layer(["GroundCar"], 1, 1, speed=ROAD_SPEED, limit=ROAD_LIMIT),
        layer(["GroundBus", "GroundTruck"], 1, 1, speed=ROAD_SPEED, limit=ROAD_LIMIT),
        layer(["GroundWalk", "GroundPushcart"], 1, 1),
    ]
    transfers = [
        {"modes": ["GroundWalk", "GroundCar"], "points": marks(1, 1), "each_tile_limit": ROAD_LIMIT},
        {"modes": ["GroundPushcart", "GroundTruck"], "points": marks(1, 1), "each_tile_limit": ROAD_LIMIT},
    ]
    transfers.extend(extra_transfers)
    return {"thru": thru, "transfers": transfers}


FILES = {}


def bldg(path, n, transit=None, **fields):
    d = {"footprint": [n, n]}
    d.update({k.replace("_", "-"): v for k, v in fields.items()})
    d["transit"] = transit if transit is not None else walkable(n)
    FILES[path] = d


def network(path, transit=None, **fields):
    """A network building: its prototype plus the piece files, which share its definition."""
    bldg(path, 1, transit, **fields)
    stem = path[: -len(".x.bldg.json")]
    for piece in PIECES:
        FILES[f"{stem}.{piece}.bldg.json"] = FILES[path]


def impact(radius, strength):
    return {"radius": radius, "strength": strength}


def mc(lo, hi):
    return {"min": lo, "cap": hi}


# The free tile: what a demolished tile becomes. Its lot is exactly a free tile's.
bldg("nothing.bldg.json", 1, friendly_name="Nothing", terrain_chances={"grassland": 14, "woodland": 4})

# Markers and overlays the world view draws.
bldg("cursor.bldg.json", 1, friendly_name="Cursor")
bldg("solid-white-square.bldg.json", 1, friendly_name="Solid White Square")
bldg("midzone.bldg.json", 1, friendly_name="Zone Marker")
bldg("deletion.bldg.json", 1, friendly_name="Demolish")
bldg("path-end.bldg.json", 1, friendly_name="Path End")
bldg("interactivity/edge.bldg.json", 1, friendly_name="Footprint Edge")
bldg("interactivity/frontage-arrow.bldg.json", 1, friendly_name="Frontage Arrow")
bldg("interactivity/path-line.bldg.json", 1, friendly_name="Path Line")

# Terrain decorations, chosen per biome by their chances.
bldg("decor/tall-grass.bldg.json", 1, friendly_name="Tall Grass", terrain_chances={"grassland": 8, "woodland": 2})
bldg("decor/wildflowers.bldg.json", 1, friendly_name="Wildflowers", terrain_chances={"grassland": 4})
bldg("decor/boulder.bldg.json", 1, friendly_name="Boulder", terrain_chances={"grassland": 1, "woodland": 2})
bldg("decor/birch.bldg.json", 1, friendly_name="Birch", terrain_chances={"grassland": 1, "woodland": 6})
bldg("decor/spruce.bldg.json", 1, friendly_name="Spruce", terrain_chances={"woodland": 9})

# Vehicles (sprites only).
for model, name in [("sedan", "Sedan"), ("pickup-truck", "Pickup Truck"), ("minivan", "Minivan"),
                    ("sportscar", "Sports Car"), ("bus", "Bus"), ("truck", "Truck"),
                    ("subway-train", "Subway Train")]:
    bldg(f"vehicles/{model}.bldg.json", 1, friendly_name=name)

# Roads.
network("roads/road.x.bldg.json", road_tile(), friendly_name="Road", construct_time=5, cost_to_build=20,
        monthly_expense=1, tool_menu={"RoadTransit": 0})
bldg("roads/bus-stop.bldg.json", 1, road_tile([
    {"modes": ["GroundWalk", "GroundBus"], "points": marks(1, 1), "each_tile_limit": 40}]),
    friendly_name="Bus Stop", construct_time=10, cost_to_build=300, monthly_expense=8,
    tool_menu={"RoadTransit": 1})
bldg("roads/parking-lot.bldg.json", 1, {
    "thru": [layer(["GroundCar"], 1, 1, speed=ROAD_SPEED, limit=ROAD_LIMIT),
             layer(["GroundWalk", "GroundPushcart"], 1, 1)],
    "transfers": [{"modes": ["GroundWalk", "GroundCar"], "points": marks(1, 1), "each_tile_limit": ROAD_LIMIT}],
}, friendly_name="Parking Lot", construct_time=10, cost_to_build=400, monthly_expense=5,
    tool_menu={"RoadTransit": 2})

# Subway.
network("subway/subway-rail.x.bldg.json", {"thru": [layer(["UnderRail"], 1, 1, limit=400)], "transfers": []},
        friendly_name="Subway Rail", construct_time=20, cost_to_build=150, monthly_expense=4,
        tool_menu={"SubwayTransit": 0})
network("subway/subway-supports.x.bldg.json", friendly_name="Subway Supports")
bldg("subway/metro-station.bldg.json", 1, {
    "thru": [layer(["UnderRail"], 1, 1, limit=400), layer(["GroundWalk", "GroundPushcart"], 1, 1)],
    "transfers": [{"modes": ["UnderRail", "GroundWalk"], "points": marks(1, 1), "each_tile_limit": 60}],
}, friendly_name="Underground Metro Station", construct_time=40, cost_to_build=2500, monthly_expense=40,
    tool_menu={"SubwayTransit": 1})

# Utility conduits and the backdrop drawn under a selected conduit kind.
network("utility/water-pipe.x.bldg.json", friendly_name="Water Pipe", cost_to_build=10, monthly_expense=1)
network("utility/sewer-pipe.x.bldg.json", friendly_name="Sewer Pipe", cost_to_build=10, monthly_expense=1)
network("utility/power-wire.x.bldg.json", friendly_name="Power Wire", cost_to_build=5, monthly_expense=1)
network("utility/backdrop.x.bldg.json", friendly_name="Conduit Backdrop")

# Utility providers: they supply at their utility tile, lot tile (0, 0). Each employs a few nearby
# residents and the power plants buy materials, all with a minimum of 0: a new city has nothing else to
# work for, and the providers are the first buildings every city places, so the first homes grow within
# reach of them (shops follow the homes, and industry the shops).
def works(staff_cap, materials_cap=0):
    d = {"workforce": mc(0, staff_cap)}
    if materials_cap:
        d["raw-materials"] = mc(0, materials_cap)
    return d


bldg("utility/water-tower.bldg.json", 1, friendly_name="Water Tower", construct_time=30, cost_to_build=2500,
     monthly_expense=60, util_provide={"water": 120}, demands=works(4))
bldg("utility/pumping-station.bldg.json", 2, friendly_name="Pumping Station", construct_time=60,
     cost_to_build=9000, monthly_expense=200, util_provide={"water": 600}, pollution=impact(3, 10),
     demands=works(8))
bldg("utility/sewer-pond.bldg.json", 2, friendly_name="Sewer Pond", construct_time=30, cost_to_build=2000,
     monthly_expense=40, util_provide={"sewer": 150}, pollution=impact(8, 60), demands=works(4))
bldg("utility/treatment-plant.bldg.json", 2, friendly_name="Sewage Treatment Plant", construct_time=80,
     cost_to_build=12000, monthly_expense=250, util_provide={"sewer": 600}, pollution=impact(4, 15),
     demands=works(8))
bldg("utility/coal-power-plant.bldg.json", 3, friendly_name="Coal Power Plant", construct_time=90,
     cost_to_build=15000, monthly_expense=300, util_provide={"power": 800}, pollution=impact(16, 200),
     demands=works(16, 12))
bldg("utility/solar-farm.bldg.json", 2, friendly_name="Solar Farm", construct_time=60, cost_to_build=12000,
     monthly_expense=80, util_provide={"power": 200}, demands=works(8, 4))

# Civic buildings. Each employs a few of the nearby residents; that demand needs nobody to fill it, so a
# civic building is where a fresh city's first homes can find work.
civic_utils = {"water": 4, "sewer": 4, "power": 4}


def staff(n):
    return {"workforce": mc(0, n)}


bldg("civic/fire-station.bldg.json", 2, friendly_name="Fire Station", construct_time=50, cost_to_build=6000,
     monthly_expense=150, fire_safety=impact(14, 120), util_consume=civic_utils, demands=staff(10))
bldg("civic/clinic.bldg.json", 1, friendly_name="Clinic", construct_time=40, cost_to_build=4000,
     monthly_expense=100, healthcare=impact(10, 100), util_consume=civic_utils, demands=staff(6))
bldg("civic/hospital.bldg.json", 2, friendly_name="Hospital", construct_time=90, cost_to_build=14000,
     monthly_expense=320, healthcare=impact(20, 160), util_consume={"water": 10, "sewer": 10, "power": 10},
     demands=staff(20))
bldg("civic/police-post.bldg.json", 1, friendly_name="Police Station", construct_time=40, cost_to_build=4000,
     monthly_expense=110, crime_safety=impact(12, 100), util_consume=civic_utils, demands=staff(6))
bldg("civic/school.bldg.json", 2, friendly_name="School", construct_time=60, cost_to_build=7000,
     monthly_expense=180, education=impact(14, 100), util_consume=civic_utils, demands=staff(12))
bldg("civic/park.bldg.json", 1, friendly_name="Park", construct_time=15, cost_to_build=800,
     monthly_expense=10, healthcare=impact(4, 25), demands=staff(2))

# The starter building: demand and supply from day one, so growth can begin on empty land.
bldg("civic/trading-post.bldg.json", 2, friendly_name="Trading Post", construct_time=20, cost_to_build=1000,
     monthly_expense=20, demands={"workforce": mc(0, 40), "raw-materials": mc(0, 20), "production": mc(0, 20)},
     provides={"shopping": mc(0, 40)})


def utils(n, kinds=("water", "sewer", "power")):
    return {k: n for k in kinds}


# Zoned buildings: each zone has a ladder of rising property tax, so bigger and richer buildings
# replace smaller ones (a newcomer must pay 20 % more than what it displaces).
R, C, I = "residential", "commercial", "industrial"
zoned = [
    # path, name, side, zone, construct, provides, demands, consumes, requirements, pollution
    #
    # Minimums stay small against caps: a newcomer takes only its minimums from its neighbours and
    # offers the rest of its caps, so every building leaves room for the next one in the other zones.
    # Homes supply workforce and want shopping; shops supply shopping and want workforce and goods;
    # industry supplies raw materials and goods and hires workforce. A cottage can do without a shop
    # (it only needs work), so homes can start beside a civic building in a city that has nothing else. The one-tile steps of industry
    # need no workforce to open (they hire whoever is within reach), and the yard sells sawn goods to
    # the shops next door, so industry far from the homes and short of power can still start.
    ("residential/cottage", "Cottage", 1, R, 25, {"workforce": mc(1, 4)}, {"shopping": mc(0, 3)}, {}, {}, None),
    ("residential/row-house", "Row House", 1, R, 40, {"workforce": mc(2, 6)}, {"shopping": mc(1, 4)},
     utils(2, ("water", "power")), {}, None),
    ("residential/duplex-court", "Duplex Court", 2, R, 60, {"workforce": mc(8, 28)}, {"shopping": mc(4, 14)},
     utils(8), {"max-pollution": 60}, None),
    ("residential/garden-flats", "Garden Flats", 2, R, 80, {"workforce": mc(10, 36)}, {"shopping": mc(6, 18)},
     utils(12), {"max-pollution": 40, "min-fire-safety": 20}, None),
    ("residential/tower-block", "Tower Block", 3, R, 120, {"workforce": mc(30, 100)},
     {"shopping": mc(16, 50)}, utils(30), {"max-pollution": 30, "min-fire-safety": 40, "min-healthcare": 30},
     None),
    ("commercial/corner-shop", "Corner Shop", 1, C, 25, {"shopping": mc(1, 4)},
     {"workforce": mc(1, 4), "production": mc(0, 2)}, {}, {}, None),
    ("commercial/cafe", "Cafe", 1, C, 35, {"shopping": mc(2, 6)}, {"workforce": mc(1, 4), "production": mc(0, 2)},
     utils(2, ("water", "power")), {}, None),
    ("commercial/grocery", "Grocery", 2, C, 60, {"shopping": mc(6, 24)},
     {"workforce": mc(4, 16), "production": mc(1, 6)}, utils(8), {}, None),
    ("commercial/department-store", "Department Store", 2, C, 80, {"shopping": mc(8, 32)},
     {"workforce": mc(6, 22), "production": mc(2, 10)}, utils(14), {"max-pollution": 80, "min-fire-safety": 20},
     None),
    ("commercial/office-tower", "Office Tower", 3, C, 120, {"shopping": mc(20, 80)},
     {"workforce": mc(16, 70), "production": mc(4, 25)}, utils(30), {"min-fire-safety": 40}, None),
    ("industrial/lumber-yard", "Lumber Yard", 1, I, 25, {"production": mc(1, 3), "raw-materials": mc(0, 4)},
     {"workforce": mc(0, 3)}, {}, {}, impact(3, 10)),
    ("industrial/workshop", "Workshop", 1, I, 35, {"production": mc(1, 4)},
     {"workforce": mc(0, 4), "raw-materials": mc(1, 4)}, {"water": 1, "power": 3}, {}, impact(3, 15)),
    ("industrial/quarry", "Quarry", 2, I, 50, {"raw-materials": mc(6, 30)}, {"workforce": mc(4, 16)},
     utils(4, ("power",)), {}, impact(6, 40)),
    ("industrial/factory", "Factory", 2, I, 70, {"production": mc(6, 20)},
     {"workforce": mc(6, 24), "raw-materials": mc(4, 16)}, utils(10), {}, impact(8, 50)),
    ("industrial/foundry", "Foundry", 2, I, 90, {"production": mc(8, 30)},
     {"workforce": mc(8, 30), "raw-materials": mc(6, 20)}, utils(16), {"min-fire-safety": 20}, impact(10, 80)),
    ("industrial/assembly-plant", "Assembly Plant", 3, I, 120, {"production": mc(20, 70)},
     {"workforce": mc(20, 80), "raw-materials": mc(12, 45)}, utils(40), {"min-fire-safety": 30},
     impact(14, 150)),
]
for path, name, n, zone, ct, provides, demands, consumes, reqs, pollution in zoned:
    fields = dict(friendly_name=name, zone=zone, construct_time=ct, provides=provides, demands=demands)
    if consumes:
        fields["util_consume"] = consumes
    if reqs:
        fields["requirements"] = reqs
    if pollution:
        fields["pollution"] = pollution
    bldg(f"{path}.bldg.json", n, **fields)

MARKETS = {
    "workforce": {"value": 2, "color": [72, 136, 232], "is_freight": False},
    "shopping": {"value": 3, "color": [236, 170, 60], "is_freight": False},
    "production": {"value": 4, "color": [150, 96, 200], "is_freight": True},
    "raw-materials": {"value": 2, "color": [140, 110, 70], "is_freight": True},
}

BIOMES = {
    "grassland": {"biome_chance": 3, "color": [118, 164, 84]},
    "woodland": {"biome_chance": 2, "color": [62, 112, 64]},
}


GRID_KEYS = ("connectivity", "points")


def dumps(value, indent=0, key=None):
    """Two-space JSON with short lists on one line and grids one row per line, as people read them."""
    pad = "  " * indent
    if isinstance(value, dict):
        if not value:
            return "{}"
        items = [f'{pad}  {json.dumps(k)}: {dumps(v, indent + 1, k)}' for k, v in value.items()]
        return "{\n" + ",\n".join(items) + "\n" + pad + "}"
    if isinstance(value, list):
        scalars = all(not isinstance(v, (dict, list)) for v in value)
        if scalars and key not in GRID_KEYS:
            return "[" + ", ".join(json.dumps(v) for v in value) + "]"
        if not value:
            return "[]"
        items = [f"{pad}  {dumps(v, indent + 1)}" for v in value]
        return "[\n" + ",\n".join(items) + "\n" + pad + "]"
    return json.dumps(value)


def write(rel, data):
    path = os.path.join(ROOT, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(dumps(data))
        f.write("\n")


def main():
    for rel, data in FILES.items():
        write(rel, data)
    write("markets.json", MARKETS)
    write("biome.json", BIOMES)
    print(f"wrote {len(FILES)} definitions", file=sys.stderr)


if __name__ == "__main__":
    main()
