// The link format: what the linker adds to the picture file, the offsets
// of a linked file's descriptors and the C header beside it.  Pure functions
// over bytes and text: the linker and the look tools sit on them.
//
// A linked picture file is a picture file (zvpic.h) of COUNT descriptors
// with the data of every bitmap behind all of them, in list order and
// without gaps: descriptor k's OFFSET counts from its own end, so
//   OFFSET(0)     = 12 * (COUNT - 1)
//   OFFSET(k + 1) = OFFSET(k) + BYTE_SIZE(k) - 12      (modulo 2^32)
//
// The C header is named after the output with the extension ".ph".  Its
// lines, each ended by CR LF where the linker writes them:
//   /* $CONVERT$ */
//   #define HEAD_NAME   0            three lines per picture, in list order:
//   #define HEAD_NAME_WIDTH  16      its index, width and height
//   #define HEAD_NAME_HEIGHT   8
//   /* $END_CONVERT$ */
// HEAD is the output's name and NAME the picture's, without directory or
// extension, folded to upper case; each number follows one blank,
// right-aligned in three places, and a longer number widens its field.
#pragma once

#include "zvpic.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* LINK_HEADER_EXT = ".ph";
inline constexpr std::string_view LINK_HEADER_OPEN = "/* $CONVERT$ */";
inline constexpr std::string_view LINK_HEADER_CLOSE = "/* $END_CONVERT$ */";
// What follows NAME in a picture's three lines.
inline constexpr std::string_view LINK_INDEX_EXTRA = "";
inline constexpr std::string_view LINK_WIDTH_EXTRA = "_WIDTH";
inline constexpr std::string_view LINK_HEIGHT_EXTRA = "_HEIGHT";

inline uint32_t LINK_FIRST_OFFSET(uint32_t count) { return ZV_PIC_HEADER_BYTES * (count - 1u); }
inline uint32_t LINK_NEXT_OFFSET(uint32_t offset, uint16_t byte_size) {
    return offset + byte_size - ZV_PIC_HEADER_BYTES;
}

// The most a number of a header line takes: a sign and 19 digits.
inline constexpr size_t LINK_MOST_DIGITS = 20;

// "#define HEAD_NAME<EXTRA> N" into OUT, cut where OUT ends; returns its
// length.
size_t LINK_DEFINE(std::span<char> out, std::string_view head, std::string_view name, std::string_view extra,
                   int64_t n);

// A name as the header's constants take it: folded to upper case.
std::string LINK_FOLD(std::string_view name);

// One picture's three lines.
struct LINK_ROW {
    std::string NAME;  // the picture's name, folded
    int16_t WIDTH;
    int16_t HEIGHT;
};

// The whole header the linker writes for an output named HEAD (folded).
std::string LINK_HEADER_TEXT(std::string_view head, const std::vector<LINK_ROW>& rows);

// The picture names of a header in the linker's form for COUNT pictures of
// an output named HEAD; none unless every index is named, in order.  Lines
// end in CR LF or in LF alone; a last line may have no end.
std::optional<std::vector<std::string>> LINK_HEADER_NAMES(std::string_view text, std::string_view head, uint32_t count);
