/*
 * Draws rectangles, lines, text and copied blocks into in-memory surfaces, and decodes BMP data
 * into new ones. Surface::At does no bounds check, so the drawing functions clip their
 * coordinates, up front or pixel by pixel, before they touch memory. Rectangles are built from
 * FillArea calls; lines and fills other than plain copies mix colours through ApplyRop2, while
 * text and blits write pixels themselves. DecodeBmp checks headers, palette and row data in that
 * order before it allocates a surface, and reports a rejected input through the result's error.
 */
#include "app/headless/raster.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace headless {

namespace {

constexpr ws::Colour kColourMask = 0x00FFFFFF;

// Clamps a 64-bit coordinate into the int range the loops use.
int ClampToInt(long long value) {
    // The limits are plus and minus 2^30, so a clamped start plus an index below a clamped count
    // is at most 2^31 - 1 and still fits in an int.
    return int(std::clamp<long long>(value, -0x40000000LL, 0x40000000LL));
}

// Little-endian whatever the host's byte order: the bytes 28 00 read as 0x28, or 40. The caller
// must know that two bytes, or four for ReadU32, are there.
std::uint32_t ReadU16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t ReadU32(const std::uint8_t* p) {
    return ReadU16(p) | ReadU16(p + 2) << 16;
}

}  // namespace

// Both extents must be non-negative, as a negative one would convert to a huge std::size_t.
Surface::Surface(int width, int height, ws::Colour fill)
    : width(width), height(height), pixels(std::size_t(width) * std::size_t(height), fill) {}

bool SizeAcceptable(int width, int height) {
    // The area limit can bite before the side limits do: 16384 x 4096 is exactly 64 Mi pixels and
    // passes, 16384 x 4097 does not.
    return width > 0 && height > 0 && width <= 16384 && height <= 16384 &&
           (long long)width * height <= 64LL * 1024 * 1024;
}

ws::Colour ApplyRop2(int rop2, ws::Colour pen, ws::Colour destination) {
    // R2 codes 1..16 are the 16 boolean functions of pen and destination; bit
    // k of (code - 1) gives the result for the pair (pen bit, destination bit)
    // read as the two-bit number k.
    const unsigned table = unsigned(rop2 - 1) & 0xF;
    // Each table bit switches on one of four terms that cannot overlap. Code 13 (R2_COPYPEN) gives
    // table 12, the two terms with pen set, which together are just pen; code 7 (R2_XORPEN) gives
    // 6, the bits where pen and destination differ.
    ws::Colour result = 0;
    if (table & 8) result |= pen & destination;
    if (table & 4) result |= pen & ~destination;
    if (table & 2) result |= ~pen & destination;
    if (table & 1) result |= ~pen & ~destination;
    // The ~ terms can set the unused top byte, which has to go for pixels to compare equal to
    // plain colours.
    return result & kColourMask;
}

void FillArea(Surface& surface, int left, int top, int right, int bottom, ws::Colour colour,
              int rop2) {
    const int x0 = std::max(left, 0), y0 = std::max(top, 0);
    const int x1 = std::min(right, surface.width), y1 = std::min(bottom, surface.height);
    // Without this return, an area clipped to no width would still form a pointer at x0, perhaps
    // past the pixels, and give std::fill a reversed range. An empty y range needs no test, as the
    // loop then does not run.
    if (x0 >= x1) return;
    for (int y = y0; y < y1; ++y) {
        ws::Colour* row = &surface.At(x0, y);
        if (rop2 == ws::Rop2CopyPen) {
            std::fill(row, row + (x1 - x0), colour & kColourMask);
        } else {
            for (int x = 0; x < x1 - x0; ++x) row[x] = ApplyRop2(rop2, colour, row[x]);
        }
    }
}

