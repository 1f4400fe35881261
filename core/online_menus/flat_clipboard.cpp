/*
 * Exposes clipboard registration to the front end over C linkage, handing the three function
 * pointers straight to the core.
 */
#include "core/online_menus/clipboard.h"

#include "quarvane/flat/multiplayer_menus.h"

extern "C" void register_clipboard_functions(QuarvaneClipboardCopy copy, QuarvaneClipboardRead read,
                                             QuarvaneClipboardRelease release) {
    quarvane::online_menus::register_clipboard(copy, read, release);
}
