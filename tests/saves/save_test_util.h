/*
 * Provides shared save-test helpers: an in-memory byte sink, a gzip writer built on the save
 * writer, a plain zlib gzip encoder, and a field-by-field world comparison. gzip_of drives
 * VersionedSave::write_json into a MemorySink and returns what the sink collected.
 */
#pragma once

#include "core/saves/versioned_save.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <string>
#include <string_view>

namespace quarvane::saves::testing {

// Appends every chunk in order and always reports success. The writes field counts the calls, so a
// test can see how many pieces the writer produced.
class MemorySink final : public ByteSink {
public:
    std::expected<void, std::error_code> write(std::string_view bytes) override {
        data.append(bytes);
        ++writes;
        return {};
    }
    std::string data;
    int writes = 0;
};

inline std::string gzip_of(const CurrentSave& save) {
    MemorySink sink;
    // A failed write only marks the test as failed; whatever bytes were written are still
    // returned.
    EXPECT_TRUE(VersionedSave::write_json(save, sink).has_value());
    return sink.data;
}

// Any gzip member of `content` (default header), as another program would write it.
inline std::string plain_gzip(std::string_view content) {
    z_stream z{};
    // Passing windowBits of 15 + 16 makes zlib wrap the deflate stream in a gzip header and
    // trailer.
    deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case output size for this input, so a single deflate call with
    // Z_FINISH has room to finish. total_out then trims the buffer to what was produced.
    std::string out(deflateBound(&z, content.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    z.avail_in = static_cast<uInt>(content.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The world compared field by field; tile maps as sorted maps, since their order is not kept.
inline void expect_same_world(const front_state::FrontData& a, const front_state::FrontData& b) {
    // Zones, building lists and conduits are compared by their encoded text, so those types need
    // no equality operator.
    const auto text = [](const auto& v) { return json::encode_message(v); };
    EXPECT_EQ(text(a.zones), text(b.zones));
    EXPECT_EQ(text(a.player_placed_buildings), text(b.player_placed_buildings));
    EXPECT_EQ(text(a.sim_placed_buildings), text(b.sim_placed_buildings));
    EXPECT_EQ(text(a.conduits), text(b.conduits));
    EXPECT_EQ(a.subway_tiles, b.subway_tiles);
    EXPECT_EQ(a.treasury_balance, b.treasury_balance);
    EXPECT_EQ(a.seed, b.seed);
    // ASSERT returns from this helper only, so the dereferences below run only when both overlays
    // are present; the calling test goes on.
    ASSERT_EQ(a.multiplayer_only.has_value(), b.multiplayer_only.has_value());
    if (!a.multiplayer_only) return;
    const auto& ma = *a.multiplayer_only;
    const auto& mb = *b.multiplayer_only;
    EXPECT_EQ(ma.time_scale, mb.time_scale);
    ASSERT_EQ(ma.visual_util_networks.size(), mb.visual_util_networks.size());
    for (const auto& [util, nets] : ma.visual_util_networks) {
        ASSERT_TRUE(mb.visual_util_networks.contains(util));
        const auto& other = mb.visual_util_networks.at(util);
        EXPECT_EQ(nets.networks, other.networks);
        EXPECT_EQ((std::map<TilePos, std::uint64_t>(nets.by_tile.begin(), nets.by_tile.end())),
                  (std::map<TilePos, std::uint64_t>(other.by_tile.begin(), other.by_tile.end())));
    }
    EXPECT_EQ(ma.any_car_presence, mb.any_car_presence);
    EXPECT_EQ(ma.abandonment, mb.abandonment);
    EXPECT_EQ(ma.traffic, mb.traffic);
    EXPECT_EQ(ma.pollution, mb.pollution);
    EXPECT_EQ(ma.fire_safety, mb.fire_safety);
    EXPECT_EQ(ma.healthcare, mb.healthcare);
    EXPECT_EQ(ma.crime_safety, mb.crime_safety);
    EXPECT_EQ(ma.education, mb.education);
}

} // namespace quarvane::saves::testing
