#ifndef QUARVANE_FLAT_IMAGES_H
#define QUARVANE_FLAT_IMAGES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The largest width or height of an image the game decodes. Every shipped image is far smaller; the
   bound keeps a small file that claims a huge size from taking gigabytes before anything is drawn. */
enum { IMAGE_MAX_SIDE = 16384 };

typedef enum ImageHeaderStatus {
    IMAGE_HEADER_OK = 0,
    IMAGE_HEADER_CANT_OPEN = 1, /* missing, unreadable, or not a regular file */
    IMAGE_HEADER_NOT_PNG = 2,   /* the file does not start with a readable PNG header */
    IMAGE_HEADER_TOO_LARGE = 3  /* a PNG wider or taller than IMAGE_MAX_SIDE */
} ImageHeaderStatus;

/* Reads the width and height from the header of the PNG file at `path` (UTF-8), decoding no pixels.
   Both are written for IMAGE_HEADER_OK and IMAGE_HEADER_TOO_LARGE, left alone otherwise. Never blocks:
   a named pipe is refused unread. Any thread. */
ImageHeaderStatus image_png_header(const char* path, uint32_t* width, uint32_t* height);

#ifdef __cplusplus
}
#endif

#endif
