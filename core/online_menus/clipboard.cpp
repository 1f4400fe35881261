/*
 * Keeps the three registered clipboard calls in one process-wide holder and routes copies and
 * reads through them. Each operation loads only the pointer it needs, so before registration
 * copies do nothing and reads return an empty string.
 */
#include "core/online_menus/clipboard.h"

#include "core/base/utf8.h"

#include <atomic>

namespace quarvane::online_menus {

namespace {

struct Clipboard {
    std::atomic<ClipboardCopy> copy{nullptr};
    std::atomic<ClipboardRead> read{nullptr};
    std::atomic<ClipboardRelease> release{nullptr};
};

Clipboard& clipboard() {
    static Clipboard value;
    return value;
}

} // namespace

void register_clipboard(ClipboardCopy copy, ClipboardRead read, ClipboardRelease release) {
    Clipboard& c = clipboard();
    c.copy = copy;
    c.read = read;
    c.release = release;
}

void copy_text_to_clipboard(std::string_view text) {
    ClipboardCopy copy = clipboard().copy.load();
    if (copy == nullptr) return;
    // The view need not end in a NUL byte, so it is copied into a string to hand the registered
    // call a terminated text.
    std::string terminated(text);
    copy(terminated.c_str());
}

std::string read_clipboard_text() {
    Clipboard& c = clipboard();
    ClipboardRead read = c.read.load();
    if (read == nullptr) return {};
    char* text = read();
    if (text == nullptr) return {};
    // The text is copied into an owned string before `release` frees it, so the result never
    // points into the released memory.
    std::string result = utf8_lossy(text);
    if (ClipboardRelease release = c.release.load(); release != nullptr) release(text);
    return result;
}

} // namespace quarvane::online_menus
