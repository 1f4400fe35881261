// The flat functions of the game control that need no game: the heap's settings, tile sizes, zone
// colours, conduit names, the development UI check and the release of handed-out texts.
#include "quarvane/flat/control.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/base/heap_settings.h"
#include "core/base/log_line.h"
#include "core/base/string_list.h"
#include "core/base/utf8.h"
#include "core/game_control/flat_guard.h"
#include "core/game_control/proto_queries.h"
#include "core/game_control/zone_tool.h"

extern "C" {

void control_keep_freed_heap_for_reuse(void) noexcept {
    quarvane::keep_freed_heap_for_reuse();
}

void control_free_c_string(char* text) noexcept {
    std::free(text);
}

double tile_pixel_width(void) noexcept {
    return 256.0;
}

double tile_pixel_height(void) noexcept {
    return 256.0 * 0.7071067811865476;
}

void control_zone_color(uint8_t tool_zone, uint8_t* rgba) noexcept {
    quarvane::game_control::flat_guard([&] {
        const auto color = quarvane::game_control::zone_preview_color(tool_zone);
        if (!color || rgba == nullptr) return;
        for (std::size_t i = 0; i < color->size(); ++i)
            rgba[i] = (*color)[i];
    });
}

char* control_conduit_proto_name(uint8_t utility_kind) noexcept {
    return quarvane::game_control::flat_guard([&] {
        return quarvane::new_c_string(quarvane::game_control::conduit_proto_name_of_kind(utility_kind));
    });
}

bool dev_ui_tree_present(const char* base_path, bool in_bundle) noexcept {
    return quarvane::game_control::flat_guard([&] {
        std::string path = quarvane::utf8_lossy(base_path != nullptr ? base_path : "");
        // The program's directory as SDL gives it ends with a separator; one is enough.
        if (!path.empty() && path.back() == '/') path.pop_back();
        path += in_bundle ? "/../../../game/ui2/" : "/../game/ui2/";
        quarvane::print_out("Checking if dev dirs exist at '{}'", path);
        std::error_code error;
        return std::filesystem::exists(std::filesystem::symlink_status(path, error));
    });
}

char* string_list_get(const StringList* list, size_t position) noexcept {
    return quarvane::game_control::flat_guard([&] {
        if (list == nullptr || position >= list->strings.size())
            quarvane::broken_invariant("string list position out of range");
        return quarvane::new_c_string(list->strings[position]);
    });
}

} // extern "C"
