// The PNG codec: images that Pillow and ImageMagick wrote in every colour
// type and depth read as the drawing they hold; the ink threshold; the
// writer's images read back, and by the tools, as they were drawn; damaged
// and cut files give a reason.
#include "codecs/png.h"

#include "tests/codec_fixtures.h"
#include "tests/interop/run_tool.h"
#include "tests/testkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using codecs::ink_row_bytes;

DECODED DECODE(const std::vector<uint8_t>& file) {
    return DECODE_WITH<codecs::png_reader>(file, codecs::png_open, codecs::png_read_row);
}

std::vector<uint8_t> ENCODE(const std::vector<std::string>& rows) {
    return ENCODE_WITH<codecs::png_writer>(rows, codecs::png_write_start, codecs::png_write_row);
}

uint32_t CRC32(const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

void PUT32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The IHDR chunk's CRC made good again after its fields were changed.
void FIX_IHDR_CRC(std::vector<uint8_t>& f) { PUT32(f, 29, CRC32(f.data() + 12, 17)); }

const char* const DRAWN[] = {
    "pil_grey1.png",
    "pil_grey8.png",
    "pil_grey16.png",
    "pil_rgb8.png",
    "pil_greyalpha8.png",
    "pil_rgba8.png",
    "pil_palette1.png",
    "pil_palette2.png",
    "pil_palette4.png",
    "pil_palette8.png",
    "pil_palette_trns.png",
    "pil_grey_trns.png",
    "pil_rgb_trns.png",
    "im_grey1.png",
    "im_grey2.png",
    "im_grey4.png",
    "im_grey8.png",
    "im_grey16.png",
    "im_rgb8.png",
    "im_rgb16.png",
    "im_palette1.png",
    "im_palette2.png",
    "im_palette4.png",
    "im_palette8.png",
    "im_greyalpha8.png",
    "im_greyalpha16.png",
    "im_rgba8.png",
    "im_rgba16.png",
    "im_interlaced_grey1.png",
    "im_interlaced_rgb8.png",
    "im_interlaced_rgba16.png",
};

TEST(PngReader, EveryColourTypeAndDepthOfEitherToolReadsAsTheDrawing) {
    for (const char* name : DRAWN) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file = READ_FIXTURE(name);
        EXPECT_TRUE(codecs::is_png(file));
        const DECODED d = DECODE(file);
        EXPECT_EQ(d.REASON, "");
        EXPECT_EQ(d.ROWS, DRAWING);
    }
}

TEST(PngReader, InterlacedImagesPutEveryPassWhereItBelongs) {
    // noise.pbm: a raw PBM whose header is "P4\n37 29\n", 1 for ink.
    const std::vector<uint8_t> pbm = READ_FIXTURE("noise.pbm");
    const size_t header = 9, row_bytes = ink_row_bytes(37);
    ASSERT_EQ(pbm.size(), header + 29 * row_bytes);
    std::vector<std::string> noise;
    for (size_t y = 0; y < 29; ++y) {
        const auto row = pbm.begin() + header + y * row_bytes;
        noise.push_back(ROW_TEXT(std::vector<uint8_t>(row, row + row_bytes), 37).substr(0, 37));
    }
    for (const char* name : {"im_noise_interlaced_palette1.png", "im_noise_interlaced_palette2.png",
                             "im_noise_interlaced_palette8.png", "im_noise_interlaced_rgba16.png"}) {
        SCOPED_TRACE(name);
        const DECODED d = DECODE(READ_FIXTURE(name));
        EXPECT_EQ(d.REASON, "");
        EXPECT_EQ(d.ROWS, noise);
    }
}

TEST(PngReader, InkIsDarkerThanHalfTheScaleAndOpaqueFromHalfItsAlpha) {
    // The values left to right as make-fixtures.sh gives them.
    const std::pair<const char*, const char*> cases[] = {
        {"pil_edge_grey8.png", "##.."},  // 126 127 | 128 255
        {"pil_edge_grey16.png", "##."},  // 32766 32767 | 32768
        {"pil_edge_rgb8.png", "#.#."},   // 128,127,127 | 127,128,128; magenta dark, green light
        {"pil_edge_rgba8.png", ".##"},   // black at alpha 127 | 128, 255
    };
    for (const auto& [name, row] : cases) {
        SCOPED_TRACE(name);
        const DECODED d = DECODE(READ_FIXTURE(name));
        EXPECT_EQ(d.REASON, "");
        EXPECT_EQ(d.ROWS, std::vector<std::string>{row});
    }
}

