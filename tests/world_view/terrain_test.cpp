/*
 * Tests the seeded world terrain. WorldSeed hashes tile coordinates with XXH3. The world is split
 * into 20-tile cells whose borders are shifted by hash-derived waves. A biome JSON table is parsed
 * with located error messages. A Terrain built from that table and decoration prototypes picks a
 * biome per cell and a decoration per tile. A biome is chosen from a cell's 64-bit hash as if from
 * a list repeating each biome by its chance, and SamplerBiomes paints each tile in its biome
 * colour. A checked-in map fixture pins the whole chain for the worked seed.
 */
#include <array>
#include <cmath>
#include <map>

#include <gtest/gtest.h>
#include <xxhash.h>

#include "biome_map.h"
#include "core/world_view/sampler_biomes.h"
#include "core/world_view/terrain.h"
#include "world_view_test_util.h"

namespace quarvane::world_view {
namespace {

using testing::kWorkedSeed;

// Builds a sprite-less prototype whose chances map biome names to how many times it enters that
// biome's decoration list.
ProtoSpritesRef decoration(const std::string& name, std::unordered_map<std::string, std::uint8_t> chances,
                           std::uint64_t id = 0) {
    auto p = std::make_shared<BldgProto>();
    p->id = id;
    p->name = name;
    p->friendly_name = name;
    p->terrain_chances = std::move(chances);
    return std::make_shared<ProtoSprites>(ProtoSprites{BuildingSprites{}, p});
}

// Parses and builds in one step; a failure in either step is recorded with its message.
Terrain terrain_of(std::string_view json, const std::vector<ProtoSpritesRef>& entries) {
    auto config = parse_terrain_config(json);
    EXPECT_TRUE(config) << config.error().message;
    auto t = Terrain::from_config(*config, entries);
    EXPECT_TRUE(t) << t.error().message;
    return std::move(*t);
}

TEST(WorldSeed, WorkedSeedHashes) {
    WorldSeed seed(kWorkedSeed);
    EXPECT_EQ(seed.hash128(0, 0), (Hash128{0x943ED60A18D5950Aull, 0xEA15EFD0D77EE02Cull}));
    EXPECT_EQ(seed.hash64(0, 0), 0xD8B8250F489C1EFCull);
    EXPECT_EQ(seed.hash64(0, -1), 0x91E37029FF36D7BBull);
    // The cell hash at (0, -1) equals the plain hash there; the biome-map test below uses this
    // value.
    EXPECT_EQ(seed.cell_hash64(0, -1), 0x91E37029FF36D7BBull);
    // Negative coordinates are hashed as two's-complement little-endian bytes.
    const std::uint8_t key[] = {1, 2, 3, 4, 5, 6, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    EXPECT_EQ(seed.hash64(-1, 0), XXH3_64bits(key, sizeof key));
    // An empty seed gives keys of exactly eight bytes.
    WorldSeed empty(std::span<const std::uint8_t>{});
    // With no seed bytes, the key is just those eight coordinate bytes.
    EXPECT_EQ(empty.hash64(-1, 0), XXH3_64bits(key + 6, 8));
}

// Seeds of any length hash like the one-shot function over seed + key, on both sides of the length
// where the absorbed streaming state takes over.
TEST(WorldSeed, LongSeedsMatchOneShotHashes) {
    // Lengths straddle 232 and reach 1 MiB.
    for (std::size_t len : {0u, 231u, 232u, 233u, 300u, 4096u, 1u << 20}) {
        std::vector<std::uint8_t> bytes(len);
        for (std::size_t i = 0; i < len; ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
        WorldSeed seed(bytes);
        for (const auto& [i, j] :
             {std::pair{0, 0}, std::pair{-1, 5}, std::pair{2147483647, -2147483647 - 1}}) {
            std::vector<std::uint8_t> key = bytes;
            for (std::int32_t v : {i, j})
                for (int s = 0; s < 32; s += 8)
                    key.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> s));
            const XXH128_hash_t h = XXH3_128bits(key.data(), key.size());
            EXPECT_EQ(seed.hash128(i, j), (Hash128{h.low64, h.high64})) << len;
            // The cell variants must agree with the plain hashes at every seed length.
            EXPECT_EQ(seed.cell_hash128(i, j), (Hash128{h.low64, h.high64})) << len;
            EXPECT_EQ(seed.hash64(i, j), XXH3_64bits(key.data(), key.size())) << len;
            EXPECT_EQ(seed.cell_hash64(i, j), XXH3_64bits(key.data(), key.size())) << len;
        }
    }
}

TEST(Terrain, WorkedExampleCellParamsAndBorders) {
    WorldSeed seed(kWorkedSeed);
    const CellParams p = cell_params(seed, 0, 0);
    const std::pair<float, float> values[] = {
        {p.col_phase, 83.61028f},      {p.col_amplitude, 5.493156f}, {p.col_period, 27.83392f},
        {p.row_phase, 84.17792f},      {p.row_amplitude, 5.474479f}, {p.row_period, 74.63101f},
        {row_wave(p, 0.0f), 4.92254f},
    };
    // The tolerance is two millionths of the expected value.
    for (const auto& [got, want] : values)
        EXPECT_NEAR(got, want, std::abs(want) * 2e-6f);
    // top = 5 moves tile (0, 0) to row -1; left = -4 and right = -1 keep it in column 0.
    EXPECT_EQ(std::lround(row_wave(p, 0.0f)), 5);
    EXPECT_EQ(std::lround(col_wave(p, 0.0f)), -4);
    EXPECT_EQ(std::lround(col_wave(cell_params(seed, 1, 0), 0.0f)), -1);
    // Through border_step, row offset 5 sends local row 0 to the previous cell row, giving cell
    // (0, -1).
    EXPECT_EQ(cell_at(seed, 0, 0), (TilePos{0, -1}));
}

TEST(Terrain, CellsUseFloorDivision) {
    // Each tile maps to {cell x, cell y, local x, local y} by floor division by 20. For example,
    // -1 is cell -1, local 19, and INT32_MIN is cell -107374183, since -107374183 * 20 =
    // -2147483660 leaves local 12.
    const std::pair<TilePos, CellLocal> cases[] = {
        {{-1, -1}, {-1, -1, 19, 19}},
        {{-20, 0}, {-1, 0, 0, 0}},
        {{-21, 39}, {-2, 1, 19, 19}},
        {{20, 19}, {1, 0, 0, 19}},
        {{-2147483647 - 1, 2147483647}, {-107374183, 107374182, 12, 7}},
    };
    for (const auto& [tile, cell] : cases)
        EXPECT_EQ(cell_local(tile.x, tile.y), cell) << tile.x << "," << tile.y;
}

TEST(Terrain, RememberedCellsBelongToTheirOwnTile) {
    // The seed remembers each tile's cell in a window that wraps every 256 tiles: tiles sharing a slot
    // (here 256 apart, and the ends of the range) replace one another and never answer for each other.
    const TilePos tiles[] = {
        {0, 0},
        {256, 0},
        {-256, 0},
        {0, 256},
        {0, -256},
        {255, 255},
        {-1, -1},
        {511, -257},
        {19, 20},
        {275, 276},
        {-2147483647 - 1, 2147483647},
        {0, 2147483647},
        {-2147483647 - 1, -2147483647 - 1},
        {2147483647, 0},
    };
    // One seed serves every lookup, so its memory sees each collision. Each answer is checked
    // against a fresh seed that has nothing remembered.
    WorldSeed shared(kWorkedSeed);
    // Repeated rounds make the tiles evict one another many times over.
    for (int round = 0; round < 3; ++round) {
        for (const TilePos& t : tiles) {
            WorldSeed fresh(kWorkedSeed);
            EXPECT_EQ(cell_at(shared, t.x, t.y), cell_at(fresh, t.x, t.y))
                << t.x << "," << t.y << " round " << round;
        }
        // The same tiles again straight after themselves: the answer now comes from the memory.
        for (const TilePos& t : tiles)
            EXPECT_EQ(cell_at(shared, t.x, t.y), cell_at(shared, t.x, t.y)) << t.x << "," << t.y;
    }
}

TEST(Terrain, BorderOffsetsMoveTilesAcross) {
    // Near offset 3: local 0..2 go to the previous cell, 3 stays; far offset -3: 17..19 go to the next.
    const std::array<int, 20> near3 = {-1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::array<int, 20> far_minus3 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1};
    for (int l = 0; l < 20; ++l) {
        EXPECT_EQ(border_step(l, 3, 0), near3[static_cast<std::size_t>(l)]) << l;
        EXPECT_EQ(border_step(l, 0, -3), far_minus3[static_cast<std::size_t>(l)]) << l;
        EXPECT_EQ(border_step(l, -8, 8), 0) << l; // offsets of 0 or beyond move nothing
    }
}

TEST(Terrain, BiomeTableForms) {
    // Both the [chance, [r, g, b]] form and the object form are accepted. An unknown key such as x
    // does not fail the parse, and b appears twice.
    const auto config = parse_terrain_config(R"({"b": [5, [10, 20, 30]], "a": {"color": [1, 2, 3], "x": null,
        "biome_chance": 0}, "b": {"biome_chance": 7, "color": [0, 0, 0]}})");
    ASSERT_TRUE(config) << config.error().message;
    ASSERT_EQ(config->size(), 2u);
    // Entries come back in key order: a is first even though b was written first.
    EXPECT_EQ(config->begin()->first, "a");
    EXPECT_EQ(config->at("a"), (TerrainParams{0, {1, 2, 3}}));
    EXPECT_EQ(config->at("b"), (TerrainParams{7, {0, 0, 0}})); // the later duplicate wins
    // Surrounding whitespace is allowed, and an empty map parses.
    EXPECT_TRUE(parse_terrain_config(" \n{}\n "));
}

