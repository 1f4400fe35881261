#ifndef QUARVANE_FLAT_IMAGES_H
#define QUARVANE_FLAT_IMAGES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The largest width or height of an image the game decodes, and the most pixels of one image. Every
   shipped image is far smaller (the largest sprite is 768 x 874 pixels, and the sprites' geometry
   allows at most 768 x 2048; tests/content checks the tree against both bounds). The bounds keep a
   small file that claims a huge size from taking gigabytes and minutes before anything is drawn. At
   4 bytes a pixel, IMAGE_MAX_PIXELS decodes into at most 32 MiB. */
enum { IMAGE_MAX_SIDE = 16384 };
enum { IMAGE_MAX_PIXELS = 8 * 1024 * 1024 };

typedef enum ImageHeaderStatus {
    IMAGE_HEADER_OK = 0,
    IMAGE_HEADER_CANT_OPEN = 1, /* missing, unreadable, or not a regular file */
    IMAGE_HEADER_NOT_PNG = 2,   /* the file does not start with a readable PNG header */
    IMAGE_HEADER_TOO_LARGE = 3  /* a PNG wider or taller than IMAGE_MAX_SIDE, or of more pixels than
                                   IMAGE_MAX_PIXELS */
} ImageHeaderStatus;

/* Reads the width and height from the header of the PNG file at `path` (UTF-8), decoding no pixels.
   Both are written for IMAGE_HEADER_OK and IMAGE_HEADER_TOO_LARGE, left alone otherwise. Never blocks:
   a named pipe is refused unread. Any thread. */
ImageHeaderStatus image_png_header(const char* path, uint32_t* width, uint32_t* height);

#ifdef __cplusplus
}
#endif

#endif
