#ifndef QUARVANE_FLAT_MULTIPLAYER_MENUS_H
#define QUARVANE_FLAT_MULTIPLAYER_MENUS_H

#ifdef __cplusplus
extern "C" {
#endif

/* The multiplayer menus: logins, the logged-in menu, the server browser and the host screen. */

/* The system clipboard, which the core reaches only through the front end. `copy` puts a NUL-terminated
   UTF-8 text on the clipboard; `read` returns the clipboard's text (null when none), which the core
   hands back to `release`. Register once at start-up, before any menu is made. */
typedef void (*QuarvaneClipboardCopy)(const char* text);
typedef char* (*QuarvaneClipboardRead)(void);
typedef void (*QuarvaneClipboardRelease)(char* text);

void register_clipboard_functions(QuarvaneClipboardCopy copy, QuarvaneClipboardRead read,
                                  QuarvaneClipboardRelease release);

#ifdef __cplusplus
}
#endif

#endif
