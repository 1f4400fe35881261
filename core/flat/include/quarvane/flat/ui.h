#ifndef QUARVANE_FLAT_UI_H
#define QUARVANE_FLAT_UI_H

#include <stdbool.h>
#include <stdint.h>

#include "quarvane/flat/draw_queue.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The whole user interface: a tree of nodes read from the UI definition directory, addressed by node
   name. Names and texts are NUL-terminated UTF-8 (invalid bytes become U+FFFD). A name that matches no
   node prints "Can't find node named '…'" and the call does nothing (queries answer false). Main thread
   only. */
typedef struct UiState UiState;

/* Reads every definition file below `directory`; problems are printed, never fatal. */
UiState* ui_new(const char* directory);
void ui_free(UiState* ui);

/* Per frame: sets the screen to width × height and the automatic shrink of the scale, then draws the
   UI into its draw queue. */
void ui_resize_and_draw(UiState* ui, int32_t width, int32_t height);
DrawQueue* ui_draw_queue(UiState* ui);

/* The UI scale and the player's level: each level up makes the UI 1.1 times smaller (-30 to 30). */
float ui_scale(const UiState* ui);
int32_t ui_scale_level(const UiState* ui);
bool ui_scale_step_up(UiState* ui);
bool ui_scale_step_down(UiState* ui);
/* Only the low 8 bits of `level` count; the result is clamped to -30 … 30. */
void ui_set_scale_level(UiState* ui, int32_t level);

/* Pointer input. Each answers whether the UI took it; what it did not take belongs to the world. */
bool ui_mouse_move(UiState* ui, int32_t x, int32_t y);
bool ui_click(UiState* ui, int32_t x, int32_t y);
/* The oldest clicked node's name, or null when there is none; release it with pickers_free_c_string. */
char* ui_pop_clicked_name(UiState* ui);
/* `amount` in heights of the scrolled list (0.05 per wheel notch). */
bool ui_scroll(UiState* ui, int32_t x, int32_t y, double amount);

/* Typing goes to the first shown node that is typing. */
void ui_type_text(UiState* ui, const char* text);
void ui_backspace(UiState* ui);
bool ui_any_typing(const UiState* ui);

/* Prints "Hovered element: " and the node under the point. */
void ui_print_hovered(UiState* ui, int32_t x, int32_t y);
bool ui_node_overflows_screen(UiState* ui, const char* name);
/* The node's left and right pixel edges at the last layout; unchanged when the name matches no node. */
void ui_node_x_range(UiState* ui, const char* name, int32_t* x0, int32_t* x1);

/* Whether a node of that name was defined; prints nothing. */
bool ui_has_node(const UiState* ui, const char* name);

/* `text` or `path` null clears the text or the default image. */
void ui_set_text(UiState* ui, const char* name, const char* text);
void ui_set_image(UiState* ui, const char* name, const char* path);
void ui_set_shown(UiState* ui, const char* name, bool shown);
bool ui_is_shown(const UiState* ui, const char* name);
void ui_set_active(UiState* ui, const char* name, bool active);
bool ui_is_active(const UiState* ui, const char* name);
/* Each component's low 8 bits. */
void ui_set_text_color(UiState* ui, const char* name, int32_t r, int32_t g, int32_t b, int32_t a);
void ui_set_frac_width(UiState* ui, const char* name, double frac);
/* Copies the node `prototype` and everything within it under the names + `suffix`. */
void ui_instantiate(UiState* ui, const char* prototype, const char* suffix);

/* Releases a string the core handed out. */
void pickers_free_c_string(char* text);

#ifdef __cplusplus
}
#endif

#endif
