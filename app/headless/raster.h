// The software raster behind the headless window system: 32-bit surfaces and
// the few GDI drawing operations the program uses, with GDI's pixel rules.
//
// Pixels are stored as ws::Colour values (0x00BBGGRR, red in the low byte),
// so a pixel read back compares directly with a brush colour.  Every
// operation clips to the surfaces it touches; none reads or writes outside a
// surface, whatever coordinates it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/window_system.h"

namespace headless {

struct Surface {
    int width = 0;
    int height = 0;
    std::vector<ws::Colour> pixels;  // row-major, top row first

    Surface() = default;
    Surface(int width, int height, ws::Colour fill);

    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    ws::Colour At(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    ws::Colour& At(int x, int y) { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// Largest surface the raster makes: 16384 pixels a side, 64 Mi pixels.
bool SizeAcceptable(int width, int height);

// Combines a pen or brush colour with a destination pixel under binary raster
// operation `rop2` (R2_BLACK 1 .. R2_WHITE 16).
ws::Colour ApplyRop2(int rop2, ws::Colour pen, ws::Colour destination);

// Fills the half-open rectangle [left, right) x [top, bottom), clipped.
void FillArea(Surface& surface, int left, int top, int right, int bottom, ws::Colour colour,
              int rop2);

// GDI's Rectangle with a one-pixel solid pen or the null pen and a solid brush.
// The corners are normalised first.  With a pen, the outline takes the outer
// pixels of [left, right) x [top, bottom) and the brush fills the inside.
// With the null pen GDI draws no outline and fills [left, right - 1) x
// [top, bottom - 1): one pixel less at the right and bottom.
struct RectanglePen {
    bool null = false;
    ws::Colour colour = 0;  // black for the default pen
};
void DrawRectangle(Surface& surface, int left, int top, int right, int bottom,
                   RectanglePen pen, ws::Colour brush, int rop2);

// GDI's LineTo with a one-pixel solid pen: the pixels of the line from
// (x0, y0) towards (x1, y1), the last one left out, clipped.
void DrawLine(Surface& surface, int x0, int y0, int x1, int y1, ws::Colour colour, int rop2);

// Text in the raster's own font: each code point of UTF-8 a cell this large,
// the digits and ", . - : /" as 5 x 7 glyphs in it, a space blank, any other
// code point a 5 x 7 box, so a text shows where it lies and how long it is.
inline constexpr int kTextCellWidth = 6, kTextCellHeight = 13;
// The code points of `text`, or -1 when it is not UTF-8.
int CodePointCount(std::string_view text);
// Draws `text` (UTF-8, else nothing) with the top left of its first cell at
// (x, y), clipped.
void DrawText(Surface& surface, int x, int y, std::string_view text, ws::Colour colour);

// The raster operations Blit carries out; it refuses the others.
inline bool BlitSupports(ws::RasterOp op) {
    return op == ws::RasterOp::SrcCopy || op == ws::RasterOp::SrcPaint;
}

// BitBlt: copies width x height pixels from (sourceX, sourceY) of `source` to
// (x, y) of `destination`, clipped to both surfaces.  Only SRCCOPY and
// SRCPAINT are known; another operation returns false and draws nothing.  A
// non-positive extent draws nothing and succeeds.  `source` may be
// `destination` (overlapping copies read the source first).
bool Blit(Surface& destination, int x, int y, int width, int height, const Surface& source,
          int sourceX, int sourceY, ws::RasterOp op);

// ---- BMP files ---------------------------------------------------------

enum class BmpError {
    None,
    CannotRead,       // the file could not be opened or read
    NotBmp,           // no "BM" signature, or shorter than the headers
    BadHeader,        // unknown header size, planes other than 1, bad sizes
    Unsupported,      // a bit depth or compression the loader does not read
    Truncated,        // the palette or the pixel rows reach past the file's end
};

struct BmpResult {
    BmpError error = BmpError::None;
    Surface surface;  // valid when error is None
};

// Decodes an uncompressed (BI_RGB) BMP of 1, 4, 8, 24 or 32 bits per pixel,
// bottom-up or top-down, with a BITMAPINFOHEADER or a later header version.
// Palette indexes past the palette give black.
BmpResult DecodeBmp(const std::uint8_t* data, std::size_t size);
BmpResult LoadBmpFile(const std::string& path);

}  // namespace headless
