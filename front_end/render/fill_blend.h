#pragma once

#include <optional>

#include <SDL.h>

// SDL's software renderer blends a translucent fill onto the screen one pixel at a time. These do the same
// arithmetic, four pixels at a time, so that the result is the same to the bit: each byte of a pixel
// becomes (255 - alpha) × byte / 255 plus the colour's own byte (red, green and blue premultiplied by
// alpha, the alpha itself in an alpha byte), and a byte the layout leaves unused is written as zero.
struct FillBlend {
    Uint32 add = 0;     // the colour's bytes, packed in the layout
    Uint32 used = 0;    // the bytes the layout uses
    Uint32 inverse = 0; // 255 - alpha
};

// The layouts of four bytes a pixel with eight bits a channel: read back and written again in another of
// them, a pixel loses nothing.
bool FourBytesAPixel(Uint32 format);

// The blend of `color` (alpha not premultiplied) in a layout of four bytes a pixel with eight bits a
// channel; nothing for any other layout.
std::optional<FillBlend> FillBlendFor(Uint32 format, SDL_Color color);

// `out[i]` is `in[i]` under the blend, for `n` pixels; `in` and `out` may be the same.
void BlendFillRow(const Uint32* in, Uint32* out, int n, const FillBlend& blend);
