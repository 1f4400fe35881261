#include "core/protos/load_protos.h"

#include "core/base/broken_invariant.h"
#include "core/base/read_file.h"
#include "core/base/utf8.h"

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <system_error>

namespace quarvane {
namespace {

namespace fs = std::filesystem;

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.ends_with(suffix);
}

// Network buildings come as one prototype plus piece files that are not prototypes of their own.
bool is_piece_file(std::string_view file_name) {
    static constexpr std::array<std::string_view, 5> kPieceSuffixes{
        ".t.bldg.json", ".elbow.bldg.json", ".stub.bldg.json", ".end.bldg.json", ".straight.bldg.json"};
    for (auto suffix : kPieceSuffixes) {
        if (ends_with(file_name, suffix)) return true;
    }
    return false;
}

void print_errors(const std::vector<std::string>& errors) {
    if (errors.empty()) return;
    std::string out = fmt::format("{} errors:\n", errors.size());
    for (const auto& line : errors) {
        out += '\t';
        out += line;
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

bool kept_for_main_menu(const BldgDef& def) {
    return !def.terrain_chances.empty() ||
           (def.friendly_name &&
            (*def.friendly_name == "Cursor" || *def.friendly_name == "Solid White Square"));
}

} // namespace

BldgProtoRef AllProtos::find(std::string_view name) const {
    auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : it->second;
}

void push_load_error(std::vector<std::string>& errors, const fs::path& path, std::string_view message,
                     std::string_view cause) {
    errors.push_back(fmt::format("'{}' - {}: '{}'", utf8_lossy(path.native()), message, cause));
}

void read_bldg_def(const fs::path& file, const std::string& name, WalkContext& context) {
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
    context.defs.insert_or_assign(name, std::move(*def));
}

void walk_proto_dir(fs::path dir, std::string prefix, WalkContext& context) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        push_load_error(context.errors, dir, "Can't list directory", ec.message());
        return;
    }
    for (const fs::directory_iterator end; it != end;) {
        const fs::directory_entry& entry = *it;
        const auto status = entry.symlink_status(ec);
        if (ec) {
            push_load_error(context.errors, dir, "Error while traversing directory", ec.message());
        } else {
            const std::string file_name = utf8_lossy(entry.path().filename().native());
            std::string rel_name = prefix + file_name;
            if (fs::is_directory(status)) {
                walk_proto_dir(entry.path(), rel_name + "/", context);
            } else if (is_piece_file(file_name)) {
                // A piece shape of a network building, read along with its prototype.
            } else if (ends_with(file_name, ".bldg.json")) {
                read_bldg_def(entry.path(), rel_name, context);
            }
        }
        it.increment(ec);
        if (ec) {
            // The listing cannot be advanced past a failed read; report it and give up on this directory.
            push_load_error(context.errors, dir, "Error while traversing directory", ec.message());
            break;
        }
    }
}

AllProtos load_protos(const std::string& proto_dir, bool main_menu) {
    WalkContext context;
    walk_proto_dir(fs::path(proto_dir), "", context);
    print_errors(context.errors);

    AllProtos all;
    all.market_names = load_markets_json(fs::path(proto_dir));

    std::vector<std::string> convert_errors;
    for (auto& [name, def] : context.defs) {
        if (main_menu && !kept_for_main_menu(def)) continue;
        // Only names ending in ".bldg.json" are filed, so the suffix is always there to strip.
        std::string full_path = proto_dir + "/" + name;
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
    print_errors(convert_errors);

    all.index = ProtoIndex::build(all.protos);
    return all;
}

} // namespace quarvane
