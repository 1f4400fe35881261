/*
 * Lets the front end set the unit names for token and autosave durations; a null name is passed on
 * as an empty one.
 */
#include "core/online_menus/time_units.h"

#include "quarvane/flat/online_units.h"

extern "C" void server_browser_ui_set_token_units(const char* name) {
    quarvane::online_menus::set_token_units(name == nullptr ? "" : name);
}

extern "C" void host_server_ui_set_autosave_units(const char* name) {
    quarvane::online_menus::set_autosave_units(name == nullptr ? "" : name);
}