void DrawRectangle(Surface& surface, int left, int top, int right, int bottom,
                   RectanglePen pen, ws::Colour brush, int rop2) {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    if (right - left <= 0 || bottom - top <= 0) return;
    if (pen.null) {
        FillArea(surface, left, top, right - 1, bottom - 1, brush, rop2);
        return;
    }
    // The five fills share no pixel, which matters when the operation reads the destination: an
    // XOR pen applied twice to a corner would undo itself. Top and bottom take the corners and the
    // sides run between them. For (10, 10, 14, 13) that is 2 pixels inside, 4 + 4 along top and
    // bottom and 1 + 1 at the sides, the 12 pixels of 4 x 3.
    FillArea(surface, left + 1, top + 1, right - 1, bottom - 1, brush, rop2);
    FillArea(surface, left, top, right, top + 1, pen.colour, rop2);  // top edge
    // At height 1 the bottom row is the top row again, so it is skipped; the width test below does
    // the same for a one-pixel column.
    if (bottom - top > 1) FillArea(surface, left, bottom - 1, right, bottom, pen.colour, rop2);
    FillArea(surface, left, top + 1, left + 1, bottom - 1, pen.colour, rop2);  // left edge
    if (right - left > 1) FillArea(surface, right - 1, top + 1, right, bottom - 1, pen.colour, rop2);
}

