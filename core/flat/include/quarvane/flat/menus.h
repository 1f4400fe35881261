#ifndef QUARVANE_FLAT_MENUS_H
#define QUARVANE_FLAT_MENUS_H

#include <stdbool.h>
#include <stdint.h>

#include "quarvane/flat/ui.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The core's menu screens that the front end drives. Each draws into the UI given at creation and must
   be freed before it. Main thread only. */

/* The dialog that confirms leaving a running game. Creation stops the program with "no entry found for
   key" when "confirm exit - back", "confirm exit - confirm button" or "confirm exit - cancel button" is
   missing. */
typedef struct ConfirmExit ConfirmExit;

ConfirmExit* confirm_exit_new(UiState* ui);
void confirm_exit_open(ConfirmExit* dialog, UiState* ui);
/* 0: open and undecided; 1: confirmed, and the dialog is now closed; 2: cancelled, or not open when
   the poll began. The first confirm or cancel after opening decides. */
int32_t confirm_exit_poll(ConfirmExit* dialog, UiState* ui);
bool confirm_exit_is_open(const ConfirmExit* dialog, const UiState* ui);
/* Cancels: the next poll hides the dialog and answers 2. */
void confirm_exit_close(ConfirmExit* dialog, UiState* ui);
void confirm_exit_free(ConfirmExit* dialog);

/* The newer-version notice. `base_dir` is the program's directory, holding version.txt and
   distributor.txt. Null when no panel is to be shown (a Steam copy, a missing node, no local version);
   otherwise the store is asked once on a thread of its own. Call it at most once per process. */
typedef struct UpdatePanel UpdatePanel;

UpdatePanel* update_panel_new(UiState* ui, const char* base_dir);
/* Every frame: shows the panel when the store's answer is newer, hides it after its button. */
void update_panel_poll(UpdatePanel* panel, UiState* ui);
void update_panel_free(UpdatePanel* panel);

#ifdef __cplusplus
}
#endif

#endif
