#ifndef QUARVANE_FLAT_ONLINE_UNITS_H
#define QUARVANE_FLAT_ONLINE_UNITS_H

#ifdef __cplusplus
extern "C" {
#endif

/* The units the front end's two drop-downs choose for the online menus. Each takes the chosen entry's
   NUL-terminated name; an unknown name prints a line on standard error and selects "Days". */

/* The lifespan unit of a publishing token: "Hours", "Days", "Weeks" or "Years". */
void server_browser_ui_set_token_units(const char* name);

/* The autosave interval unit of a hosted game: "Seconds", "Minutes", "Hours" or "Days". */
void host_server_ui_set_autosave_units(const char* name);

#ifdef __cplusplus
}
#endif

#endif