std::vector<std::string> RANDOM_IMAGE(uint32_t width, uint32_t height, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::string> rows(height);
    for (auto& row : rows)
        for (uint32_t x = 0; x < width; ++x) row += random() % 3 == 0 ? '#' : '.';
    return rows;
}

TEST(PngWriter, RowsComeBackAsTheyWentAndTheSameRowsGiveTheSameBytes) {
    const std::vector<std::vector<std::string>> images = {
        DRAWING, {"#"}, {"."}, {"########"}, {"........."}, RANDOM_IMAGE(17, 9, 1), RANDOM_IMAGE(300, 40, 2),
    };
    for (const auto& image : images) {
        SCOPED_TRACE(image[0].size());
        const std::vector<uint8_t> png = ENCODE(image);
        // One bit per pixel, grey scale, not interlaced.
        ASSERT_GT(png.size(), 29u);
        EXPECT_EQ(png[24], 1);
        EXPECT_EQ(png[25], 0);
        EXPECT_EQ(png[28], 0);
        const DECODED d = DECODE(png);
        EXPECT_EQ(d.REASON, "");
        EXPECT_EQ(d.ROWS, image);
        EXPECT_EQ(ENCODE(image), png);
    }
}

TEST(PngWriter, SetBitsBeyondTheWidthAreNotWritten) {
    codecs::png_writer writer;
    std::vector<uint8_t> out;
    ASSERT_TRUE(codecs::png_write_start(writer, 3, 1, [&](std::span<const uint8_t> b) {
        out.insert(out.end(), b.begin(), b.end());
        return true;
    }));
    const std::vector<uint8_t> row = {0xBF};  // "#.#" and five set bits beyond
    ASSERT_TRUE(codecs::png_write_row(writer, row));
    EXPECT_EQ(out, ENCODE({"#.#"}));
}

TEST(PngWriter, RefusesSizesAPngCannotHoldAndStopsWhenTheSinkFails) {
    codecs::png_writer writer;
    const auto keep = [](std::span<const uint8_t>) { return true; };
    EXPECT_FALSE(codecs::png_write_start(writer, 0, 5, keep));
    EXPECT_EQ(writer.reason, "a PNG of 0 x 5 pixels cannot be written (1 to 65535 a side)");
    EXPECT_FALSE(codecs::png_write_start(writer, 5, 65536, keep));
    EXPECT_NE(writer.reason, "");

    // A sink that takes the header and then no more.
    int calls = 0;
    const auto fails = [&](std::span<const uint8_t>) { return ++calls < 3; };
    bool ok = codecs::png_write_start(writer, 2000, 2000, fails);
    std::vector<uint8_t> row(ink_row_bytes(2000), 0x5A);
    for (uint32_t y = 0; ok && y < 2000; ++y) ok = codecs::png_write_row(writer, row);
    EXPECT_FALSE(ok);
    EXPECT_EQ(writer.reason, "the PNG could not be written");
    EXPECT_FALSE(codecs::png_write_row(writer, row));
}

TEST(PngWriter, PillowAndImageMagickShowItsInkBlackOnWhite) {
    const std::string python = FIND_PILLOW_PYTHON();
    const std::string magick = FIND_IMAGEMAGICK();
    REQUIRE_TOOL(python, "python3 with Pillow");
    REQUIRE_TOOL(magick, "ImageMagick");
    SCRATCH s;
    s.WRITE("drawing.png", ENCODE(DRAWING));
    // Each tool's grey values, one character a pixel: '#' for 0, '.' for 255.
    const std::string script =
        "from PIL import Image\n"
        "im = Image.open('drawing.png').convert('L')\n"
        "w, h = im.size\n"
        "px = im.load()\n"
        "for y in range(h):\n"
        "    print(''.join({0: '#', 255: '.'}.get(px[x, y], '?') for x in range(w)))\n";
    ASSERT_EQ(RUN_TOOL(s.DIR, {python, "-c", script}, "", "pil.txt"), 0) << s.READ_TEXT("TOOL.ERR");
    std::string expected;
    for (const std::string& row : DRAWING) expected += row + "\n";
    EXPECT_EQ(s.READ_TEXT("pil.txt"), expected);

    ASSERT_EQ(RUN_TOOL(s.DIR, {magick, "drawing.png", "-depth", "8", "gray:drawing.gray"}), 0)
        << s.READ_TEXT("TOOL.ERR");
    const BYTES grey = s.READ("drawing.gray");
    std::string shown;
    for (size_t i = 0; i < grey.size(); ++i) {
        shown += grey[i] == 0 ? '#' : grey[i] == 255 ? '.' : '?';
        if (i % 13 == 12) shown += '\n';
    }
    EXPECT_EQ(shown, expected);
}

