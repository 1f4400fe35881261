// The flat interface's draw queue: commands cross as fixed records with their strings copied.
#include "quarvane/flat/draw_queue.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "core/base/draw/draw_queue.h"

namespace {

using namespace quarvane::draw;

// The record's layout is part of the flat interface.
static_assert(sizeof(DrawCommand) == 48);
// Each offset is checked so that a change of field order or size fails to compile.
static_assert(offsetof(DrawCommand, kind) == 0);
static_assert(offsetof(DrawCommand, x) == 4);
static_assert(offsetof(DrawCommand, y) == 8);
static_assert(offsetof(DrawCommand, w) == 12);
static_assert(offsetof(DrawCommand, h) == 16);
static_assert(offsetof(DrawCommand, color) == 20);
static_assert(offsetof(DrawCommand, index) == 24);
static_assert(offsetof(DrawCommand, text) == 32);
static_assert(offsetof(DrawCommand, x_align) == 40);
static_assert(offsetof(DrawCommand, y_align) == 44);

// A NUL-terminated copy, or null when the string holds a NUL byte and so cannot cross.
const char* c_copy(const std::string& s) {
    // A string holding a NUL byte gives a null `text`, and so does a failed allocation. The
    // receiver cannot tell these two cases apart.
    if (s.find('\0') != std::string::npos) return nullptr;
    // `malloc` is used so that `draw_queue_free_command` can release the copy with `free`.
    char* out = static_cast<char*>(std::malloc(s.size() + 1));
    if (out == nullptr) return nullptr;
    std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

void set_rect(::DrawCommand& out, const PixelRect& r) {
    out.x = r.x;
    out.y = r.y;
    out.w = r.width;
    out.h = r.height;
}

::DrawCommand to_record(const Command& cmd) {
    ::DrawCommand out{};
    // Every record starts with `x_align` 1 and `y_align` 2. Only `DrawImage` overrides `y_align`,
    // and only `DrawText` overrides `x_align`.
    out.x_align = 1;
    out.y_align = 2;
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, LoadImage>) {
                out.kind = DRAW_LOAD_IMAGE;
                out.text = c_copy(c.path);
                out.index = c.image;
            } else if constexpr (std::is_same_v<T, RenderText>) {
                out.kind = DRAW_RENDER_TEXT;
                out.text = c_copy(c.text);
                out.index = c.slot;
            } else if constexpr (std::is_same_v<T, FreeText>) {
                out.kind = DRAW_FREE_TEXT;
                out.index = c.slot;
            } else if constexpr (std::is_same_v<T, CreateTarget>) {
                out.kind = DRAW_CREATE_TARGET;
                out.index = c.target;
            } else if constexpr (std::is_same_v<T, SetTarget>) {
                // A `SetTarget` without a target becomes `DRAW_END_TARGET` with index 0.
                out.kind = c.target ? DRAW_BEGIN_TARGET : DRAW_END_TARGET;
                out.index = c.target.value_or(0);
            } else if constexpr (std::is_same_v<T, DrawTarget>) {
                out.kind = DRAW_DRAW_TARGET;
                out.index = c.target;
                // The target's alpha travels in the colour field, with white RGB.
                out.color = Color{255, 255, 255, c.alpha}.packed();
            } else if constexpr (std::is_same_v<T, FillScreen>) {
                out.kind = DRAW_FILL_SCREEN;
                out.color = c.color.packed();
            } else if constexpr (std::is_same_v<T, DrawImage>) {
                out.kind = DRAW_DRAW_IMAGE;
                set_rect(out, c.rect);
                out.index = c.image;
                out.color = c.tint.packed();
                out.y_align = static_cast<std::int32_t>(c.y_align);
            } else if constexpr (std::is_same_v<T, DrawText>) {
                out.kind = DRAW_DRAW_TEXT;
                set_rect(out, c.rect);
                out.index = c.slot;
                out.color = c.color.packed();
                out.x_align = static_cast<std::int32_t>(c.x_align);
            } else if constexpr (std::is_same_v<T, DrawRectOutline> || std::is_same_v<T, FillRect>) {
                out.kind = std::is_same_v<T, FillRect> ? DRAW_FILL_RECT : DRAW_DRAW_RECT_OUTLINE;
                set_rect(out, c.rect);
                out.color = c.color.packed();
            } else {
                // Any Command alternative that is not handled above lands here and fails to
                // compile.
                static_assert(std::is_same_v<T, SetClip>);
                out.kind = c.rect ? DRAW_SET_CLIP : DRAW_CLEAR_CLIP;
                if (c.rect) set_rect(out, *c.rect);
            }
        },
        cmd);
    return out;
}

} // namespace

extern "C" bool draw_queue_pop(::DrawQueue* queue, ::DrawCommand* out) {
    // Null arguments or an empty queue return false and leave the queue untouched.
    if (queue == nullptr || out == nullptr) return false;
    // The opaque flat handle is the library's own queue.
    auto& q = *reinterpret_cast<quarvane::draw::DrawQueue*>(queue);
    const Command* cmd = q.front();
    if (cmd == nullptr) return false;
    *out = to_record(*cmd);
    // The front command is dropped only after it has been converted, because `cmd` points into the
    // queue.
    q.drop_front();
    return true;
}

extern "C" void draw_queue_free_command(::DrawCommand* command) {
    if (command == nullptr) return;
    // Frees the copy made by `c_copy`. Resetting the pointer means a second call on the same
    // record frees nothing.
    std::free(const_cast<char*>(command->text));
    command->text = nullptr;
}
