/*
 * Turns the loaded prototypes into sprite jobs, each a named layer holding a painted Scene. plan
 * walks the prototypes in name order. Network prototypes become seven piece scenes from
 * paint_network, and those drawn for the surface are lifted onto the ground. Every other prototype
 * goes through paint_building, which picks a painter by marker name, path prefix or zone.
 * icon_scene paints the window icon on its own.
 */
#include "tools/gen_sprites/catalogue.h"

#include "tools/gen_sprites/art.h"

#include <algorithm>
#include <variant>

namespace gen_sprites {
namespace {

// Checked before kBldgSuffix: a network file also ends in .bldg.json, so testing the shorter
// suffix first would treat it as a building.
constexpr std::string_view kNetworkSuffix = ".x.bldg.json";
constexpr std::string_view kBldgSuffix = ".bldg.json";
const char* const kPieces[] = {"t", "x", "straight", "elbow", "hard-elbow", "end", "solo"};

bool starts_with(const std::string& s, std::string_view p) {
    return s.starts_with(p);
}

// Roads are drawn in the surface passes; every other network (subway, conduits, the backdrop) in
// the underground ones.
bool network_above(const std::string& stem) {
    return starts_with(stem, "roads/");
}

Scene paint_building(const quarvane::BldgProto& proto, const std::string& name, const Request& r,
                     bool under) {
    using quarvane::ZoneType;
    // Marker names are tested first and never reach the prefix or zone rules below.
    if (name == "nothing" || name == "cursor" || name == "solid-white-square" || name == "midzone" ||
        name == "deletion" || name == "path-end" || starts_with(name, "interactivity/"))
        return paint_marker(name, r);
    if (starts_with(name, "decor/")) return paint_decoration(name, r);
    if (starts_with(name, "vehicles/")) return paint_vehicle(name, r, under);
    if (starts_with(name, "roads/") || starts_with(name, "subway/")) return paint_transit(name, r, under);
    // Order settles overlaps: a utility/ name whose prototype has the Commercial zone is painted
    // as commercial, and anything unmatched falls through to paint_civic.
    if (starts_with(name, "residential/") || proto.zone == ZoneType::Residential)
        return paint_residential(name, r);
    if (starts_with(name, "commercial/") || proto.zone == ZoneType::Commercial)
        return paint_commercial(name, r);
    if (starts_with(name, "industrial/") || proto.zone == ZoneType::Industrial)
        return paint_industrial(name, r);
    if (starts_with(name, "utility/")) return paint_utility(name, r);
    return paint_civic(name, r);
}

// Moves whatever lies below the ground up onto it (the surface picture of an underground network).
void lift_to_ground(Scene& scene) {
    // lowest starts at 0, so a scene with nothing below ground is left unchanged; otherwise every
    // point rises by −lowest, so a tunnel floor at −0.3 lands at 0. Details move with their faces
    // but are not scanned for lowest.
    double lowest = 0;
    for (const Face& f : scene.ground)
        for (const P3& p : f.points)
            lowest = std::min(lowest, p.z);
    for (const Solid& s : scene.solids)
        for (const Face& f : s.faces)
            for (const P3& p : f.points)
                lowest = std::min(lowest, p.z);
    auto lift = [&](Face& f) {
        for (P3& p : f.points)
            p.z -= lowest;
        for (Face& d : f.details)
            for (P3& p : d.points)
                p.z -= lowest;
    };
    for (Face& f : scene.ground)
        lift(f);
    for (Solid& s : scene.solids)
        for (Face& f : s.faces)
            lift(f);
}

} // namespace

std::vector<Job> plan(const quarvane::AllProtos& protos) {
    std::vector<quarvane::BldgProtoRef> sorted = protos.protos;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a->name < b->name; });
    std::vector<Job> jobs;
    for (const auto& proto : sorted) {
        const std::string& file = proto->name;
        if (file.ends_with(kNetworkSuffix)) {
            const std::string stem = file.substr(0, file.size() - kNetworkSuffix.size());
            // A network in a build menu also needs a surface picture: its button shows the x piece's.
            std::vector<std::string> layers{network_above(stem) ? "above" : "under"};
            // An underground network that has a tool menu gets both layers; a road network only
            // ever gets "above".
            if (layers[0] == "under" && !std::holds_alternative<quarvane::tool_menu::None>(proto->tool_menu))
                layers.push_back("above");
            for (const std::string& layer : layers)
                for (const char* piece : kPieces) {
                    Scene scene = paint_network(stem, piece_connections(piece));
                    if (layer == "above") lift_to_ground(scene);
                    scene.under = layer == "under";
                    jobs.push_back({stem + "." + piece + ".bldg", layer, std::move(scene)});
                }
            continue;
        }
        if (!file.ends_with(kBldgSuffix)) continue;
        const std::string name = file.substr(0, file.size() - kBldgSuffix.size());
        const std::string base = name + ".bldg";
        const int n = static_cast<int>(std::clamp<std::uint64_t>(proto->footprint()[0], 1, 8));
        for (int variant = 0; variant < 3; ++variant) {
            // Variant 0 is the plain surface layer, 1 the same with cars requested, 2 the
            // underground layer, kept only for prototypes reaching below ground and for the subway
            // train.
            const bool under = variant == 2;
            if (under && !proto->transit_proto->anything_underground && name != "vehicles/subway-train")
                continue;
            // Each variant builds its own Rng from the base name instead of sharing one across
            // variants.
            Rng rng(base);
            Request r{n, variant == 1, &rng};
            Scene scene = paint_building(*proto, name, r, under);
            scene.n = n;
            scene.under = under;
            jobs.push_back({base,
                            variant == 0   ? "above"
                            : variant == 1 ? "above.cars"
                                           : "under",
                            std::move(scene)});
        }
    }
    return jobs;
}

Scene icon_scene() {
    Rng rng("app_icon");
    Request r{1, false, &rng};
    Scene s = paint_residential("residential/cottage", r);
    // The grass covering the whole tile goes first in the ground list, ahead of the cottage's own
    // ground faces.
    s.ground.insert(s.ground.begin(), ground_rect(0, 0, 1, 1, palette::grass()));
    return s;
}

} // namespace gen_sprites