TEST(PngReader, WhatIsNotAPngOrTooLargeIsRefusedWithItsReason) {
    EXPECT_EQ(DECODE({}).REASON, "not a PNG image");
    EXPECT_EQ(DECODE({'P', '4', '\n'}).REASON, "not a PNG image");

    std::vector<uint8_t> wide = READ_FIXTURE("pil_grey1.png");
    PUT32(wide, 16, 65536);
    FIX_IHDR_CRC(wide);
    EXPECT_EQ(DECODE(wide).REASON, "PNG of 65536 x 7 pixels too large (at most 65535 a side)");

    std::vector<uint8_t> tall = READ_FIXTURE("pil_grey1.png");
    PUT32(tall, 20, 0x7FFFFFFF);
    FIX_IHDR_CRC(tall);
    EXPECT_EQ(DECODE(tall).REASON, "PNG of 13 x 2147483647 pixels too large (at most 65535 a side)");

    // An interlaced image is held whole as ink bits: 32 MiB at most.
    std::vector<uint8_t> interlaced = READ_FIXTURE("im_interlaced_grey1.png");
    PUT32(interlaced, 16, 65535);
    PUT32(interlaced, 20, 65535);
    FIX_IHDR_CRC(interlaced);
    EXPECT_EQ(DECODE(interlaced).REASON,
              "interlaced PNG of 65535 x 65535 pixels too large (at most 32 MiB of pixels at one bit each)");
}

