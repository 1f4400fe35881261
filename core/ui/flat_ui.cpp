// The flat interface of the UI over UiState.
#include "quarvane/flat/ui.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "core/base/utf8.h"
#include "core/ui/flat_handles.h"
#include "core/ui/ui_state.h"

namespace {

using quarvane::from_flat;
using quarvane::utf8_lossy;

// Resolves a node name to its index, replacing non-UTF-8 bytes first. A null handle or null name
// yields no index, so each name-based entry point below then does nothing or returns false.
std::optional<std::size_t> find(const ::UiState* ui, const char* name) {
    if (ui == nullptr || name == nullptr) return std::nullopt;
    return from_flat(ui)->find(utf8_lossy(name));
}

// Turns a null C string into an absent value rather than an empty string, so set_text and
// set_image can pass "nothing" on to UiState.
std::optional<std::string> optional_text(const char* text) {
    if (text == nullptr) return std::nullopt;
    return utf8_lossy(text);
}

} // namespace

extern "C" {

// A null directory is treated as an empty path. Ownership of the loaded state is released to the
// caller, and ui_free deletes it.
UiState* ui_new(const char* directory) {
    return quarvane::to_flat(
        quarvane::UiState::load(utf8_lossy(directory != nullptr ? directory : "")).release());
}

void ui_free(UiState* ui) {
    delete from_flat(ui);
}

void ui_resize_and_draw(UiState* ui, int32_t width, int32_t height) {
    if (ui != nullptr) from_flat(ui)->resize_and_draw(width, height);
}

// Null for a null handle. Otherwise this is the address of the queue the state returns by
// reference, not a copy.
DrawQueue* ui_draw_queue(UiState* ui) {
    return ui != nullptr ? quarvane::to_flat(&from_flat(ui)->draw_queue()) : nullptr;
}

// Without a state, these report the neutral values: scale 1.0 and level 0.
float ui_scale(const UiState* ui) {
    return ui != nullptr ? from_flat(ui)->scale() : 1.0f;
}

int32_t ui_scale_level(const UiState* ui) {
    return ui != nullptr ? from_flat(ui)->zoom().level() : 0;
}

bool ui_scale_step_up(UiState* ui) {
    return ui != nullptr && from_flat(ui)->zoom().step_up();
}

bool ui_scale_step_down(UiState* ui) {
    return ui != nullptr && from_flat(ui)->zoom().step_down();
}

// The level is narrowed to 8 bits before it reaches the zoom, so 300 arrives as 44.
void ui_set_scale_level(UiState* ui, int32_t level) {
    if (ui != nullptr) from_flat(ui)->zoom().set_level(static_cast<int8_t>(level));
}

// These input calls pass on UiState's boolean result, and give false for a null handle.
bool ui_mouse_move(UiState* ui, int32_t x, int32_t y) {
    return ui != nullptr && from_flat(ui)->hover(x, y);
}

bool ui_click(UiState* ui, int32_t x, int32_t y) {
    return ui != nullptr && from_flat(ui)->click(x, y);
}

// Returns a malloc'd copy of the pending clicked name, terminator included (size + 1 bytes), for
// the caller to free with pickers_free_c_string. It is null when there is no state, no pending
// name, or the allocation fails.
char* ui_pop_clicked_name(UiState* ui) {
    if (ui == nullptr) return nullptr;
    const auto name = from_flat(ui)->pop_clicked_name();
    if (!name) return nullptr;
    char* out = static_cast<char*>(std::malloc(name->size() + 1));
    if (out != nullptr) std::memcpy(out, name->c_str(), name->size() + 1);
    return out;
}

bool ui_scroll(UiState* ui, int32_t x, int32_t y, double amount) {
    return ui != nullptr && from_flat(ui)->scroll(x, y, amount);
}

void ui_type_text(UiState* ui, const char* text) {
    if (ui != nullptr && text != nullptr) from_flat(ui)->type_text(utf8_lossy(text));
}

void ui_backspace(UiState* ui) {
    if (ui != nullptr) from_flat(ui)->backspace();
}

bool ui_any_typing(const UiState* ui) {
    return ui != nullptr && from_flat(ui)->any_typing();
}

void ui_print_hovered(UiState* ui, int32_t x, int32_t y) {
    if (ui != nullptr) from_flat(ui)->print_hovered(x, y);
}

bool ui_node_overflows_screen(UiState* ui, const char* name) {
    const auto index = find(ui, name);
    return index && from_flat(ui)->node_overflows_screen(*index);
}

// When the name is unknown, both outputs keep their previous values. Either output may be null to
// skip it.
void ui_node_x_range(UiState* ui, const char* name, int32_t* x0, int32_t* x1) {
    const auto index = find(ui, name);
    if (!index) return;
    const auto [left, right] = from_flat(ui)->node_x_range(*index);
    if (x0 != nullptr) *x0 = left;
    if (x1 != nullptr) *x1 = right;
}

void ui_set_text(UiState* ui, const char* name, const char* text) {
    if (const auto index = find(ui, name)) from_flat(ui)->set_text(*index, optional_text(text));
}

void ui_set_image(UiState* ui, const char* name, const char* path) {
    if (const auto index = find(ui, name)) from_flat(ui)->set_image(*index, optional_text(path));
}

void ui_set_shown(UiState* ui, const char* name, bool shown) {
    if (const auto index = find(ui, name)) from_flat(ui)->set_shown(*index, shown);
}

// Unlike the find-based entry points, this passes the raw name straight to lookup, without the
// lossy UTF-8 conversion.
bool ui_has_node(const UiState* ui, const char* name) {
    return ui != nullptr && name != nullptr && from_flat(ui)->lookup(name).has_value();
}

bool ui_is_shown(const UiState* ui, const char* name) {
    const auto index = find(ui, name);
    return index && from_flat(ui)->is_shown(*index);
}

void ui_set_active(UiState* ui, const char* name, bool active) {
    if (const auto index = find(ui, name)) from_flat(ui)->set_active(*index, active);
}

bool ui_is_active(const UiState* ui, const char* name) {
    const auto index = find(ui, name);
    return index && from_flat(ui)->is_active(*index);
}

// Each channel is narrowed to 8 bits, so values outside 0 to 255 wrap: 256 becomes 0 and -1
// becomes 255.
void ui_set_text_color(UiState* ui, const char* name, int32_t r, int32_t g, int32_t b, int32_t a) {
    const auto index = find(ui, name);
    if (!index) return;
    from_flat(ui)->set_text_color(*index, {static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                                           static_cast<uint8_t>(b), static_cast<uint8_t>(a)});
}

void ui_set_frac_width(UiState* ui, const char* name, double frac) {
    if (const auto index = find(ui, name)) from_flat(ui)->set_frac_width(*index, frac);
}

// A null suffix does nothing. Otherwise instantiate receives the prototype node's index and the
// converted suffix.
void ui_instantiate(UiState* ui, const char* prototype, const char* suffix) {
    if (suffix == nullptr) return;
    if (const auto index = find(ui, prototype)) from_flat(ui)->instantiate(*index, utf8_lossy(suffix));
}

// Releases strings from ui_pop_clicked_name; they were allocated with malloc, so free is the
// matching call.
void pickers_free_c_string(char* text) {
    std::free(text);
}

} // extern "C"
