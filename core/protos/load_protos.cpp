/*
 * Builds the prototype set from a directory tree. walk_proto_dir descends the tree and hands each
 * definition file to read_bldg_def, which files the decoded definition in WalkContext under its
 * relative path or records why it could not. load_protos then reads the markets, converts each
 * kept definition into a shared prototype numbered by its position, prints all collected errors in
 * one block and builds the zoning index.
 */
#include "core/protos/load_protos.h"

#include "core/base/broken_invariant.h"
#include "core/base/log_line.h"
#include "core/base/read_file.h"
#include "core/base/utf8.h"

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <memory>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace quarvane {
namespace {

namespace fs = std::filesystem;

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.ends_with(suffix);
}

// Network buildings come as one prototype plus piece files that are not prototypes of their own.
bool is_piece_file(std::string_view file_name) {
    // The walk checks these before the general ".bldg.json" suffix, since piece files end in it
    // too: "water-pipe.elbow.bldg.json" is skipped while "water-pipe.x.bldg.json" is read.
    static constexpr std::array<std::string_view, 5> kPieceSuffixes{
        ".t.bldg.json", ".elbow.bldg.json", ".stub.bldg.json", ".end.bldg.json", ".straight.bldg.json"};
    for (auto suffix : kPieceSuffixes) {
        if (ends_with(file_name, suffix)) return true;
    }
    return false;
}

// Consecutive failed reads of one listing after which the rest of it is given up.
constexpr int kListingFailuresToGiveUp = 8;

std::string errno_message(int error) {
    return std::error_code(error, std::generic_category()).message();
}

void print_errors(const std::vector<std::string>& errors) {
    if (errors.empty()) return;
    std::string out = fmt::format("{} errors:\n", errors.size());
    for (const auto& line : errors) {
        out += '\t';
        out += line;
        out += '\n';
    }
    print_line(stdout, out);
}

bool kept_for_main_menu(const BldgDef& def) {
    // A definition stays when it has any terrain chances or its friendly name is exactly one of
    // the two listed names; an unnamed one without terrain chances is dropped.
    return !def.terrain_chances.empty() ||
           (def.friendly_name &&
            (*def.friendly_name == "Cursor" || *def.friendly_name == "Solid White Square"));
}

} // namespace

std::size_t AllProtos::NameHash::operator()(std::string_view s) const noexcept {
    return static_cast<std::size_t>(XXH3_64bits(s.data(), s.size()));
}

BldgProtoRef AllProtos::find(std::string_view name) const {
    // The string_view is looked up as it is, because both the hash and std::equal_to<> are
    // transparent, so no std::string is built.
    auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : it->second;
}

void push_load_error(std::vector<std::string>& errors, const fs::path& path, std::string_view message,
                     std::string_view cause) {
    errors.push_back(fmt::format("'{}' - {}: '{}'", utf8_lossy(path.native()), message, cause));
}

void read_bldg_def(const fs::path& file, const std::string& name, WalkContext& context) {
    // Each check returns right after filing one error, so a file yields at most one message and is
    // filed only when every check passes.
    auto text = read_file(file, kMaxDefinitionFileBytes);
    if (!text) {
        push_load_error(context.errors, file, "Can't read file", text.error().message());
        return;
    }
    if (!is_valid_utf8(*text)) {
        push_load_error(context.errors, file, "Can't read file", "stream did not contain valid UTF-8");
        return;
    }
    auto def = decode_bldg_def(*text);
    if (!def) {
        push_load_error(context.errors, file, "Can't parse file", def.error());
        return;
    }
    if (auto fault = bldg_def_fault(*def)) {
        push_load_error(context.errors, file, "Can't parse file", *fault);
        return;
    }
    // Names come from relative paths; if two files give the same name (possible once utf8_lossy
    // has altered a raw name), the one read later replaces the earlier.
    context.defs.insert_or_assign(name, std::move(*def));
}

void walk_proto_dir(fs::path dir, std::string prefix, WalkContext& context) {
    // Listed with readdir rather than a directory iterator: an iterator ends at its first failed step,
    // while the walk goes on with the next entry.
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), ::closedir);
    if (!listing) {
        push_load_error(context.errors, dir, "Can't list directory", errno_message(errno));
        return;
    }
    int failed_in_a_row = 0;
    for (;;) {
        // readdir returns nullptr both at the end and on failure; only the cleared errno tells
        // them apart.
        errno = 0;
        const dirent* entry = ::readdir(listing.get());
        if (entry == nullptr) {
            if (errno == 0) break;
            push_load_error(context.errors, dir, "Error while traversing directory", errno_message(errno));
            // A listing that fails at the same place again and again would never end.
            if (++failed_in_a_row >= kListingFailuresToGiveUp) break;
            continue;
        }
        failed_in_a_row = 0;
        const std::string_view raw_name = entry->d_name;
        if (raw_name == "." || raw_name == "..") continue;
        struct stat status {};
        // AT_SYMLINK_NOFOLLOW reports a symlink as itself, so a link to a directory is not
        // descended and cannot lead the walk in a circle.
        if (::fstatat(::dirfd(listing.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            push_load_error(context.errors, dir, "Error while traversing directory", errno_message(errno));
            continue;
        }
        // The raw entry name is used to open the file, while the key goes through utf8_lossy:
        // prefix "utility/" and "water-pipe.x.bldg.json" give "utility/water-pipe.x.bldg.json".
        const fs::path path = dir / entry->d_name;
        const std::string file_name = utf8_lossy(raw_name);
        std::string rel_name = prefix + file_name;
        if (S_ISDIR(status.st_mode)) {
            walk_proto_dir(path, rel_name + "/", context);
        } else if (is_piece_file(file_name)) {
            // A piece shape of a network building, read along with its prototype.
        } else if (ends_with(file_name, ".bldg.json")) {
            read_bldg_def(path, rel_name, context);
        }
    }
}

AllProtos load_protos(const std::string& proto_dir, bool main_menu) {
    WalkContext context;
    walk_proto_dir(fs::path(proto_dir), "", context);

    AllProtos all;
    // A missing or malformed markets.json is raised as a broken invariant here, before any
    // definition is converted.
    all.market_names = load_markets_json(fs::path(proto_dir));

    // Conversion errors join the walk's in the one report.
    std::vector<std::string>& convert_errors = context.errors;
    // Ids come from all.protos.size() at conversion, so they follow the iteration order of the
    // unordered definitions map, and a skipped or failed definition takes no id.
    for (auto& [name, def] : context.defs) {
        if (main_menu && !kept_for_main_menu(def)) continue;
        // Only names ending in ".bldg.json" are filed, so the suffix is always there to strip.
        std::string full_path = proto_dir + "/" + name;
        // Only ".json" is cut, so "utility/water-pipe.x.bldg.json" becomes
        // "<proto_dir>/utility/water-pipe.x.bldg".
        full_path.resize(full_path.size() - std::string_view(".json").size());
        auto proto =
            bldg_proto_from_def(def, std::move(full_path), name, all.protos.size(), all.market_names);
        if (!proto) {
            push_load_error(convert_errors, fs::path(proto_dir) / name, "Can't parse file", proto.error());
            continue;
        }
        auto ref = std::make_shared<const BldgProto>(std::move(*proto));
        all.by_name.emplace(name, ref);
        all.protos.push_back(std::move(ref));
    }
    print_errors(context.errors);

    all.index = ProtoIndex::build(all.protos);
    return all;
}

} // namespace quarvane
