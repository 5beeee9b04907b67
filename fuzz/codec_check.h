// What the image reader targets check besides the sanitizers: a reader that
// opens an image gives exactly its height of rows, each with no ink beyond
// the width, and fails with a reason; the rows written again (PNG and P4)
// read back as the same rows.
#pragma once

#include "codecs/bitmap.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

[[noreturn]] inline void FUZZ_FAIL(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "\n==fuzz== check failed: %s %s\n", what, detail.c_str());
    std::abort();
}

// Every row of the image through READER's open and read_row; false when it
// does not open.  Images of more than MAX_PIXELS are passed over: a few
// bytes of deflate data can stand for gigabytes of pixels.
template <typename READER, typename OPEN, typename READ_ROW>
bool FUZZ_READ_ROWS(std::span<const uint8_t> file, OPEN open, READ_ROW read_row, uint64_t max_pixels, uint32_t& width,
                    std::vector<std::vector<uint8_t>>& rows) {
    READER reader;
    if (!open(reader, file)) {
        if (reader.reason.empty()) FUZZ_FAIL("open failed without a reason");
        return false;
    }
    if (reader.width == 0 || reader.height == 0 || reader.width > codecs::MAX_IMAGE_SIDE ||
        reader.height > codecs::MAX_IMAGE_SIDE)
        FUZZ_FAIL("a size out of bounds opened");
    if (uint64_t{reader.width} * reader.height > max_pixels) return false;
    width = reader.width;
    std::vector<uint8_t> row(codecs::ink_row_bytes(width), 0xFF);
    for (uint32_t y = 0; y < reader.height; ++y) {
        if (!read_row(reader, row)) {
            if (reader.reason.empty()) FUZZ_FAIL("a row failed without a reason");
            return false;
        }
        if ((row.back() & ~codecs::last_byte_mask(width)) != 0) FUZZ_FAIL("ink beyond the width");
        rows.push_back(row);
    }
    if (read_row(reader, row)) FUZZ_FAIL("a row beyond the height");
    return true;
}

// The rows through WRITER and back through READER must be the rows.
template <typename WRITER, typename READER, typename START, typename WRITE_ROW, typename OPEN, typename READ_ROW>
void FUZZ_ROUND_TRIP(uint32_t width, const std::vector<std::vector<uint8_t>>& rows, START start, WRITE_ROW write_row,
                     OPEN open, READ_ROW read_row) {
    std::vector<uint8_t> out;
    WRITER writer;
    const auto sink = [&](std::span<const uint8_t> bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
        return true;
    };
    if (!start(writer, width, static_cast<uint32_t>(rows.size()), sink)) FUZZ_FAIL("writer refused", writer.reason);
    for (const auto& row : rows)
        if (!write_row(writer, row)) FUZZ_FAIL("writer failed", writer.reason);
    uint32_t again_width = 0;
    std::vector<std::vector<uint8_t>> again;
    if (!FUZZ_READ_ROWS<READER>(out, open, read_row, UINT64_MAX, again_width, again))
        FUZZ_FAIL("the written image does not read");
    if (again_width != width || again != rows) FUZZ_FAIL("the written image reads as other rows");
}
