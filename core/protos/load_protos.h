#pragma once

#include "core/protos/bldg_def.h"
#include "core/protos/bldg_proto.h"
#include "core/protos/markets.h"
#include "core/protos/proto_index.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <tsl/robin_map.h>

namespace quarvane {

// The prototype set, shared read-only after loading.
struct AllProtos {
    // XXH3 of the name: every placement a server sends is looked up by name, and the library's string
    // hash was a tenth of relaying one.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept;
    };

    // Every prototype; protos[i]->id == i.
    std::vector<BldgProtoRef> protos;
    MarketNames market_names;
    // Open addressing over a power-of-two table, with part of each name's hash kept beside it: a lookup
    // is one masked probe and rarely compares a name that differs.
    tsl::robin_map<std::string, BldgProtoRef, NameHash, std::equal_to<>,
                   std::allocator<std::pair<std::string, BldgProtoRef>>, true>
        by_name;
    ProtoIndex index;

    // The prototype of that name, or nullptr.
    BldgProtoRef find(std::string_view name) const;
};

using AllProtosRef = std::shared_ptr<const AllProtos>;

// The largest definition file (and markets.json) the loader reads; a larger one is refused unread.
inline constexpr std::size_t kMaxDefinitionFileBytes = std::size_t{64} << 20;

// The loader's state while it walks the prototype directory.
struct WalkContext {
    std::vector<std::string> errors;
    std::unordered_map<std::string, BldgDef> defs;
};

// Loads every *.bldg.json below the directory (network piece files excepted) and markets.json.
// Per-file problems (one that cannot be read: missing, not a regular file, over
// kMaxDefinitionFileBytes, a failed read) are printed as "N errors:" and the file is left out. A missing or
// malformed markets.json, or a definition naming an unknown market or a minimum above its cap, stops loading
// with a BrokenInvariant. With main_menu set, only decorations (terrain chances) and the "Cursor" and
// "Solid White Square" prototypes are kept.
AllProtos load_protos(const std::string& proto_dir, bool main_menu);

void walk_proto_dir(std::filesystem::path dir, std::string prefix, WalkContext& context);
void read_bldg_def(const std::filesystem::path& file, const std::string& name, WalkContext& context);
void push_load_error(std::vector<std::string>& errors, const std::filesystem::path& path,
                     std::string_view message, std::string_view cause);

} // namespace quarvane