// FILE with a chunk of TYPE holding DATA put in behind its header chunk.
std::vector<uint8_t> WITH_CHUNK(std::vector<uint8_t> file, const char* type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> chunk(8);
    PUT32(chunk, 0, static_cast<uint32_t>(data.size()));
    std::copy(type, type + 4, chunk.begin() + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    chunk.resize(chunk.size() + 4);
    PUT32(chunk, chunk.size() - 4, CRC32(chunk.data() + 4, data.size() + 4));
    file.insert(file.begin() + 33, chunk.begin(), chunk.end());
    return file;
}

// A zlib stream in one block of fixed codes: the literal 'a' and COPIES
// copies of 258 bytes at distance 1, 13 bits each; no checksum, as it is
// never inflated to its end.
std::vector<uint8_t> ZLIB_OF_REPEATS(size_t copies) {
    std::vector<uint8_t> out = {0x78, 0x01};
    uint32_t pending = 0;
    int count = 0;
    const auto bits = [&](uint32_t value, int n) {  // least significant bit first
        pending |= value << count;
        for (count += n; count >= 8; count -= 8, pending >>= 8) out.push_back(static_cast<uint8_t>(pending));
    };
    const auto code = [&](uint32_t value, int n) {  // a Huffman code, its first bit first
        for (int i = n - 1; i >= 0; --i) bits(value >> i & 1, 1);
    };
    bits(0b011, 3);       // the last block, fixed codes
    code(0x30 + 'a', 8);  // literal 'a'
    for (size_t i = 0; i < copies; ++i) {
        code(0xC5, 8);  // length 258
        code(0, 5);     // distance 1
    }
    code(0, 7);  // end of block
    bits(0, 7);
    return out;
}

TEST(PngReader, DataBesideTheImageIsBounded) {
    const std::vector<uint8_t> drawing = READ_FIXTURE("pil_grey1.png");
    std::vector<uint8_t> text(size_t{1} << 20, 'a');
    std::copy_n("Comment", 8, text.begin());  // keyword, 0, text
    EXPECT_EQ(DECODE(WITH_CHUNK(drawing, "tEXt", text)).ROWS, DRAWING);
    text.resize(size_t{8} << 20, 'a');
    EXPECT_EQ(DECODE(WITH_CHUNK(drawing, "tEXt", text)).REASON,
              "PNG of more text or other data beside the image than is read (4 MiB)");
    // A chunk of no known kind is passed over, whatever its size.
    EXPECT_EQ(DECODE(WITH_CHUNK(drawing, "prVt", text)).ROWS, DRAWING);
    // Compressed text is inflated no further than the bound and passed
    // over: 100 KB that would make 16 MiB.
    std::vector<uint8_t> ztxt(text.begin(), text.begin() + 9);  // "Comment", 0, method 0
    ztxt[8] = 0;
    const std::vector<uint8_t> bomb = ZLIB_OF_REPEATS(65000);
    ztxt.insert(ztxt.end(), bomb.begin(), bomb.end());
    EXPECT_EQ(DECODE(WITH_CHUNK(drawing, "zTXt", ztxt)).ROWS, DRAWING);
}

TEST(PngReader, AFileWithAllItsPixelsIsReadAndDamagedImageDataIsNot) {
    const std::vector<uint8_t> drawing = READ_FIXTURE("pil_grey1.png");  // IHDR, IDAT, IEND
    const size_t iend = drawing.size() - 12;
    std::vector<uint8_t> trailing = drawing;
    trailing.insert(trailing.end(), {'m', 'o', 'r', 'e'});
    const std::vector<uint8_t> no_end(drawing.begin(), drawing.begin() + static_cast<std::ptrdiff_t>(iend));
    std::vector<uint8_t> text_cut = no_end;  // a tEXt behind the image data, cut in its text
    text_cut.insert(text_cut.end(), {0, 0, 0, 9, 't', 'E', 'X', 't', 'a', 0});
    std::vector<uint8_t> idat_crc = drawing;
    idat_crc[iend - 1] ^= 1;
    // im_palette4.png has a gAMA chunk right after its header.
    std::vector<uint8_t> gama_crc = READ_FIXTURE("im_palette4.png");
    ASSERT_EQ(std::string(gama_crc.begin() + 37, gama_crc.begin() + 41), "gAMA");
    gama_crc[41] ^= 1;
    const std::pair<std::vector<uint8_t>, const char*> cases[] = {
        {no_end, ""},
        {text_cut, ""},
        {trailing, ""},
        {gama_crc, ""},  // an ancillary chunk whose CRC fails is passed over
        {idat_crc, "damaged PNG data: IDAT: CRC error"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const auto& [file, reason] = cases[i];
        const DECODED d = DECODE(file);
        EXPECT_EQ(d.REASON, reason);
        if (*reason == 0) {
            EXPECT_EQ(d.ROWS, DRAWING);
        }
    }
}

TEST(PngReader, DamagedAndCutFilesGiveAReason) {
    for (const char* name : {"pil_rgb8.png", "im_palette4.png", "im_interlaced_rgba16.png"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file = READ_FIXTURE(name);
        // Cut anywhere before its last chunk: the image data or its chunk
        // ends early.
        for (size_t cut = 0; cut + 12 < file.size(); ++cut) {
            const DECODED d = DECODE(std::vector<uint8_t>(file.begin(), file.begin() + cut));
            EXPECT_NE(d.REASON, "") << "cut at " << cut;
        }
        // Any byte of the header's chunk changed: its CRC no longer holds
        // (a size grown too large is refused as such first).
        for (size_t at = 12; at < 33; ++at) {
            std::vector<uint8_t> bad = file;
            bad[at] ^= 0x10;
            const std::string reason = DECODE(bad).REASON;
            const bool size_high_byte = at == 16 || at == 17 || at == 20 || at == 21;
            EXPECT_EQ(reason.rfind(size_high_byte ? "PNG of " : "damaged PNG data: ", 0), 0u) << at << ": " << reason;
        }
    }
    std::vector<uint8_t> short_data = READ_FIXTURE("pil_grey8.png");
    // The image data changed, CRC and all: the deflate stream is broken.
    std::vector<uint8_t> zeros = short_data;
    const size_t idat = 33;  // Pillow writes IDAT right after IHDR
    ASSERT_EQ(std::string(zeros.begin() + idat + 4, zeros.begin() + idat + 8), "IDAT");
    const uint32_t length =
        uint32_t{zeros[idat]} << 24 | zeros[idat + 1] << 16 | zeros[idat + 2] << 8 | zeros[idat + 3];
    for (uint32_t i = 2; i < length; ++i) zeros[idat + 8 + i] = 0xFF;
    PUT32(zeros, idat + 8 + length, CRC32(zeros.data() + idat + 4, length + 4));
    EXPECT_EQ(DECODE(zeros).REASON.rfind("damaged PNG data: ", 0), 0u) << DECODE(zeros).REASON;
}

}  // namespace
