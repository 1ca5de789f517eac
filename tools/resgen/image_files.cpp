/*
 * Builds complete BMP and ICO files in memory as little-endian bytes and returns them to the
 * caller. Both encoders share one DIB header writer and one row padding rule. Their input pictures
 * start with the top row while the formats start with the bottom one, so each pixel loop walks the
 * rows backwards.
 */
#include "tools/resgen/image_files.h"

namespace resgen {
namespace {

// Low byte first, and bits above 16 are dropped: 0x1234 is stored as 34 12.
void Put16(Bytes& out, unsigned value) {
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

void Put32(Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(value >> shift));
}

// BITMAPINFOHEADER, BI_RGB.
void PutInfoHeader(Bytes& out, int width, int height, unsigned bitCount, std::uint32_t imageSize,
                   std::uint32_t coloursUsed) {
    Put32(out, 40);
    // A positive height marks the rows as running bottom to top, which is the order both encoders
    // write them in.
    Put32(out, std::uint32_t(width));
    Put32(out, std::uint32_t(height));
    Put16(out, 1);
    Put16(out, bitCount);
    Put32(out, 0);  // BI_RGB
    Put32(out, imageSize);
    Put32(out, 0);  // no preferred resolution
    Put32(out, 0);
    Put32(out, coloursUsed);
    Put32(out, 0);
}

// Rows of a DIB are padded to whole 32-bit words.
std::size_t RowBytes(int width, int bitsPerPixel) {
    // Rounds the bits up to whole words, then counts four bytes for each. A row of 10 pixels at 4
    // bits is 40 bits: (40 + 31) / 32 = 2 words, so 8 bytes.
    return (std::size_t(width) * std::size_t(bitsPerPixel) + 31) / 32 * 4;
}

}  // namespace

Bytes Encode4BitBmp(const IndexedImage& image) {
    const std::size_t stride = RowBytes(image.width, 4);
    const std::size_t imageSize = stride * std::size_t(image.height);
    // File header, info header and 16 palette entries of four bytes give 118. This must equal the
    // bytes written before the first row, or readers would look for the pixels in the wrong place.
    const std::uint32_t pixelOffset = 14 + 40 + 16 * 4;

    Bytes out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, std::uint32_t(pixelOffset + imageSize));
    Put32(out, 0);
    Put32(out, pixelOffset);
    PutInfoHeader(out, image.width, image.height, 4, std::uint32_t(imageSize), 16);
    for (std::uint32_t rgb : kVgaPalette) {  // RGBQUAD: blue, green, red, 0
        // The palette holds 0xRRGGBB, so taking the low byte first gives the blue, green, red
        // order: 0x800000 becomes 00 00 80 00.
        out.push_back(std::uint8_t(rgb));
        out.push_back(std::uint8_t(rgb >> 8));
        out.push_back(std::uint8_t(rgb >> 16));
        out.push_back(0);
    }
    for (int row = image.height - 1; row >= 0; --row) {  // bottom-up
        Bytes line(stride, 0);
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t index = image.pixels[std::size_t(row) * std::size_t(image.width) + std::size_t(x)] & 0x0F;
            // The left pixel of each pair takes the high half of the byte, so indexes 3 and 10
            // give 0x3A. The line starts zeroed, which lets OR combine the halves and leaves the
            // padding at zero.
            line[std::size_t(x) / 2] |= (x % 2 == 0) ? std::uint8_t(index << 4) : index;
        }
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

// Encodes every picture before writing the directory, because each directory entry states the size
// and file offset of its picture.
Bytes EncodeIco(const std::vector<BgraImage>& images) {
    std::vector<Bytes> bodies;
    for (const BgraImage& image : images) {
        const std::size_t w = std::size_t(image.width), h = std::size_t(image.height);
        const std::size_t maskStride = RowBytes(image.width, 1);
        Bytes body;
        // An icon DIB states twice its height: the colour rows, then the mask.
        PutInfoHeader(body, image.width, 2 * image.height, 32, std::uint32_t(w * h * 4 + maskStride * h), 0);
        // The test runs before the decrement, so the unsigned counter visits h - 1 down to 0, and
        // a height of zero skips the loop.
        for (std::size_t row = h; row-- > 0;)
            body.insert(body.end(), image.pixels.begin() + std::ptrdiff_t(row * w * 4),
                        image.pixels.begin() + std::ptrdiff_t((row + 1) * w * 4));
        for (std::size_t row = h; row-- > 0;) {
            Bytes line(maskStride, 0);
            // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
            for (std::size_t x = 0; x < w; ++x)
                if (image.pixels[(row * w + x) * 4 + 3] == 0) line[x / 8] |= std::uint8_t(0x80 >> (x % 8));
            body.insert(body.end(), line.begin(), line.end());
        }
        bodies.push_back(std::move(body));
    }

    Bytes out;
    Put16(out, 0);
    Put16(out, 1);  // icon
    Put16(out, unsigned(images.size()));
    // The first picture follows the 6-byte header and one 16-byte entry for each image, so with
    // two images it starts at 38.
    std::uint32_t offset = std::uint32_t(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        out.push_back(std::uint8_t(images[i].width));
        out.push_back(std::uint8_t(images[i].height));
        out.push_back(0);  // no palette
        out.push_back(0);
        Put16(out, 1);   // planes
        Put16(out, 32);  // bits per pixel
        Put32(out, std::uint32_t(bodies[i].size()));
        Put32(out, offset);
        offset += std::uint32_t(bodies[i].size());
    }
    // The order must match the entries above, since their offsets were summed in that order.
    for (const Bytes& body : bodies) out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace resgen
