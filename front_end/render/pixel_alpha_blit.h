#pragma once

#include <SDL.h>

// SDL's blit of an image with its own alpha onto a surface of the same four-byte layout with alpha in the
// top byte, done here four pixels at a time. For that case SDL's software blitter gives each pixel:
// alpha 0 leaves the screen's pixel, alpha 255 replaces it, any other alpha `a` makes each colour byte
// s × a / 256 + d × (255 − a) / 256 and the alpha byte s × 255 / 256 + d × (255 − a) / 256, each part
// truncated. Used only where SDL was seen to blend so (PixelAlphaBlitMatchesSdl).

// `dst[i]` blended with `src[i]`, for `n` pixels.
void BlendPixelAlphaRow(const Uint32* src, Uint32* dst, int n);

// Whether SDL_BlitSurface, for two surfaces of `format` with the source blended and unmodulated, leaves
// what BlendPixelAlphaRow does on pixels of every alpha over a spread of colours; found once a format.
// False for formats without alpha in the top byte.
bool PixelAlphaBlitMatchesSdl(Uint32 format);

// The blended, unmodulated copy of `image` onto `screen` at (x, y) within `clip` (inside the screen), when
// both are of one layout for which PixelAlphaBlitMatchesSdl holds and neither needs locking; false when
// the case is not one it handles (nothing is drawn then).
bool BlitPixelAlpha(SDL_Surface* image, SDL_Surface* screen, int x, int y, const SDL_Rect& clip);