TEST(Terrain, BiomeTableErrorsCarryTheirPlace) {
    // Positions point at where the parser stopped. For example, the missing color is reported at
    // column 25, the closing brace of the inner object.
    const std::pair<const char*, const char*> cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"nope", "expected ident at line 1 column 2"},
        {"[]", "invalid type: sequence, expected a map at line 1 column 0"},
        {R"({"a": {"biome_chance": 1}})", "missing field `color` at line 1 column 25"},
        {R"({"a": {"biome_chance": 1, "biome_chance": 2, "color": [1, 2, 3]}})",
         "duplicate field `biome_chance` at line 1 column 40"},
        {R"({"a": [-1, [1, 2, 3]]})", "invalid value: integer `-1`, expected u64 at line 1 column 9"},
        {R"({"a": [1.5, [1, 2, 3]]})",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 10"},
        {R"({"a": [1, [1, 2]]})", "invalid length 2, expected an array of length 3 at line 1 column 16"},
        {R"({"a": [1, [1, 2, 256]]})", "invalid value: integer `256`, expected u8 at line 1 column 20"},
        {"{\"a\": [1, [1, 2, 3]]}\n{}", "trailing characters at line 2 column 1"},
    };
    for (const auto& [text, message] : cases) {
        const auto config = parse_terrain_config(text);
        ASSERT_FALSE(config) << text;
        EXPECT_EQ(config.error().kind, TerrainError::Kind::json);
        EXPECT_EQ(config.error().message, message) << text;
    }
    testing::TempDir dir;
    // create reads buildings/biome.json under the given directory; an empty directory gives an io
    // error naming that file.
    const auto missing = Terrain::create(dir.path(), {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, TerrainError::Kind::io);
    EXPECT_NE(missing.error().message.find("buildings/biome.json"), std::string::npos);
}

