#pragma once

// Small PNG files, prototype sets and samplers for the world view's tests.

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/draw/draw_queue.h"
#include "core/protos/load_protos.h"
#include "core/world_view/draw_item.h"
#include "tests/common/png_file.h"
#include "tests/common/temp_dir.h"

namespace quarvane::world_view::testing {

using quarvane::test::write_claimed_png;

// A PNG whose header claims width × height (tests/common/png_file.h).
inline void write_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height) {
    write_claimed_png(path, width, height);
}

// Writes the four images of one layer of a base name.
inline void write_layer(const std::string& base, const std::string& layer, std::uint32_t w, std::uint32_t h) {
    for (int n = 0; n < 4; ++n)
        write_png(base + "." + std::to_string(n) + "." + layer + ".png", w, h);
}

// The shared scratch directory, with the path of a sprite set's base name in it.
class TempDir : public quarvane::test::TempDir {
public:
    std::string base(const std::string& name) const { return file(name); }
};

// Writes `layer` of a prototype's sprites below `dir`, `base` being its name without ".json": the seven
// pieces of a network (`base` ends in ".x.bldg"), each 256 × 150, or else one image `tiles_wide` tiles
// (256 pixels each) wide and 200 high.
inline void write_sprite_layer(const TempDir& dir, const std::string& base, bool network,
                               const std::string& layer, std::uint32_t tiles_wide) {
    if (!network) {
        write_layer(dir.base(base), layer, 256u * tiles_wide, 200);
        return;
    }
    const std::string stem = base.substr(0, base.size() - std::string(".x.bldg").size());
    for (const char* piece : {".x.bldg", ".t.bldg", ".straight.bldg", ".elbow.bldg", ".hard-elbow.bldg",
                              ".end.bldg", ".solo.bldg"})
        write_layer(dir.base(stem + piece), layer, 256, 150);
}

struct ProtoSpec {
    std::string name; // "roads/road.x.bldg.json"
    std::uint64_t width = 1;
    std::unordered_map<std::string, std::uint8_t> chances = {};
    PuzzleBiases biases = {};
};

// A prototype set whose definitions lie in `dir` (nothing is read from it).
inline AllProtosRef make_protos(const std::filesystem::path& dir, const std::vector<ProtoSpec>& specs) {
    auto all = std::make_shared<AllProtos>();
    for (const auto& s : specs) {
        auto p = std::make_shared<BldgProto>();
        p->id = all->protos.size();
        p->name = s.name;
        p->full_bldg_path = (dir / s.name.substr(0, s.name.size() - 5)).string();
        auto econ = std::make_shared<AllMarketsReqs>();
        econ->width = s.width;
        p->econ_proto = econ;
        p->terrain_chances = s.chances;
        p->puzzle_biases = s.biases;
        p->friendly_name = s.name;
        all->by_name.emplace(s.name, p);
        all->protos.push_back(std::move(p));
    }
    return all;
}

// Yields fixed items per world tile.
class TableSampler : public Sampler {
public:
    std::map<std::pair<std::int32_t, std::int32_t>, std::vector<DrawItem>> tiles;
    std::vector<std::pair<std::int32_t, std::int32_t>> calls;

    void draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) override {
        calls.emplace_back(x, y);
        if (auto it = tiles.find({x, y}); it != tiles.end())
            items.insert(items.end(), it->second.begin(), it->second.end());
    }
};

inline SpriteItem sprite(const BldgProtoRef& proto, std::int32_t x, std::int32_t y) {
    SpriteItem s;
    s.proto = proto;
    s.x = x;
    s.y = y;
    return s;
}

inline std::vector<draw::Command> drain(draw::DrawQueue& queue) {
    std::vector<draw::Command> out;
    while (auto c = queue.pop())
        out.push_back(std::move(*c));
    return out;
}

} // namespace quarvane::world_view::testing
