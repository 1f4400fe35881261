#ifndef QUARVANE_FLAT_DRAW_QUEUE_H
#define QUARVANE_FLAT_DRAW_QUEUE_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A queue of drawing commands filled by the core (the whole UI every frame, the world view) and drained
   by the front end's renderer. Images, rendered texts and render targets are counted by the front end
   in the order of the commands that create them: the n-th LoadImage makes image n, the n-th
   CreateTarget makes target n, and RenderText names the slot it fills. */
typedef struct DrawQueue DrawQueue;

typedef enum DrawCommandKind {
    DRAW_LOAD_IMAGE = 0,
    DRAW_RENDER_TEXT = 1,
    DRAW_FREE_TEXT = 2,
    DRAW_CREATE_TARGET = 3,
    DRAW_BEGIN_TARGET = 4,
    DRAW_END_TARGET = 5,
    DRAW_DRAW_TARGET = 6,
    DRAW_FILL_SCREEN = 7,
    DRAW_DRAW_IMAGE = 8,
    DRAW_DRAW_TEXT = 9,
    DRAW_DRAW_RECT_OUTLINE = 10,
    DRAW_FILL_RECT = 11,
    DRAW_SET_CLIP = 12,
    DRAW_CLEAR_CLIP = 13
} DrawCommandKind;

/* One command as the front end reads it. Fields a kind does not use are 0 (x_align 1, y_align 2). */
typedef struct DrawCommand {
    int32_t kind; /* a DrawCommandKind */
    int32_t x, y, w, h;
    uint32_t color;   /* r in bits 0-7, g 8-15, b 16-23, a 24-31 */
    uint64_t index;   /* image index, text slot or target index */
    const char* text; /* kinds 0 and 1: the image reference or the text; null when it held a NUL byte */
    int32_t x_align;  /* DrawText: 0 left, 1 center, 2 right */
    int32_t y_align;  /* DrawImage: 0 top, 1 center, 2 bottom */
} DrawCommand;

/* Takes the oldest command into `out`; false when the queue is empty. Hand every filled record back to
   draw_queue_free_command once it is executed. */
bool draw_queue_pop(DrawQueue* queue, DrawCommand* out);

/* Releases the record's text, if any. */
void draw_queue_free_command(DrawCommand* command);

#ifdef __cplusplus
}
#endif

#endif