namespace {

// 5 x 7 glyphs, a row a string, '#' set.
struct Glyph {
    char32_t code;
    const char* rows[7];
};
constexpr Glyph kGlyphs[] = {
    {U'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {U'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {U'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {U'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {U'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {U'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {U'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {U'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {U'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {U'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {U',', {".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."}},
    {U'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {U'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {U':', {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."}},
    {U'/', {"....#", "...#.", "...#.", "..#..", ".#...", ".#...", "#...."}},
    {U' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
};
// Kept apart from kGlyphs as the fallback for code points with no entry there, so its own code is
// not compared.
constexpr Glyph kBox = {0, {"#####", "#...#", "#...#", "#...#", "#...#", "#...#", "#####"}};
constexpr int kGlyphTop = 3;  // rows above a glyph in its cell

// The code points of `text`; false when it is not UTF-8.
bool DecodeUtf8(std::string_view text, std::vector<char32_t>& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the sequence length; 0 marks a stray continuation byte or
        // a byte from 0xF8 up, neither of which can start a sequence.
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes.
        // For C3 A9 this gives 3, and the loop makes 3 << 6 | 0x29 = 0xE9.
        char32_t code = length == 1 ? c : c & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        // The least code point that needs each length, indexed by that length, to refuse overlong
        // forms: C0 80 decodes to 0, below the 0x80 that two bytes require. On failure `out` keeps
        // what was decoded so far, so callers must drop it.
        static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
        out.push_back(code);
        i += length;
    }
    return true;
}

}  // namespace

int CodePointCount(std::string_view text) {
    std::vector<char32_t> codes;
    // Empty text counts 0, which stays distinct from the -1 for malformed text.
    return DecodeUtf8(text, codes) ? int(codes.size()) : -1;
}

void DrawText(Surface& surface, int x, int y, std::string_view text, ws::Colour colour) {
    std::vector<char32_t> codes;
    // The whole text is decoded before the first pixel, so a bad byte at its end also leaves the
    // surface untouched.
    if (!DecodeUtf8(text, codes)) return;
    // In 64 bits: coordinates near the ends of int do not wrap.
    long long left = x;
    const long long top = (long long)y + kGlyphTop;
    for (const char32_t code : codes) {
        const Glyph* glyph = &kBox;
        for (const Glyph& g : kGlyphs)
            if (g.code == code) glyph = &g;
        for (int row = 0; row < 7; ++row)
            for (int column = 0; column < 5; ++column) {
                const long long px = left + column, py = top + row;
                if (glyph->rows[row][column] == '#' && px >= 0 && py >= 0 && px < surface.width &&
                    py < surface.height)
                    surface.At(int(px), int(py)) = colour;
            }
        left += kTextCellWidth;
    }
}

void DrawLine(Surface& surface, int x0, int y0, int x1, int y1, ws::Colour colour, int rop2) {
    // Bresenham; 64-bit so that no step overflows whatever the coordinates.
    long long x = x0, y = y0;
    const long long dx = std::llabs((long long)x1 - x0), dy = -std::llabs((long long)y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    // From (0, 0) to (3, 1), dx is 3, dy is -1 and the error starts at 2; the loop draws (0, 0),
    // (1, 0) and (2, 1), then stops on reaching the end point. Equal end points draw nothing.
    long long error = dx + dy;
    while (x != x1 || y != y1) {
        if (x >= 0 && y >= 0 && x < surface.width && y < surface.height) {
            ws::Colour& pixel = surface.At(int(x), int(y));
            pixel = ApplyRop2(rop2, colour, pixel);
        }
        // Both tests use the error from before this step, so one pass can move in x and y
        // together.
        const long long twice = 2 * error;
        if (twice >= dy) error += dy, x += sx;
        if (twice <= dx) error += dx, y += sy;
    }
}

bool Blit(Surface& destination, int x, int y, int width, int height, const Surface& source,
          int sourceX, int sourceY, ws::RasterOp op) {
    // Tested before the extent, so an unsupported operation fails even when there is nothing to
    // copy.
    if (!BlitSupports(op)) return false;
    if (width <= 0 || height <= 0) return true;

    long long dx = x, dy = y, sx = sourceX, sy = sourceY, w = width, h = height;
    // Both rectangles move by the same amount, so pixels keep their pairing. With x = -3, sourceX
    // = 1 and width 10 the shift is 3, leaving dx = 0, sx = 4 and w = 7.
    const long long shiftX = std::max({0LL, -dx, -sx});
    const long long shiftY = std::max({0LL, -dy, -sy});
    dx += shiftX, sx += shiftX, w -= shiftX;
    dy += shiftY, sy += shiftY, h -= shiftY;
    w = std::min({w, destination.width - dx, source.width - sx});
    h = std::min({h, destination.height - dy, source.height - sy});
    if (w <= 0 || h <= 0) return true;

    const int cw = ClampToInt(w), ch = ClampToInt(h);
    const int cdx = ClampToInt(dx), cdy = ClampToInt(dy), csx = ClampToInt(sx), csy = ClampToInt(sy);

    // Row by row; rows are walked bottom-up when a copy within one surface
    // moves down, and each row goes through memmove, so overlapping copies
    // read the source before it is overwritten.
    const bool sameSurface = &destination == &source;
    // Moving down one row from the top would copy row 0 over row 1 and then copy that row 1 on to
    // row 2.
    const bool bottomUp = sameSurface && cdy > csy;
    for (int k = 0; k < ch; ++k) {
        const int row = bottomUp ? ch - 1 - k : k;
        const ws::Colour* from =
            source.pixels.data() + std::size_t(csy + row) * std::size_t(source.width) + std::size_t(csx);
        ws::Colour* to = &destination.At(cdx, cdy + row);
        if (op == ws::RasterOp::SrcCopy) {
            std::memmove(to, from, std::size_t(cw) * sizeof(ws::Colour));
        } else if (!sameSurface || cdy != csy || cdx <= csx) {
            // The OR has no memmove to rely on, so column order matters when source and
            // destination share rows: a move to the right must go from the right end, or it would
            // read pixels already combined.
            for (int col = 0; col < cw; ++col) to[col] |= from[col];
        } else {
            for (int col = cw - 1; col >= 0; --col) to[col] |= from[col];
        }
    }
    return true;
}

BmpResult DecodeBmp(const std::uint8_t* data, std::size_t size) {
    BmpResult result;
    constexpr std::size_t kFileHeader = 14;
    if (data == nullptr || size < kFileHeader + 4 || data[0] != 'B' || data[1] != 'M') {
        result.error = BmpError::NotBmp;
        return result;
    }
    const std::uint32_t pixelOffset = ReadU32(data + 10);
    const std::uint32_t headerSize = ReadU32(data + kFileHeader);
    // At least 40 bytes are required because fields up to offset 35 are read below. A size of 12
    // is the old core header, a real BMP that is reported as unsupported, not as damaged.
    if (headerSize < 40 || headerSize > 1024 || kFileHeader + headerSize > size) {
        result.error = headerSize == 12 ? BmpError::Unsupported : BmpError::BadHeader;
        return result;
    }
    const std::uint8_t* header = data + kFileHeader;
    const auto width = std::int32_t(ReadU32(header + 4));
    const auto rawHeight = std::int32_t(ReadU32(header + 8));
    const std::uint32_t planes = ReadU16(header + 12);
    const std::uint32_t bitCount = ReadU16(header + 14);
    const std::uint32_t compression = ReadU32(header + 16);
    std::uint32_t paletteUsed = ReadU32(header + 32);

    const bool bottomUp = rawHeight > 0;
    // Negated in 64 bits because -2^31 has no positive int32 counterpart; the range test below
    // comes before the narrowing to int.
    const long long height = rawHeight < 0 ? -(long long)rawHeight : rawHeight;
    if (planes != 1 || width <= 0 || height <= 0 || height > 16384 ||
        !SizeAcceptable(width, int(height))) {
        result.error = BmpError::BadHeader;
        return result;
    }
    if (compression != 0 || (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 &&
                             bitCount != 32)) {
        result.error = BmpError::Unsupported;
        return result;
    }

    // The palette follows the header (BI_RGB: no colour masks in between).
    std::vector<ws::Colour> palette;
    if (bitCount <= 8) {
        const std::uint32_t maxEntries = 1u << bitCount;
        // A count of 0 stands for the full palette, 16 entries at 4 bits; a larger count than the
        // depth can index is cut to the same number.
        if (paletteUsed == 0 || paletteUsed > maxEntries) paletteUsed = maxEntries;
        const std::size_t paletteStart = kFileHeader + headerSize;
        if (paletteStart + std::size_t(paletteUsed) * 4 > size) {
            result.error = BmpError::Truncated;
            return result;
        }
        for (std::uint32_t i = 0; i < paletteUsed; ++i) {
            const std::uint8_t* q = data + paletteStart + std::size_t(i) * 4;  // B, G, R, reserved
            palette.push_back(ws::Colour(q[2]) | ws::Colour(q[1]) << 8 | ws::Colour(q[0]) << 16);
        }
    }

    // Rows are padded to whole 4-byte units: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3
    // units, so 12 bytes.
    const std::size_t stride = ((std::size_t(width) * bitCount + 31) / 32) * 4;
    // The offset is tested first, since the unsigned subtraction would otherwise wrap. Dividing
    // avoids a product that could overflow, and stride is at least 4 here.
    if (pixelOffset > size || (size - pixelOffset) / stride < std::size_t(height)) {
        result.error = BmpError::Truncated;
        return result;
    }

    Surface surface(width, int(height), 0);
    for (int row = 0; row < int(height); ++row) {
        const std::uint8_t* line = data + pixelOffset + std::size_t(row) * stride;
        const int y = bottomUp ? int(height) - 1 - row : row;
        for (int x = 0; x < width; ++x) {
            ws::Colour colour = 0;
            if (bitCount <= 8) {
                const std::size_t bit = std::size_t(x) * bitCount;
                // The leftmost pixel sits in a byte's high bits. At 4 bits, x = 1 starts at bit 4,
                // so the shift is 8 - 4 - 4 = 0 and the low half is taken. Depths 1, 4 and 8
                // divide 8, so no index crosses a byte.
                const unsigned shift = 8 - bitCount - unsigned(bit % 8);
                const unsigned index = (line[bit / 8] >> shift) & ((1u << bitCount) - 1);
                colour = index < palette.size() ? palette[index] : 0;
            } else {
                const std::uint8_t* p = line + std::size_t(x) * (bitCount / 8);  // B, G, R
                colour = ws::Colour(p[2]) | ws::Colour(p[1]) << 8 | ws::Colour(p[0]) << 16;
            }
            surface.At(x, y) = colour;
        }
    }
    result.surface = std::move(surface);
    return result;
}

// An empty file opens normally and comes back from DecodeBmp as NotBmp, not CannotRead.
BmpResult LoadBmpFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        BmpResult result;
        result.error = BmpError::CannotRead;
        return result;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    if (file.bad()) {
        BmpResult result;
        result.error = BmpError::CannotRead;
        return result;
    }
    return DecodeBmp(bytes.data(), bytes.size());
}

}  // namespace headless
