#ifndef QUARVANE_FLAT_PICKERS_H
#define QUARVANE_FLAT_PICKERS_H

#include <stdbool.h>

#include "quarvane/flat/ui.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The load and save menus. Each lists the saves below the save directory `save_dir` (UTF-8; invalid
   bytes become U+FFFD), draws into the UI given at creation and must be freed before it. Creation stops
   the program with "no entry found for key" when one of the menu's nodes is missing. Main thread only. */

/* The menu that picks a save to load: "load picker - back", "- entry proto", "- load button" and
   "- cancel button". Creation also copies these nodes under the suffix " # for hosting" for the host
   screen's own picker. */
typedef struct LoadPicker LoadPicker;

LoadPicker* load_picker_new(UiState* ui, const char* save_dir);
/* Lists the saves, sorted by name, and shows the menu with nothing selected. */
void load_picker_open(LoadPicker* picker, UiState* ui);
/* Every frame: handles the clicks in the order they were made. The path of the save chosen with the
   load button, once, or null; release it with pickers_free_c_string. */
char* load_picker_poll(LoadPicker* picker, UiState* ui);
bool load_picker_is_open(const LoadPicker* picker, const UiState* ui);
void load_picker_close(LoadPicker* picker, UiState* ui);
void load_picker_free(LoadPicker* picker);

/* The menu that saves the running game under a typed name: "save picker - back", "- entry proto",
   "- save button", "- cancel button" and "- typing". */
typedef struct SavePicker SavePicker;
typedef struct GameControl GameControl;

SavePicker* save_picker_new(UiState* ui, const char* save_dir);
/* Lists the saves and shows the menu; the name of the game's current save, when listed, is typed in. */
void save_picker_open(SavePicker* picker, UiState* ui, GameControl* control);
/* Every frame: handles the clicks in order (the save button saves the game under the typed name and
   records it as the most recent save), then labels the save button "Overwrite" when the typed name
   matches a listed save, ignoring letter case, else "Create". */
void save_picker_step(SavePicker* picker, UiState* ui, GameControl* control);
bool save_picker_is_open(const SavePicker* picker, const UiState* ui);
void save_picker_close(SavePicker* picker, UiState* ui);
void save_picker_free(SavePicker* picker);

#ifdef __cplusplus
}
#endif

#endif
