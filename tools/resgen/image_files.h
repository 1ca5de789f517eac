// Writers of the two Windows picture file formats the resources use: the
// uncompressed 4-bit BMP of the glyph strip and the 32-bit ICO of the icons.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace resgen {

using Bytes = std::vector<std::uint8_t>;

// A picture of palette indexes 0..15, one byte per pixel, top row first.
struct IndexedImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

// A 32-bit picture with straight (not premultiplied) alpha, top row first,
// four bytes per pixel in the order B, G, R, A.
struct BgraImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

// The standard 16-colour palette as 0xRRGGBB.
inline constexpr std::array<std::uint32_t, 16> kVgaPalette = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080,
    0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

// A bottom-up BI_RGB BMP file, 4 bits per pixel, with kVgaPalette.
Bytes Encode4BitBmp(const IndexedImage& image);

// An ICO file holding each image as a 32-bit DIB with its AND mask (set
// where the pixel is fully transparent).  Images up to 255 pixels a side.
Bytes EncodeIco(const std::vector<BgraImage>& images);

}  // namespace resgen
