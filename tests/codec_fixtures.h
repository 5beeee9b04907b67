// What the image codec tests share: the drawing that every image under
// tests/fixtures/codecs holds (made again by make-fixtures.sh there), and
// images as text, one string a row of '#' for ink and '.' for paper.
#pragma once

#include "codecs/bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef PICVERT_SOURCE_DIR
#define PICVERT_SOURCE_DIR "."
#endif

inline const std::string CODEC_FIXTURES = std::string(PICVERT_SOURCE_DIR) + "/tests/fixtures/codecs/";

// 13 x 7: not a multiple of 8, ink in the first and the last column.
inline const std::vector<std::string> DRAWING = {
    "#...........#",  //
    ".###.....###.",  //
    ".#..#...#..#.",  //
    ".###....#....",  //
    ".#......#..#.",  //
    ".#...#...###.",  //
    "#....#......#",
};

inline std::vector<uint8_t> READ_FIXTURE(const std::string& name) {
    std::ifstream in(CODEC_FIXTURES + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing fixture " << name;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A row of ink bits as text; a set bit beyond the width shows as '!'.
inline std::string ROW_TEXT(const std::vector<uint8_t>& row, uint32_t width) {
    std::string text;
    for (uint32_t x = 0; x < row.size() * 8; ++x) {
        const bool ink = row[x / 8] & (0x80 >> (x % 8));
        if (x < width) {
            text += ink ? '#' : '.';
        } else if (ink) {
            text += '!';
        }
    }
    return text;
}

inline std::vector<uint8_t> ROW_BITS(const std::string& text) {
    std::vector<uint8_t> row(codecs::ink_row_bytes(static_cast<uint32_t>(text.size())), 0);
    for (size_t x = 0; x < text.size(); ++x)
        if (text[x] == '#') row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return row;
}

// Every row of an image as text, or the reason it could not be read, through
// a codec's open and read_row.
struct DECODED {
    std::vector<std::string> ROWS;
    std::string REASON;
};

template <typename READER, typename OPEN, typename READ_ROW>
DECODED DECODE_WITH(const std::vector<uint8_t>& file, OPEN open, READ_ROW read_row) {
    DECODED out;
    READER reader;
    if (!open(reader, file)) {
        out.REASON = reader.reason;
        return out;
    }
    std::vector<uint8_t> row(codecs::ink_row_bytes(reader.width), 0xFF);  // a reader must clear what it does not set
    for (uint32_t y = 0; y < reader.height; ++y) {
        if (!read_row(reader, row)) {
            out.REASON = reader.reason;
            return out;
        }
        out.ROWS.push_back(ROW_TEXT(row, reader.width));
    }
    if (read_row(reader, row)) out.REASON = "a row beyond the height";
    return out;
}

// The bytes a codec's writer makes of an image given as text.
template <typename WRITER, typename START, typename WRITE_ROW>
std::vector<uint8_t> ENCODE_WITH(const std::vector<std::string>& rows, START start, WRITE_ROW write_row) {
    std::vector<uint8_t> out;
    WRITER writer;
    const auto sink = [&](std::span<const uint8_t> bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
        return true;
    };
    EXPECT_TRUE(start(writer, static_cast<uint32_t>(rows[0].size()), static_cast<uint32_t>(rows.size()), sink))
        << writer.reason;
    for (const std::string& row : rows) EXPECT_TRUE(write_row(writer, ROW_BITS(row))) << writer.reason;
    return out;
}