TEST(Terrain, DecorationListsAndTheirFaults) {
    const char* table = R"({"a": [0, [1, 1, 1]], "b": [5, [2, 2, 2]]})";
    const auto config = parse_terrain_config(table);
    // Both m and y name biomes absent from the table, yet the expected message names only m.
    const auto undefined = Terrain::from_config(*config, {decoration("z.bldg.json", {{"a", 1}, {"b", 1}}),
                                                          decoration("m.bldg.json", {{"nowhere", 0}}),
                                                          decoration("y.bldg.json", {{"other", 2}})});
    ASSERT_FALSE(undefined);
    EXPECT_EQ(undefined.error().message,
              "Building 'm.bldg.json' refers to biome 'nowhere' that doesn't exist\n");

    // A biome with chance 0 is never chosen but still needs a decoration.
    const auto empty = Terrain::from_config(*config, {decoration("z.bldg.json", {{"b", 1}})});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().kind, TerrainError::Kind::empty_biome);
    EXPECT_EQ(empty.error().message, "Empty terrain table for biome 'a'");

    // No biome can be chosen at all: refused instead of dividing by zero on every tile.
    const auto zero = Terrain::from_config(*parse_terrain_config(R"({"a": [0, [1, 1, 1]]})"),
                                           {decoration("z.bldg.json", {{"a", 1}})});
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().kind, TerrainError::Kind::no_chance);

    const Terrain t = terrain_of(table, {decoration("z.bldg.json", {{"a", 1}, {"b", 2}}, 0),
                                         decoration("c.bldg.json", {{"b", 1}}, 1)});
    std::vector<std::string> names;
    for (const auto& d : t.biomes()[1].decorations)
        names.push_back(d->proto->name);
    // b's list holds c once and z twice, following their chances of 1 and 2, with c first.
    EXPECT_EQ(names, (std::vector<std::string>{"c.bldg.json", "z.bldg.json", "z.bldg.json"}));
    WorldSeed seed(kWorkedSeed);
    // Biome a has chance 0, so every sampled tile must fall in biome 1.
    for (int y = -50; y < 50; y += 7)
        for (int x = -50; x < 50; x += 3)
            ASSERT_EQ(t.biome_at(seed, x, y), 1u);
}

