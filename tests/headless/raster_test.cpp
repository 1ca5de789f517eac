// The software raster through the seam: Rectangle's pixel rules, bit copies
// with clipping, the BMP loader, window surfaces, icons and object
// bookkeeping.
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/control_map.h"
#include "app/headless/raster.h"
#include "dialog_fixture.h"

namespace {

using headless::HeadlessWindowSystem;
using headless_test::DialogTest;

// A colour holds red in its lowest byte, then green, then blue, so kFill is red 0x99, green 0x66
// and blue 0x33.
constexpr ws::Colour kWhite = 0xFFFFFF, kBlack = 0, kFill = 0x336699;

// Drawing goes through the window system's DCs, and the result is read back as rows of characters,
// so an expected picture can be written in the test and a mismatch prints as a picture.
class Raster : public DialogTest {
protected:
    // A memory DC with a fresh width x height bitmap painted white.
    struct Canvas {
        // Both are plain handles that nothing releases by itself. A test deletes the DC first and
        // the bitmap after it, because a bitmap still selected into a DC cannot be deleted.
        ws::Dc dc;
        ws::GdiObject bitmap;
    };
    // The order matters here: the bitmap has to be in the DC before anything is drawn, and the
    // white brush has to be out of it before it is deleted.
    Canvas MakeCanvas(int width, int height) {
        Canvas canvas{windows.CreateCompatibleDc(ws::Dc::None), ws::GdiObject::None};
        canvas.bitmap = windows.CreateCompatibleBitmap(canvas.dc, width, height);
        windows.SelectObject(canvas.dc, canvas.bitmap);
        // Without the null pen the default black pen would draw a frame around the white area.
        windows.SelectObject(canvas.dc, windows.GetNullPen());
        const ws::GdiObject white = windows.CreateSolidBrush(kWhite);
        const ws::GdiObject old = windows.SelectObject(canvas.dc, white);
        // With the null pen a rectangle ends one pixel short at the right and bottom, hence the +
        // 1. For an 8 x 6 canvas the corners 0, 0, 9, 7 fill columns 0 to 7 and rows 0 to 5.
        windows.DrawRectangle(canvas.dc, 0, 0, width + 1, height + 1);
        // Puts the former brush back, since the white one cannot be deleted while it is selected.
        windows.SelectObject(canvas.dc, old);
        windows.DeleteObject(white);
        // Leaves the canvas with the black default pen, which the outline cases count on when they
        // select no pen themselves.
        windows.SelectObject(canvas.dc, windows.DefaultPen());
        return canvas;
    }

