// The committed glyph strip and icons: the file layouts Windows loads and
// the places the digit display copies glyphs from.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tests/resources/test_files.h"
#include "tools/resgen/resource_formats.h"

namespace {

using restest::Le16;
using restest::Le32;

// The size of the whole strip, fixed here because every column number in the tests below is
// counted in these 617 columns.
constexpr int kWidth = 617, kHeight = 36;
// 617 pixels take 308.5 bytes, and rounding up to a multiple of four gives 312, so each row ends
// in unused padding that At never reads for x below kWidth.
constexpr std::size_t kStride = 312;  // 617 pixels × 4 bits, padded to 32 bits
// File header, info header and 16 palette entries of 4 bytes: the pixels start at byte 118.
constexpr std::size_t kPixelOffset = 14 + 40 + 64;

class GlyphStrip : public ::testing::Test {
protected:
    // The exact size check, 118 + 312 × 36 = 11350 bytes, is what lets At index without bounds
    // checks. A fatal failure here keeps the test body from running.
    void SetUp() override {
        const auto file = restest::ReadFile(restest::ResourcePath("glyphs.bmp"));
        ASSERT_TRUE(file.has_value()) << "resources/glyphs.bmp is missing";
        bmp = *file;
        ASSERT_EQ(bmp.size(), kPixelOffset + kStride * kHeight);
    }

    // Palette index at (x, y), y = 0 the top row (the file is bottom-up).
    int At(int x, int y) const {
        // Flips the row and halves the column: y = 0 reads stored row 35, which starts at byte 118
        // + 35 × 312 = 11038. Two pixels share a byte, the left one in the high four bits.
        const std::uint8_t byte = bmp[kPixelOffset + std::size_t(kHeight - 1 - y) * kStride + std::size_t(x) / 2];
        return x % 2 == 0 ? byte >> 4 : byte & 0x0F;
    }
    // Compares the palette index, not a colour; HeadersAndPalette checks that entry 15 really is
    // white.
    bool White(int x, int y) const { return At(x, y) == 15; }

    // Rows [top, bottom] of the white pixels in columns [left, right]; top
    // > bottom when there are none.
    std::pair<int, int> WhiteRows(int left, int right) const {
        // Starting values no pixel can produce: if nothing is white they come back unchanged as
        // {36, -1}, which is the empty result AnyWhite recognises.
        int top = kHeight, bottom = -1;
        for (int x = left; x <= right; ++x)
            for (int y = 0; y < kHeight; ++y)
                if (White(x, y)) top = std::min(top, y), bottom = std::max(bottom, y);
        return {top, bottom};
    }
    bool AnyWhite(int left, int right) const {
        const auto [top, bottom] = WhiteRows(left, right);
        return top <= bottom;
    }

