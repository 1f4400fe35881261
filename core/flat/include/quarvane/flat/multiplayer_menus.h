#ifndef QUARVANE_FLAT_MULTIPLAYER_MENUS_H
#define QUARVANE_FLAT_MULTIPLAYER_MENUS_H

#include <stdbool.h>
#include <stdint.h>

#include "quarvane/flat/ui.h"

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

/* The automatic Steam login: a background thread that logs in with the Steam client and keeps the
   login fresh; the Steam login screen shows its progress. One runs at a time: every start is paired
   with a stop, which waits for the thread (at most for its short pause before each attempt). Main
   thread only. `use_dev_infra` chooses the test services. */
void start_authorizer(bool use_dev_infra);
void stop_authorizer(void);

/* The program's own directory (an absolute path), where the Steam client library is looked for and
   nowhere else. Set once at start-up, before the first start_authorizer. */
void set_steam_library_directory(const char* directory);

/* The multiplayer menus' state: one current screen, from the login chooser to the logged-in menu.
   `pref_dir` is the per-user directory, where the cached login and the blocked users are kept; its
   bytes are taken as the path. Main thread only; free the state before the UI it draws into. */
typedef struct ServerBrowserState ServerBrowserState;

/* Opens on the logged-in menu when the cached login loads, otherwise on the login chooser (and prints
   why the cached login did not load). Nothing is shown until multiplayer_menus_show. Never null. */
ServerBrowserState* multiplayer_menus_new(UiState* ui, bool use_dev_infra, const char* pref_dir);
void multiplayer_menus_show(ServerBrowserState* state, UiState* ui);
bool multiplayer_menus_is_shown(const ServerBrowserState* state, const UiState* ui);
/* One frame. When the player chose to join or host, returns the command's text (release it with
   free_c_string) and writes its kind: 0 the UUID of a listing to join, 1 a typed address to join,
   2 the JSON of the game to host. Otherwise returns null and leaves `kind` alone. While the menus are
   hidden nothing runs and their clicks wait for the next shown frame. */
char* multiplayer_menus_step(ServerBrowserState* state, UiState* ui, bool use_dev_infra, const char* pref_dir,
                             int32_t* kind);
void free_c_string(char* text);
/* The Escape key: closes the login chooser, leaves a login for a new chooser (logging out), or closes the
   logged-in menu's topmost panel. */
void multiplayer_menus_back(ServerBrowserState* state, UiState* ui, const char* pref_dir);
void multiplayer_menus_free(ServerBrowserState* state);

#ifdef __cplusplus
}
#endif

#endif
