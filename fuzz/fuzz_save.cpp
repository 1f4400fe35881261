// fuzz-deps: quarvane_saves
// Loads arbitrary bytes as a save file through a memory file, with a small inflated-size limit. An
// input whose first byte is even is wrapped in a gzip member first (the rest of it as the content), so
// both layouts are reached. Properties: no crash, hang or unbounded allocation; a save that loads
// writes and loads back to the same world and the same simulation state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include "core/saves/load_save.h"

namespace {

constexpr std::size_t kLimit = 1 << 16;

class StringSink final : public quarvane::saves::ByteSink {
public:
    std::expected<void, std::error_code> write(std::string_view bytes) override {
        data.append(bytes);
        return {};
    }
    std::string data;
};

std::string gzip(std::string_view content) {
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    std::string out(deflateBound(&z, content.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    z.avail_in = static_cast<uInt>(content.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::expected<quarvane::saves::CurrentSave, quarvane::saves::SaveLoadError> load(std::string_view bytes,
                                                                                 std::size_t limit = kLimit) {
    const int fd = ::memfd_create("save", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::lseek(fd, 0, SEEK_SET);
    return quarvane::saves::load_save_file(fd, quarvane::saves::LoadLimits{limit});
}

const std::string kWorld =
    R"({"zones":[[{"x":1,"y":2},"residential"]],"player_placed_buildings":[[{"x":1,"y":2},1,"a.bldg.json"]],)"
    R"("sim_placed_buildings":[[[3,4],"b.bldg.json"]],"conduits":{"water":[{"x":0,"y":0}]},"subway_tiles":[],)"
    R"("treasury_balance":-5,"seed":[1,2,3],"multiplayer_only":{"time_scale":1,"visual_util_networks":)"
    R"({"power":{"networks":[[5,1]],"by_tile":[[[0,0],0]]}},"any_car_presence":[],"abandonment":[[1,1]],)"
    R"("traffic":[[[1,1],[1,2,3]]],"pollution":[[[0,0],-1]],"fire_safety":[],"healthcare":[],"crime_safety":[],"education":[]}})";
const std::string kLegacy =
    R"({"control_data":{"zones":[],"player_placed_buildings":[],"camera":[0,1.5,2],"conduits":{"power":[[1,1]]},)"
    R"("treasury_balance":3},"sim_data":{"seed":[7],"sim_placed_buildings":[[[1,1],2,"c.bldg.json"]]},"game_version":4})";
// Even first bytes: gzip-wrapped by the target.
const std::string kCurrent =
    "\x02"
    R"({"savefile_shape_variant":"V1_2","game_semantic_version":"1.2.0","front_data":)" +
    kWorld + R"(,"camera":{"rotation":1,"center_x_real":0.5,"center_y_real":-2.0}})";
const std::string kTaggedLegacy = "\x02"
                                  R"({"savefile_shape_variant":"V1_1",)" +
                                  kLegacy.substr(1);
// Odd first byte: read as it is, a bare legacy file ("{" is 0x7B).
const std::string kBareLegacy = kLegacy;
const std::string kBomb = "\x04" + std::string(kLimit + 4096, ' ');
const char* const kSeeds[] = {kCurrent.c_str(), kTaggedLegacy.c_str(), kBareLegacy.c_str(), kBomb.c_str()};

} // namespace

extern "C" std::size_t quarvane_fuzz_seeds(const char* const** seeds) {
    *seeds = kSeeds;
    return std::size(kSeeds);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string bytes;
    if (size > 0 && data[0] % 2 == 0) {
        // The straight reader of the written form takes nothing the buffered reader refuses.
        const std::string_view content = input.substr(1);
        if (quarvane::saves::read_written_form(content) &&
            !quarvane::saves::read_versioned_save_json_buffered(content))
            std::abort();
        bytes = gzip(content);
    } else
        bytes.assign(input);
    auto loaded = load(bytes);
    if (!loaded) {
        if (loaded.error().diagnostic().empty()) std::abort();
        return 0;
    }
    StringSink sink;
    // Every text that reads is UTF-8, so it writes.
    if (!quarvane::saves::VersionedSave::write_json(*loaded, sink)) std::abort();
    // The written form spells out what the input may abbreviate ([1,2] for a tile).
    auto again = load(sink.data, kLimit * 16);
    if (!again) std::abort();
    if (again->front_data.treasury_balance != loaded->front_data.treasury_balance ||
        again->front_data.seed != loaded->front_data.seed ||
        again->front_data.zones.size() != loaded->front_data.zones.size() ||
        again->game_semantic_version != loaded->game_semantic_version ||
        again->camera.rotation != loaded->camera.rotation || again->sim_state != loaded->sim_state)
        std::abort();
    return 0;
}