    // The bitmap as rows of characters: '.' white, '#' black, 'o' kFill,
    // 'A' and 'B' the colours given, '?' anything else.
    std::vector<std::string> Render(ws::GdiObject bitmap, ws::Colour a = 1, ws::Colour b = 2) {
        ws::BitmapInfo info;
        EXPECT_TRUE(windows.GetBitmapInfo(bitmap, info));
        const std::map<ws::Colour, char> legend{{kWhite, '.'}, {kBlack, '#'}, {kFill, 'o'},
                                                {a, 'A'},      {b, 'B'}};
        std::vector<std::string> rows;
        for (int y = 0; y < info.height; ++y) {
            std::string row;
            for (int x = 0; x < info.width; ++x) {
                // Both loops stay inside the size reported by the bitmap, so there is a pixel to
                // dereference for each position.
                const auto it = legend.find(*windows.BitmapPixel(bitmap, x, y));
                row += it != legend.end() ? it->second : '?';
            }
            rows.push_back(row);
        }
        return rows;
    }
};

TEST_F(Raster, RectangleOutlinesWithThePenAndFillsWithTheBrush) {
    struct Case {
        const char* what;
        bool nullPen;
        int left, top, right, bottom;
        std::vector<std::string> expected;
    };
    // For the corners 1, 1, 6, 5 the outline runs over columns 1 to 5 and rows 1 to 4. With the
    // null pen the fill covers only columns 1 to 4 and rows 1 to 3. Clipping cuts the picture
    // without moving the outline: from -2 to 3 only its right and bottom edges, at column 2 and
    // row 2, remain visible.
    const Case cases[] = {
        {"black pen: outline on the outer pixels, right/bottom exclusive", false, 1, 1, 6, 5,
         {"........", ".#####..", ".#ooo#..", ".#ooo#..", ".#####..", "........"}},
        {"corners given the other way round", false, 6, 5, 1, 1,
         {"........", ".#####..", ".#ooo#..", ".#ooo#..", ".#####..", "........"}},
        {"null pen: no outline, one pixel less at right and bottom", true, 1, 1, 6, 5,
         {"........", ".oooo...", ".oooo...", ".oooo...", "........", "........"}},
        {"clipped at the top left", false, -2, -2, 3, 3,
         {"oo#.....", "oo#.....", "###.....", "........", "........", "........"}},
        {"clipped at the bottom right", true, 6, 4, 20, 20,
         {"........", "........", "........", "........", "......oo", "......oo"}},
        {"empty", false, 3, 3, 3, 5,
         {"........", "........", "........", "........", "........", "........"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new canvas for each case, so that a picture never contains pixels of the case before.
        const Canvas canvas = MakeCanvas(8, 6);
        const ws::GdiObject brush = windows.CreateSolidBrush(kFill);
        windows.SelectObject(canvas.dc, brush);
        if (c.nullPen) windows.SelectObject(canvas.dc, windows.GetNullPen());
        windows.SetRop2(canvas.dc, ws::Rop2CopyPen);
        // Clipped and even empty rectangles count as success. Only the picture tells whether
        // anything was drawn.
        EXPECT_TRUE(windows.DrawRectangle(canvas.dc, c.left, c.top, c.right, c.bottom));
        EXPECT_EQ(Render(canvas.bitmap), c.expected);
        // The DC goes first because the bitmap and the brush are still selected into it.
        windows.DeleteDc(canvas.dc);
        windows.DeleteObject(canvas.bitmap);
        windows.DeleteObject(brush);
    }
}

TEST_F(Raster, LinesLeaveTheirLastPointOutAndClip) {
    struct Case {
        const char* what;
        int x0, y0, x1, y1;
        std::vector<std::string> expected;
    };
    // In the shallow line y grows by 2 over 8 columns, so it is x / 4 with halves rounded up:
    // columns 0 and 1 stay in row 0, columns 2 to 5 lie in row 1, and columns 6 and 7 in row 2.
    // Column 8 is the end point and stays out. The upward line from row 3 to row 0 leaves out row
    // 0 for the same reason.
    const Case cases[] = {
        {"horizontal, the end left out", 1, 1, 6, 1, {"........", ".ooooo..", "........", "........"}},
        {"vertical, upwards", 2, 3, 2, 0, {"........", "..o.....", "..o.....", "..o....."}},
        {"diagonal", 0, 0, 4, 4, {"o.......", ".o......", "..o.....", "...o...."}},
        {"shallow: one pixel a column", 0, 0, 8, 2, {"oo......", "..oooo..", "......oo", "........"}},
        {"a single point draws nothing", 3, 2, 3, 2, {"........", "........", "........", "........"}},
        {"clipped on both sides", -100, 2, 100, 2, {"........", "........", "oooooooo", "........"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Canvas canvas = MakeCanvas(8, 4);
        const ws::GdiObject pen = windows.CreatePen(kFill);
        windows.SelectObject(canvas.dc, pen);
        // A line uses the pen alone, so no brush is selected, and all its pixels have to come out
        // in the pen's colour.
        EXPECT_TRUE(windows.DrawLine(canvas.dc, c.x0, c.y0, c.x1, c.y1));
        EXPECT_EQ(Render(canvas.bitmap), c.expected);
        windows.DeleteDc(canvas.dc);
        windows.DeleteObject(canvas.bitmap);
        windows.DeleteObject(pen);
    }
    EXPECT_FALSE(windows.DrawLine(ws::Dc::None, 0, 0, 1, 1));
}

TEST_F(Raster, TextShowsADigitsGlyphAndABoxForAnyOtherLetterWhereItIsPlaced) {
    // Each character takes a cell 6 pixels wide and 13 high, so the two characters fill the 12 x
    // 13 canvas. The digit's strokes and the box both occupy rows 3 to 9.
    const std::vector<std::string> expected = {
        "............", "............", "............", "..o...ooooo.", ".oo...o...o.", "..o...o...o.",
        "..o...o...o.", "..o...o...o.", "..o...o...o.", ".ooo..ooooo.", "............", "............",
        "............",
    };
    struct Case {
        int x;
        ws::TextAlign align;
    };
    // The text is 12 pixels wide, so starting at 0, ending at 12 and being centred on 6 all place
    // its left edge at column 0. One expected picture therefore serves all three alignments.
    for (const Case& c : {Case{0, ws::TextAlign::Left}, {12, ws::TextAlign::Right}, {6, ws::TextAlign::Centre}}) {
        const Canvas canvas = MakeCanvas(12, 13);
        EXPECT_TRUE(windows.DrawTextUtf8(canvas.dc, c.x, 0, c.align, "1Ж", kFill));
        EXPECT_EQ(Render(canvas.bitmap), expected) << c.x;
        const ws::Size extent = windows.TextExtentUtf8(canvas.dc, "1Ж");
        EXPECT_EQ((std::pair{extent.cx, extent.cy}), (std::pair{12, 13}));
        // Not UTF-8, or far outside: nothing drawn, nothing read or written outside.
        EXPECT_FALSE(windows.DrawTextUtf8(canvas.dc, 0, 0, ws::TextAlign::Left, "\xD0", kBlack));
        // The byte 0xFF cannot occur in UTF-8. The valid digit before it does not count either:
        // the whole text measures 0.
        EXPECT_EQ(windows.TextExtentUtf8(canvas.dc, "1\xFF").cx, 0);
        // Right alignment subtracts the text width from x, and at the ends of the int range that
        // sum does not fit an int. The call must still succeed and leave the picture unchanged.
        for (const int far : {INT_MIN, INT_MAX})
            EXPECT_TRUE(windows.DrawTextUtf8(canvas.dc, far, far, ws::TextAlign::Right, "0", kBlack));
        EXPECT_EQ(Render(canvas.bitmap), expected);
        windows.DeleteDc(canvas.dc);
        windows.DeleteObject(canvas.bitmap);
    }
    EXPECT_FALSE(windows.DrawTextUtf8(ws::Dc::None, 0, 0, ws::TextAlign::Left, "1", kFill));
}

TEST_F(Raster, BitBltCopiesOrCombinesAndClipsToBothSurfaces) {
    // The two colours share no bit, so their OR, 0xFF0FF0, equals neither of them and shows as '?'
    // in the picture.
    constexpr ws::Colour A = 0xF00F00, B = 0x0F00F0;
    const Canvas source = MakeCanvas(4, 4);
    const ws::GdiObject brush = windows.CreateSolidBrush(A);
    windows.SelectObject(source.dc, brush);
    windows.SelectObject(source.dc, windows.GetNullPen());
    // The null pen is selected, so 5 instead of 4 is needed to fill the whole 4 x 4 source with A.
    windows.DrawRectangle(source.dc, 0, 0, 5, 5);

    struct Case {
        const char* what;
        int x, y, width, height, sourceX, sourceY;
        ws::RasterOp op;
        std::vector<std::string> expected;
    };
    // Cutting one side also shifts or shortens the other. With the source origin at -1, -1 and a
    // size of 3 x 3, the first row and column have no source pixels, so the 2 x 2 remainder lands
    // at 1, 1 and not at 0, 0. With the origin at 2, 2 only two columns and rows of the source are
    // left.
    const Case cases[] = {
        {"past the destination's right and top", 4, -1, 4, 4, 0, 0, ws::RasterOp::SrcCopy,
         {"....AA", "....AA", "....AA", "......", "......", "......"}},
        {"source offset past the source's end", 0, 0, 4, 4, 2, 2, ws::RasterOp::SrcCopy,
         {"AA....", "AA....", "......", "......", "......", "......"}},
        {"negative source origin", 0, 0, 3, 3, -1, -1, ws::RasterOp::SrcCopy,
         {"......", ".AA...", ".AA...", "......", "......", "......"}},
        {"entirely outside", 6, 0, 4, 4, 0, 0, ws::RasterOp::SrcCopy,
         {"......", "......", "......", "......", "......", "......"}},
        {"OR onto a coloured destination", 1, 1, 2, 2, 0, 0, ws::RasterOp::SrcPaint,
         {"......", ".??...", ".??...", "......", "......", "......"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Canvas target = MakeCanvas(6, 6);
        // The OR case needs a coloured ground, since combining anything with white gives white
        // again.
        if (c.op == ws::RasterOp::SrcPaint) {
            const ws::GdiObject other = windows.CreateSolidBrush(B);
            windows.SelectObject(target.dc, other);
            windows.SelectObject(target.dc, windows.GetNullPen());
            // With the null pen the corners 1, 1, 4, 4 colour exactly the 2 x 2 pixels at 1, 1
            // that the copy will hit.
            windows.DrawRectangle(target.dc, 1, 1, 4, 4);
            windows.SelectObject(target.dc, windows.DefaultPen());
            EXPECT_FALSE(windows.DeleteObject(other));  // still selected
        }
        EXPECT_TRUE(windows.BitBlt(target.dc, c.x, c.y, c.width, c.height, source.dc, c.sourceX,
                                   c.sourceY, c.op));
        EXPECT_EQ(Render(target.bitmap, A, B), c.expected);
        if (c.op == ws::RasterOp::SrcPaint) {
            // '?' stands for any colour missing from the legend, so the exact combined value is
            // checked separately.
            EXPECT_EQ(windows.BitmapPixel(target.bitmap, 1, 1), A | B);
        }
    }
    // Only the operations the raster knows are carried out. Another code is refused, as is a
    // source DC that was never created.
    EXPECT_FALSE(windows.BitBlt(source.dc, 0, 0, 1, 1, source.dc, 0, 0, ws::RasterOp(0x00660046)));
    EXPECT_FALSE(windows.BitBlt(source.dc, 0, 0, 1, 1, ws::Dc(0x4242), 0, 0, ws::RasterOp::SrcCopy));
}

// A 3 x 2 bottom-up BMP of 4 bits per pixel with the standard 16-colour
// palette; top row indexes 1 2 3, bottom row 15 0 9.
std::vector<std::uint8_t> SmallBmp() {
    // The bytes are laid out by hand so that the decoding tests know each offset. BmpLoader cases
    // below change or cut the file at fixed positions and depend on this layout.
    std::vector<std::uint8_t> file;
    // BMP numbers are little-endian: the low byte goes first, and u32 below likewise writes its
    // low half first.
    auto u16 = [&](unsigned v) { file.push_back(std::uint8_t(v)); file.push_back(std::uint8_t(v >> 8)); };
    auto u32 = [&](unsigned v) { u16(v & 0xFFFF); u16(v >> 16); };
    // File header, info header and sixteen palette entries of four bytes put the pixels at offset
    // 118. With two rows of four bytes the file is 126 bytes long.
    const unsigned offset = 14 + 40 + 16 * 4;
    file.push_back('B'), file.push_back('M');
    u32(offset + 8), u16(0), u16(0), u32(offset);
    // The positive height 2 marks the rows as stored from the bottom up. After one plane and 4
    // bits per pixel, the compression of 0 means plain rows.
    u32(40), u32(3), u32(2), u16(1), u16(4), u32(0), u32(8), u32(2835), u32(2835), u32(0), u32(0);
    const std::uint8_t palette[16][3] = {  // R, G, B
        {0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0}, {0, 0, 128},   {128, 0, 128},
        {0, 128, 128}, {128, 128, 128}, {192, 192, 192}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
        {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    // The file stores a palette entry as blue, green, red and a spare byte, the reverse of the
    // table above.
    for (const auto& entry : palette) file.insert(file.end(), {entry[2], entry[1], entry[0], 0});
    // Three indexes of 4 bits take one and a half bytes, high half first, and rows are padded to
    // four bytes: 0xF0 0x90 reads as 15, 0, 9 and an unused half.
    file.insert(file.end(), {0xF0, 0x90, 0x00, 0x00});  // stored first: the bottom row
    file.insert(file.end(), {0x12, 0x30, 0x00, 0x00});
    return file;
}

TEST(BmpLoader, DecodesA4BitBottomUpFile) {
    const std::vector<std::uint8_t> file = SmallBmp();
    const headless::BmpResult result = headless::DecodeBmp(file.data(), file.size());
    ASSERT_EQ(result.error, headless::BmpError::None);
    ASSERT_EQ(result.surface.width, 3);
    ASSERT_EQ(result.surface.height, 2);
    // The surface keeps the top row first although the file stores it last. Index 1 is red 128,
    // which gives 0x000080 because red is the low byte, and index 9 is red 255, giving 0x0000FF.
    const std::vector<ws::Colour> expected = {0x000080, 0x008000, 0x008080,   // top row
                                              0xFFFFFF, 0x000000, 0x0000FF};  // bottom row
    EXPECT_EQ(result.surface.pixels, expected);
}

TEST(BmpLoader, RejectsBrokenFilesWithoutReadingPastThem) {
    struct Case {
        const char* what;
        std::size_t offset;  // byte to change, or the length to cut to
        int value;           // new byte value, or -1 to cut the file
        headless::BmpError expected;
    };
    // The palette starts at 54 and the pixels at 118, so cuts at 20, 60 and 122 fall into header,
    // palette and second pixel row. Byte 21 is the highest byte of the width, and 0x7F there makes
    // it 0x7F000003. Byte 11 is the second byte of the pixel offset, which turns 118 into 0x4076,
    // or 16502, far beyond the 126 bytes.
    const Case cases[] = {
        {"not BM", 0, 'X', headless::BmpError::NotBmp},
        {"cut in the pixel rows", 122, -1, headless::BmpError::Truncated},
        {"cut in the palette", 60, -1, headless::BmpError::Truncated},
        {"cut in the header", 20, -1, headless::BmpError::BadHeader},
        {"empty", 0, -1, headless::BmpError::NotBmp},
        {"RLE4 compression", 30, 2, headless::BmpError::Unsupported},
        {"16 bits per pixel", 28, 16, headless::BmpError::Unsupported},
        {"zero width", 18, 0, headless::BmpError::BadHeader},
        {"huge width", 21, 0x7F, headless::BmpError::BadHeader},
        {"pixel offset past the end", 11, 0x40, headless::BmpError::Truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> file = SmallBmp();
        // `offset` has two meanings: with a negative value it is the new length of the file,
        // otherwise the position of the byte to replace.
        if (c.value < 0) file.resize(c.offset);
        else file[c.offset] = std::uint8_t(c.value);
        // An exact-size heap copy lets a sanitizer catch any read past the end.
        const std::vector<std::uint8_t> exact(file.begin(), file.end());
        EXPECT_EQ(headless::DecodeBmp(exact.data(), exact.size()).error, c.expected);
    }
    EXPECT_EQ(headless::LoadBmpFile("/nonexistent/glyphs.bmp").error, headless::BmpError::CannotRead);
}

TEST(BmpLoader, ServesTheGlyphFileAsA32BitBitmapResource) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("zelt_headless_glyphs_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".bmp");
    {
        const std::vector<std::uint8_t> file = SmallBmp();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the loader opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                    std::streamsize(file.size()));
    }
    headless::Options options;
    options.glyphBitmapPath = path.string();
    HeadlessWindowSystem windows(options);
    const ws::GdiObject glyphs = windows.LoadBitmapResource(HeadlessWindowSystem::Instance(), 109);
    // Removed before the first ASSERT, which would leave the test and the file behind. The bitmap
    // is read afterwards, so it must not depend on the file any more.
    std::filesystem::remove(path);
    ASSERT_NE(glyphs, ws::GdiObject::None);
    ws::BitmapInfo info;
    ASSERT_TRUE(windows.GetBitmapInfo(glyphs, info));
    // The 4-bit file is served as 32 bits per pixel, so a row of 3 pixels takes 12 bytes.
    EXPECT_EQ((std::array{info.width, info.height, info.widthBytes, info.planes, info.bitsPixel}),
              (std::array{3, 2, 12, 1, 32}));
    // The right pixel of the bottom row has index 9, pure red.
    EXPECT_EQ(windows.BitmapPixel(glyphs, 2, 1), ws::Colour(0x0000FF));
    EXPECT_EQ(windows.LoadBitmapResource(HeadlessWindowSystem::Instance(), 110), ws::GdiObject::None);
    EXPECT_TRUE(windows.DeleteObject(glyphs));
    EXPECT_EQ(windows.LiveGdiObjects(), 0);
}

TEST_F(Raster, SelectionAndDeletionFollowGdisRulesAndCountsReturnToStart) {
    // The counts are compared with these starting values, so the test does not depend on what the
    // running dialog already holds.
    const int objectsBefore = windows.LiveGdiObjects();
    const int dcsBefore = windows.LiveDcs();

    const ws::Dc window = windows.GetDc(Item(ids::VoltagePanel));
    const ws::Dc first = windows.CreateCompatibleDc(window);
    const ws::Dc second = windows.CreateCompatibleDc(first);
    const ws::GdiObject bitmap = windows.CreateCompatibleBitmap(window, 10, 10);
    const ws::GdiObject brush = windows.CreateSolidBrush(kFill);
    // Only the bitmap and the brush are counted here. The memory DCs bring no objects of their own
    // into the count.
    EXPECT_EQ(windows.LiveGdiObjects(), objectsBefore + 2);
    EXPECT_EQ(windows.LiveDcs(), dcsBefore + 3);

    // A DC always has a bitmap to give back, so a successful selection returns the former one.
    // None is left as the sign of a refusal, which the next two calls rely on.
    const ws::GdiObject stockBitmap = windows.SelectObject(first, bitmap);
    EXPECT_NE(stockBitmap, ws::GdiObject::None);
    EXPECT_EQ(windows.SelectObject(second, bitmap), ws::GdiObject::None);  // already in `first`
    EXPECT_EQ(windows.SelectObject(window, bitmap), ws::GdiObject::None);  // not into a window DC
    const ws::GdiObject defaultBrush = windows.SelectObject(first, brush);
    // Selecting returns what was replaced, so putting the default brush back yields the test's own
    // brush, which is then free to be deleted.
    EXPECT_EQ(windows.SelectObject(first, defaultBrush), brush);
    EXPECT_EQ(windows.SelectObject(first, windows.GetNullPen()), windows.DefaultPen());
    EXPECT_FALSE(windows.DeleteObject(bitmap));  // still selected
    EXPECT_EQ(windows.SelectObject(first, stockBitmap), bitmap);
    EXPECT_NE(windows.SelectObject(second, bitmap), ws::GdiObject::None);  // free again

    EXPECT_TRUE(windows.DeleteObject(windows.GetNullPen()));  // stock: nothing happens
    EXPECT_FALSE(windows.DeleteObject(ws::GdiObject(0x7777)));
    EXPECT_EQ(windows.CreateCompatibleBitmap(window, 0, 5), ws::GdiObject::None);
    // This would be 10,000,000,000 pixels, more than a 32-bit product can hold, so the size has to
    // be refused without a wrapped multiplication letting it through.
    EXPECT_EQ(windows.CreateCompatibleBitmap(window, 100000, 100000), ws::GdiObject::None);

    windows.ReleaseDc(Item(ids::Indicator), window);  // the wrong window: not released
    EXPECT_EQ(windows.LiveDcs(), dcsBefore + 3);
    // The bitmap is still selected into `second`. Deleting that DC sets it free, and without this
    // step the DeleteObject below would fail.
    windows.DeleteDc(second);
    windows.DeleteDc(first);
    windows.ReleaseDc(Item(ids::VoltagePanel), window);
    EXPECT_TRUE(windows.DeleteObject(bitmap));
    EXPECT_TRUE(windows.DeleteObject(brush));
    EXPECT_EQ(windows.LiveGdiObjects(), objectsBefore);
    EXPECT_EQ(windows.LiveDcs(), dcsBefore);
}

TEST_F(Raster, WindowDcsDrawIntoTheWindowsClientSurface) {
    const ws::Window panel = Item(ids::VoltagePanel);
    // The session links BeginPaint to its EndPaint, so the same one has to be handed to both.
    ws::PaintSession session;
    const ws::Dc dc = windows.BeginPaint(panel, session);
    ASSERT_NE(dc, ws::Dc::None);
    const ws::GdiObject brush = windows.CreateSolidBrush(kFill);
    windows.SelectObject(dc, brush);
    // The brush is selected but no pen, so the default pen draws a black outline at the edge of
    // the panel, columns 0 and 220 and rows 0 and 44, around the fill.
    windows.DrawRectangle(dc, 0, 0, 221, 45);
    windows.EndPaint(panel, session);
    windows.EndPaint(panel, session);  // a second end does nothing
    EXPECT_EQ(windows.LiveDcs(), 0);

    // The DC is gone by now. The pixels are read from the window's own surface, where the drawing
    // has to survive.
    EXPECT_EQ(windows.Pixel(panel, 0, 0), kBlack);
    EXPECT_EQ(windows.Pixel(panel, 220, 44), kBlack);
    EXPECT_EQ(windows.Pixel(panel, 110, 20), kFill);
    EXPECT_EQ(windows.Pixel(panel, 221, 0), std::nullopt);  // outside the client area
    EXPECT_TRUE(windows.DeleteObject(brush));

    ws::Size extent;
    const ws::Dc dialogDc = windows.GetDc(windows.Dialog());
    ASSERT_TRUE(windows.GetTextExtent(dialogDc, "00:00:00", 8, extent));
    // Eight characters of 6 pixels make 48, with the same height of 13 as in the text test.
    EXPECT_EQ((std::pair{extent.cx, extent.cy}), (std::pair{48, 13}));
    EXPECT_FALSE(windows.GetTextExtent(ws::Dc(0x1), "x", 1, extent));
    windows.ReleaseDc(windows.Dialog(), dialogDc);
}

TEST_F(Raster, TheLampIsToldFromTheIndicatorsPixels) {
    const ws::Window indicator = Item(ids::Indicator);
    const ws::Instance module = HeadlessWindowSystem::Instance();
    // Before any icon is drawn the window reports 0, which is none of the icon numbers used here.
    EXPECT_EQ(windows.LastIconDrawn(indicator), 0);
    struct Case { int icon; const char* lamp; };
    // Red comes a second time after grey to show that a new icon fully replaces the pixels of the
    // last one and that the lamp can change back.
    for (const Case c : {Case{107, "red"}, Case{108, "grey"}, Case{107, "red"}}) {
        const ws::Dc dc = windows.GetDc(indicator);
        EXPECT_TRUE(windows.DrawIcon(dc, 0, 0, windows.LoadIconResource(module, c.icon)));
        // The DC is released before the checks, so they read what stayed in the indicator window.
        windows.ReleaseDc(indicator, dc);
        EXPECT_EQ(windows.LastIconDrawn(indicator), c.icon);
        EXPECT_EQ(windows.Lamp(), c.lamp);
    }
    const ws::Dc dc = windows.GetDc(indicator);
    // An icon handle that was not loaded is refused, even though the DC is valid.
    EXPECT_FALSE(windows.DrawIcon(dc, 0, 0, ws::Icon(0x1234)));
    windows.ReleaseDc(indicator, dc);
}

}  // namespace
