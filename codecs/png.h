// PNG images in and out, through libpng: the only file that knows it.
// The reader takes any colour type and depth; the writer makes one bit per
// pixel, grey scale, ink black.
#pragma once

#include "codecs/bitmap.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace codecs {

// Whether the file begins with the PNG signature.
bool is_png(std::span<const uint8_t> file);

struct png_decoder;
struct png_decoder_free {
    void operator()(png_decoder* decoder) const;
};

// One PNG being read.  The file's bytes must outlive it.
struct png_reader {
    std::unique_ptr<png_decoder, png_decoder_free> decoder;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t next_row = 0;
    std::string reason;  // why the last call failed
};

// Reads the header (and, for an interlaced image, the whole image); false,
// with the reason, when the file is not a PNG that can be read.
bool png_open(png_reader& reader, std::span<const uint8_t> file);

// The next row, top to bottom, as ink bits into row (at least
// ink_row_bytes(width) bytes).  A pixel is ink when it is darker than half
// its full scale, 2 * (299 R + 587 G + 114 B) < 1000 * MAX, and not
// transparent, 2 * A >= MAX; gamma and colour chunks are not applied.
// False, with the reason, when the data is damaged or every row is read.
bool png_read_row(png_reader& reader, std::span<uint8_t> row);

struct png_encoder;
struct png_encoder_free {
    void operator()(png_encoder* encoder) const;
};

// One PNG being written: one bit per pixel, grey scale, ink black (0),
// paper white (1); the same rows always give the same bytes.
struct png_writer {
    std::unique_ptr<png_encoder, png_encoder_free> encoder;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t next_row = 0;
    std::string reason;
};

// Writes the header through sink.  width and height are 1 to MAX_IMAGE_SIDE.
bool png_write_start(png_writer& writer, uint32_t width, uint32_t height, byte_sink sink);

// Writes the next row of ink bits (ink_row_bytes(width) bytes); the image
// is complete, its last chunk written, with the last row.
bool png_write_row(png_writer& writer, std::span<const uint8_t> row);

}  // namespace codecs
