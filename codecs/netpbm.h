// netpbm's images in and out: PBM (P1, P4), PGM (P2, P5) and PPM (P3, P6)
// read, raw PBM (P4) written.  One image a file; what follows it is ignored.
#pragma once

#include "codecs/bitmap.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace codecs {

// Whether the file begins as a netpbm image does: P1 to P6, then white
// space or a comment.
bool is_netpbm(std::span<const uint8_t> file);

// One netpbm image being read.  The file's bytes must outlive it.
struct netpbm_reader {
    std::span<const uint8_t> file;
    size_t at = 0;  // the next byte of the raster
    char kind = 0;  // '1' to '6', as in the magic number
    uint32_t maxval = 1;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t next_row = 0;
    std::string reason;  // why the last call failed
};

// Reads the header; false, with the reason, when the file is not a netpbm
// image that can be read (sizes 1 to MAX_IMAGE_SIDE, maxval 1 to 65535).
bool netpbm_open(netpbm_reader& reader, std::span<const uint8_t> file);

// The next row, top to bottom, as ink bits into row (at least
// ink_row_bytes(width) bytes).  PBM: a 1 is ink; PGM and PPM: a pixel
// darker than half of maxval, 2 * V < maxval, or for colour
// 2 * (299 R + 587 G + 114 B) < 1000 * maxval.  False, with the reason,
// when the data is damaged or ends early, or every row is read.
bool netpbm_read_row(netpbm_reader& reader, std::span<uint8_t> row);

// A raw PBM (P4) being written: ink 1.
struct pbm_writer {
    byte_sink sink;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t next_row = 0;
    std::vector<uint8_t> row;
    std::string reason;
};

// Writes the header through sink.  width and height are 1 to MAX_IMAGE_SIDE.
bool pbm_write_start(pbm_writer& writer, uint32_t width, uint32_t height, byte_sink sink);

// Writes the next row of ink bits (ink_row_bytes(width) bytes).
bool pbm_write_row(pbm_writer& writer, std::span<const uint8_t> row);

}  // namespace codecs