TEST(Terrain, WeightedBiomesActAsARepeatedList) {
    const Terrain small = terrain_of(R"({"forest": [3, [0, 0, 0]], "desert": [1, [0, 0, 0]]})",
                                     {decoration("d.bldg.json", {{"forest", 1}, {"desert", 1}})});
    // Biomes are indexed in key order, desert 0 and forest 1. The virtual list is desert once,
    // then forest three times, indexed by h mod 4.
    const std::size_t want[] = {0, 1, 1, 1, 0, 1, 1, 1};
    for (std::uint64_t h = 0; h < 8; ++h)
        EXPECT_EQ(small.weighted_biome(h), want[h]) << h;
    EXPECT_EQ(small.weighted_biome(0xFFFFFFFFFFFFFFFFull), 1u); // 2^64 - 1 mod 4 = 3

    // Chances at the top of the range: the list would hold 2^65 - 2 entries.
    const Terrain huge =
        terrain_of(R"({"a": [18446744073709551615, [0, 0, 0]], "b": [18446744073709551615, [0, 0, 0]]})",
                   {decoration("d.bldg.json", {{"a", 1}, {"b", 1}})});
    // The total needs 128 bits: two chances of 2^64 - 1 sum to 2^65 - 2.
    EXPECT_EQ(huge.total_chance(), (static_cast<unsigned __int128>(1) << 65) - 2);
    EXPECT_EQ(huge.weighted_biome(0), 0u);
    EXPECT_EQ(huge.weighted_biome(0xFFFFFFFFFFFFFFFEull), 0u);
    // Biome a fills list entries 0 to 2^64 - 2, so only the top 64-bit hash, 2^64 - 1, reaches b.
    EXPECT_EQ(huge.weighted_biome(0xFFFFFFFFFFFFFFFFull), 1u);
}