    // The whole file, headers included, so indexes into it are file offsets.
    std::vector<std::uint8_t> bmp;
};

TEST_F(GlyphStrip, HeadersAndPalette) {
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(Le32(bmp, 2), bmp.size());
    EXPECT_EQ(Le32(bmp, 10), kPixelOffset);
    EXPECT_EQ(Le32(bmp, 14), 40u);                     // BITMAPINFOHEADER
    EXPECT_EQ(std::int32_t(Le32(bmp, 18)), kWidth);
    EXPECT_EQ(std::int32_t(Le32(bmp, 22)), kHeight);   // positive: bottom-up
    EXPECT_EQ(Le16(bmp, 26), 1);                       // planes
    EXPECT_EQ(Le16(bmp, 28), 4);                       // bits per pixel
    EXPECT_EQ(Le32(bmp, 30), 0u);                      // BI_RGB
    // An uncompressed bitmap may leave its image size as zero, so both forms are accepted.
    EXPECT_TRUE(Le32(bmp, 34) == 0 || Le32(bmp, 34) == kStride * kHeight);
    // Zero colours used means the full 16 that 4 bits per pixel allow.
    EXPECT_TRUE(Le32(bmp, 46) == 0 || Le32(bmp, 46) == 16);

    // Written as 0xRRGGBB while the file stores blue first, so the lowest byte is compared first:
    // entry 1, 0x800000, must be stored as 00 00 80 00.
    const std::uint32_t kVga[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080,
                                    0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    for (int i = 0; i < 16; ++i) {
        const std::size_t at = 54 + std::size_t(i) * 4;  // RGBQUAD: blue, green, red, reserved
        EXPECT_EQ(bmp[at], kVga[i] & 0xFF) << "entry " << i;
        EXPECT_EQ(bmp[at + 1], (kVga[i] >> 8) & 0xFF) << "entry " << i;
        EXPECT_EQ(bmp[at + 2], kVga[i] >> 16) << "entry " << i;
        EXPECT_EQ(bmp[at + 3], 0) << "entry " << i;
    }
}

TEST_F(GlyphStrip, OnlyBlackAndWhite) {
    std::set<int> used;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) used.insert(At(x, y));
    // Equality demands both indices, so an all-black strip fails as well as one with a stray
    // colour.
    EXPECT_EQ(used, (std::set<int>{0, 15}));
}

// Every glyph stays inside the columns the display copies it from; columns
// between glyphs, and the blank cell, are black.
TEST_F(GlyphStrip, GlyphsStayInTheirCells) {
    struct Cell {
        const char* name;
        int left, right;  // columns that may be white
    };
    std::vector<Cell> cells;
    // Digits start every 25 columns and may use 24 of them: digit 9 has 225 to 248, and column 249
    // must stay black.
    for (int d = 0; d < 10; ++d) cells.push_back({"digit", 25 * d, 25 * d + 23});
    const Cell others[] = {{"minus", 275, 298}, {"comma", 300, 323}, {"U", 325, 348},  {"I", 350, 373},
                           {"small letters", 374, 421}, {"unit sign", 423, 470}, {"В", 472, 492},
                           {"мА", 494, 565}, {"arrows", 566, 610}};
    cells.insert(cells.end(), std::begin(others), std::end(others));

    // Marks the columns some cell covers. The rest, such as 299, 324 and 611 to 616, must be
    // black; neighbours that touch, such as 373 and 374, have no gap to check.
    std::vector<bool> allowed(kWidth, false);
    for (const Cell& c : cells) {
        EXPECT_TRUE(AnyWhite(c.left, c.right)) << c.name << " at " << c.left << " is empty";
        for (int x = c.left; x <= c.right; ++x) allowed[std::size_t(x)] = true;
    }
    for (int x = 0; x < kWidth; ++x) {
        if (!allowed[std::size_t(x)]) {
            EXPECT_FALSE(AnyWhite(x, x)) << "white pixel in column " << x;
        }
    }
    EXPECT_FALSE(AnyWhite(250, 274)) << "the blank cell is not black";
}

TEST_F(GlyphStrip, DigitsAreTallAndDistinct) {
    // Each shape is the digit's 24 × 36 palette indices. The set drops duplicates, so a size of 10
    // proves all digits differ.
    std::set<std::vector<int>> shapes;
    for (int d = 0; d < 10; ++d) {
        const auto [top, bottom] = WhiteRows(25 * d, 25 * d + 23);
        EXPECT_LE(top, 2) << "digit " << d;
        EXPECT_GE(bottom, 33) << "digit " << d;
        std::vector<int> shape;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 25 * d; x < 25 * d + 24; ++x) shape.push_back(At(x, y));
        shapes.insert(shape);
    }
    EXPECT_EQ(shapes.size(), 10u) << "two digits look the same";
}

TEST_F(GlyphStrip, CommaSitsLow) {
    // Includes gap column 324.
    const auto [top, bottom] = WhiteRows(300, 324);
    EXPECT_GE(top, 24);
    EXPECT_LE(bottom, 35);
    // Also rejects an empty cell, whose {36, -1} would pass the two checks above.
    EXPECT_LT(top, bottom);
}

TEST_F(GlyphStrip, UnitSignSpansItsCell) {
    // Drawn as one 48-pixel block: it must reach both ends of that block.
    EXPECT_TRUE(AnyWhite(423, 426)) << "nothing at the left end of the unit sign";
    EXPECT_TRUE(AnyWhite(467, 470)) << "nothing at the right end of the unit sign";
    EXPECT_FALSE(AnyWhite(422, 422));
    EXPECT_FALSE(AnyWhite(471, 471));
}

// ---- Icons ---------------------------------------------------------------

struct IconPixel {
    // File order; PixelOf fills the fields by position, so reordering them would swap channels.
    int b, g, r, a;
};

// Pixel (x, y), y = 0 the top row, of a 32-bit icon image of `size` pixels.
IconPixel PixelOf(const std::vector<std::uint8_t>& ico, const resgen::formats::IconEntry& e, int size, int x, int y) {
    // Skips the 40-byte header and flips the row. Rows of 4-byte pixels need no padding: at size
    // 32, pixel (18, 19) lies 40 + (12 × 32 + 18) × 4 = 1648 bytes into the image.
    const std::size_t at = e.fileOffset + 40 + (std::size_t(size - 1 - y) * std::size_t(size) + std::size_t(x)) * 4;
    // A file too short for the pixel makes at() throw instead of reading past the end.
    return {ico.at(at), ico.at(at + 1), ico.at(at + 2), ico.at(at + 3)};
}

