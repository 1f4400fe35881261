#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarvane::online_menus {

// The system clipboard. The core does not link SDL: the front end registers its clipboard calls once at
// start-up (tests register a fake). Without a registration copies go nowhere and reads find nothing.
using ClipboardCopy = void (*)(const char* text);
// Returns a text the core releases with the matching `ClipboardRelease`, or null when there is none.
using ClipboardRead = char* (*)();
using ClipboardRelease = void (*)(char* text);

void register_clipboard(ClipboardCopy copy, ClipboardRead read, ClipboardRelease release);

// Puts the text on the clipboard; the outcome is not reported.
void copy_text_to_clipboard(std::string_view text);

// The clipboard's text, invalid UTF-8 replaced by U+FFFD; empty when the clipboard holds no text.
std::string read_clipboard_text();

} // namespace quarvane::online_menus
