// gen_starter_level: writes the starter town a new game opens on.
//
//   gen_starter_level <definitions directory> <installation directory> [<version>]
//
// Writes <installation>/buildings/starter-level.json as a save of the current layout (a gzip member
// despite the name, which the game looks for), stamped with <version> when one is given. The town is
// checked against the definitions first: a town naming a missing prototype, with overlapping footprints
// or buildings off their zones or away from the streets is refused and nothing is written. The output
// depends only on the arguments, so two runs give the same bytes; it is written to a temporary name
// and renamed.
#include "core/protos/load_protos.h"
#include "core/saves/versioned_save.h"
#include "tools/gen_starter_level/town.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

class FileSink final : public quarvane::saves::ByteSink {
public:
    explicit FileSink(std::FILE* file) : file_(file) {}
    std::expected<void, std::error_code> write(std::string_view bytes) override {
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
            return std::unexpected(std::error_code(errno, std::system_category()));
        return {};
    }

private:
    std::FILE* file_;
};

// Writes the town to `target` through `<target>.part`; false (with a line) on any failure.
bool write_town(const quarvane::saves::CurrentSave& town, const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    const fs::path part = target.string() + ".part";
    std::FILE* file = std::fopen(part.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "gen_starter_level: can't open '%s': %s\n", part.c_str(), std::strerror(errno));
        return false;
    }
    FileSink sink(file);
    const auto written = quarvane::saves::VersionedSave::write_json(town, sink);
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "gen_starter_level: writing '%s' failed: %s\n", part.c_str(),
                     written ? "close failed" : written.error().c_str());
        fs::remove(part, ec);
        return false;
    }
    fs::rename(part, target, ec);
    if (ec) {
        std::fprintf(stderr, "gen_starter_level: can't rename '%s': %s\n", part.c_str(),
                     ec.message().c_str());
        fs::remove(part, ec);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: gen_starter_level <definitions> <installation> [<version>]\n");
        return 2;
    }
    const fs::path definitions = argv[1];
    const fs::path out = argv[2];
    std::error_code ec;
    if (!fs::is_directory(definitions, ec)) {
        std::fprintf(stderr, "gen_starter_level: '%s' is not a directory\n", definitions.c_str());
        return 1;
    }
    std::optional<quarvane::SemVer> version;
    if (argc == 4) {
        auto parsed = quarvane::parse_semver(argv[3]);
        if (!parsed) {
            std::fprintf(stderr, "gen_starter_level: version '%s': %s\n", argv[3], parsed.error().text(quarvane::SemVerWording::Part).c_str());
            return 1;
        }
        version = std::move(*parsed);
    }
    const quarvane::AllProtos protos = quarvane::load_protos(definitions.string(), false);
    const quarvane::saves::CurrentSave town = gen_starter_level::starter_town(std::move(version));
    const auto faults = gen_starter_level::town_faults(town, protos);
    for (const std::string& fault : faults)
        std::fprintf(stderr, "gen_starter_level: %s\n", fault.c_str());
    if (!faults.empty()) return 1;
    const fs::path target = out / "buildings" / "starter-level.json";
    if (!write_town(town, target)) return 1;
    std::printf("gen_starter_level: wrote %s\n", target.c_str());
    return 0;
}