// Expects the entries in the order of `sizes`. Since it returns a value it can't use fatal
// assertions, so callers must check the returned count before indexing.
std::vector<resgen::formats::IconEntry> CheckIcoFile(const std::vector<std::uint8_t>& ico, std::vector<int> sizes) {
    std::vector<resgen::formats::IconEntry> entries;
    std::string error;
    EXPECT_TRUE(resgen::formats::ParseIcoFile(ico, entries, error)) << error;
    EXPECT_EQ(entries.size(), sizes.size());
    for (std::size_t i = 0; i < entries.size() && i < sizes.size(); ++i) {
        const auto& e = entries[i];
        const int n = sizes[i];
        EXPECT_EQ(e.width, n);
        EXPECT_EQ(e.height, n);
        EXPECT_EQ(e.bitCount, 32);
        // The mask has one bit per pixel, its rows padded to 32 bits: 4 bytes for 32 pixels, 8 for
        // 64.
        const std::size_t maskStride = (std::size_t(n) + 31) / 32 * 4;
        // Header, colour rows and mask rows: 40 + 4096 + 128 = 4264 bytes for a 32-pixel image.
        EXPECT_EQ(e.bytes, 40 + std::size_t(n) * n * 4 + maskStride * n);
        EXPECT_EQ(Le32(ico, e.fileOffset), 40u);
        EXPECT_EQ(std::int32_t(Le32(ico, e.fileOffset + 4)), n);
        EXPECT_EQ(std::int32_t(Le32(ico, e.fileOffset + 8)), 2 * n);  // colour rows and mask rows
        EXPECT_EQ(Le16(ico, e.fileOffset + 14), 32);
        // Transparent corners, opaque middle: the alpha channel is in use.
        EXPECT_EQ(PixelOf(ico, e, n, 0, 0).a, 0);
        EXPECT_EQ(PixelOf(ico, e, n, n / 2, n / 2).a, 255);
    }
    return entries;
}

TEST(Icons, LampsAreRedAndGreyInABlueRim) {
    for (bool lit : {true, false}) {
        SCOPED_TRACE(lit ? "lamp_on.ico" : "lamp_off.ico");
        const auto ico = restest::ReadFile(restest::ResourcePath(lit ? "lamp_on.ico" : "lamp_off.ico"));
        ASSERT_TRUE(ico.has_value());
        const auto entries = CheckIcoFile(*ico, {32});
        ASSERT_EQ(entries.size(), 1u);
        const IconPixel centre = PixelOf(*ico, entries[0], 32, 18, 19);
        if (lit) {
            EXPECT_GT(centre.r, 150);
            EXPECT_LT(centre.g, 80);
            EXPECT_LT(centre.b, 80);
        } else {
            // Grey means nearly equal channels; brightness is left open.
            EXPECT_LE(std::abs(centre.r - centre.g), 8);
            EXPECT_LE(std::abs(centre.g - centre.b), 8);
        }
        // One point each on the top, left, right and bottom of the rim, which must be blue and
        // opaque whether lit or not.
        for (auto [x, y] : {std::pair{16, 3}, std::pair{3, 16}, std::pair{28, 16}, std::pair{16, 28}}) {
            const IconPixel rim = PixelOf(*ico, entries[0], 32, x, y);
            EXPECT_GT(rim.b, rim.r + 60) << "rim at " << x << "," << y;
            EXPECT_EQ(rim.a, 255);
        }
    }
}

TEST(Icons, WindowIconHasBothSizesAndAGreenTrace) {
    const auto ico = restest::ReadFile(restest::ResourcePath("app.ico"));
    ASSERT_TRUE(ico.has_value());
    const auto entries = CheckIcoFile(*ico, {32, 64});
    ASSERT_EQ(entries.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // Follows the order of the sizes given to CheckIcoFile above.
        const int n = i == 0 ? 32 : 64;
        int green = 0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const IconPixel p = PixelOf(*ico, entries[i], n, x, y);
                // The upper limits on red and blue keep white and pale pixels from counting as
                // green.
                if (p.g > 180 && p.r < 170 && p.b < 200) ++green;
            }
        // The threshold grows with the icon's width: at least 17 green pixels at 32, 33 at 64.
        EXPECT_GT(green, n / 2) << n << " px: no green trace";
    }
}

}  // namespace