TEST(Terrain, DecorationsFollowTheTileHash) {
    const Terrain t = terrain_of(R"({"a": [1, [0, 0, 0]]})", {decoration("p.bldg.json", {{"a", 1}}),
                                                              decoration("q.bldg.json", {{"a", 2}})});
    WorldSeed seed(kWorkedSeed);
    // 0xD8B8250F489C1EFC: entry 0x489C1EFC mod 3 = 0, rotation 3.
    const TerrainDecoration d = t.decoration_at(seed, 0, 0, 0);
    EXPECT_EQ(d.proto->name, "p.bldg.json");
    EXPECT_EQ(d.rotation, 3);
    // The decoration sits on the tile that was queried.
    EXPECT_EQ(std::make_pair(d.x, d.y), std::make_pair(0, 0));

    std::map<std::string, int> count;
    std::array<int, 4> rotations{};
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            const TerrainDecoration e = t.decoration_at(seed, t.biome_at(seed, x, y), x, y);
            ++count[e.proto->name];
            ++rotations[e.rotation];
        }
    }
    // q has two list entries to p's one, so it should come up about twice as often; the check
    // accepts anything above 1.5 times.
    EXPECT_GT(count["q.bldg.json"], count["p.bldg.json"] * 3 / 2); // about twice as often
    // Each of the four rotations must appear on more than 2000 of the 10000 tiles.
    for (int r : rotations)
        EXPECT_GT(r, 2000);
}

TEST(Terrain, BiomeSamplerPaintsTheBiomeColour) {
    // Colours pack as alpha 0xFF, then blue, green, red, so {0, 128, 255} becomes 0xFFFF8000.
    EXPECT_EQ(biome_color({0, 128, 255}), 0xFFFF8000u);
    const Terrain t = terrain_of(R"({"a": [1, [10, 20, 30]]})", {decoration("p.bldg.json", {{"a", 1}})});
    const ProtoSpritesRef square = decoration("solid-white-square.bldg.json", {}, 7);
    WorldSeed seed(kWorkedSeed);
    SamplerBiomes sampler(t, *square, seed);
    // draw appends after existing items and leaves the text item in place.
    std::vector<DrawItem> items{TextItem{"kept"}};
    sampler.draw(-3, 4, items);
    ASSERT_EQ(items.size(), 2u);
    const auto& s = std::get<SpriteItem>(items[1]);
    EXPECT_EQ(s.proto, square->proto);
    EXPECT_EQ(std::make_pair(s.x, s.y), std::make_pair(-3, 4));
    // {10, 20, 30} packs by the same layout to 0xFF1E140A.
    EXPECT_EQ(s.color, 0xFF1E140Au);
    EXPECT_EQ(s.rotation, 0);
    EXPECT_EQ(s.visible_fraction, 1.0f);
    EXPECT_FALSE(s.gray || s.cars);
    EXPECT_FALSE(sampler.hard_elbow_at(-3, 4));
}

TEST(Terrain, CheckedInBiomeMapOfTheWorkedSeed) {
    auto t = Terrain::create(QUARVANE_FIXTURES_DIR, testing::fixture_decorations());
    ASSERT_TRUE(t) << t.error().message;
    WorldSeed seed(kWorkedSeed);
    const std::string map = testing::render_biome_map(*t, seed);
    EXPECT_EQ(map, testing::read_text(std::string(QUARVANE_FIXTURES_DIR) + "/biome_map_010203040506.txt"));
    // Tile (0, 0) lies in cell (0, -1), whose 64-bit hash picks its biome.
    EXPECT_EQ(map[32 * 65 + 32], static_cast<char>('a' + t->weighted_biome(0x91E37029FF36D7BBull)));
    // One changed seed byte changes the map.
    WorldSeed other(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 7});
    EXPECT_NE(testing::render_biome_map(*t, other), map);
}

} // namespace
} // namespace quarvane::world_view
