// The monochrome PCX subset, as bytes: the 128-byte header and the test a
// header must pass to be read, the run-length code with its one row decoder
// and its one row encoder, and the bit reversal that carries a byte between
// a PCX row and a picture row.  Pure functions over bytes: the readers and
// writers of a run, and the look tools, sit on them.
//
// PCX file (numbers little-endian):
//   0   MANUF 10     1   HARD (version; 3 written)
//   2   ENCOD 1      3   BITPX 1 (bits per pixel in a plane)
//   4   RECT: four 16-bit signed corners x0 y0 x1 y1, inclusive
//   12  HRES, VRES (720, 348 written)
//   16  CLRMA, 48 bytes      64  VMODE      65  NPLANES 1
//   66  BPLIN, 16 bits: bytes per row of a plane
//   68  padding to 128
//   128 the rows, top down, each BPLIN bytes once decoded
//
// Pixel x of a row is bit 7 - (x mod 8) of byte x div 8: the leftmost pixel
// is the most significant bit, the other way round from a picture row.
//
//   byte 0: | x0 x1 x2 x3 x4 x5 x6 x7 |   byte 1: | x8 ... x15 |
//             bit 7              bit 0
//
// Run-length code: a byte 0xC0..0xFF is a count (its low 6 bits, 0 to 63)
// for the byte behind it; any other byte stands once.  A row is the codes
// until they give BPLIN bytes; the code that reaches it is taken whole, so
// a row may decode to more than BPLIN bytes.
#pragma once

#include "../support/sk_base.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

struct PCX_HEADER {
    uint8_t MANUF;  // maker mark
    uint8_t HARD;   // version
    uint8_t ENCOD;  // encoding
    uint8_t BITPX;  // bits per pixel in a plane
    SK_RECT RECT;   // inclusive corners
    int16_t HRES;
    int16_t VRES;
    uint8_t CLRMA[48];
    uint8_t VMODE;
    uint8_t NPLANES;
    int16_t BPLIN;  // bytes per row of a plane
    uint8_t PADDING[60];
};

inline constexpr uint16_t PCX_HEADER_BYTES = 128;

// The fields' values in the subset: MANUF, ENCOD, BITPX and NPLANES are
// written and tested, HARD and the resolutions only written.
inline constexpr uint8_t PCX_MANUF = 10;
inline constexpr uint8_t PCX_HARD = 3;   // the version that carries no palette
// The version that says the header holds a palette; netpbm and ImageMagick
// use the palette of a monochrome PCX whatever its version.
inline constexpr uint8_t PCX_PALETTE_HARD = 5;
inline constexpr uint8_t PCX_ENCOD = 1;  // run-length
inline constexpr uint8_t PCX_BITPX = 1;
inline constexpr uint8_t PCX_NPLANES = 1;
inline constexpr int16_t PCX_HRES = 720;
inline constexpr int16_t PCX_VRES = 348;

void PACK_PCX_HEADER(const PCX_HEADER& h, std::span<uint8_t, PCX_HEADER_BYTES> out);
void UNPACK_PCX_HEADER(std::span<const uint8_t, PCX_HEADER_BYTES> in, PCX_HEADER& h);

// The header this system writes for a picture of RECT (0,0)-(width,height)
// whose rows are BYTEWID bytes.
PCX_HEADER PCX_HEADER_FOR(const SK_RECT& rect, uint16_t bytewid);
// Width and height as the corners give them, in 16-bit arithmetic.
SK_POINT PCX_SIZE(const PCX_HEADER& h);
// The header test: one plane of one bit per pixel, run-length coded, and a
// size of no negative side.
bool PCX_HEADER_OK(const PCX_HEADER& h);

// ---- the run-length code ------------------------------------------------------

inline constexpr uint8_t PCX_COUNT_MARK = 0xC0;  // a byte from here on is a count
inline constexpr uint8_t PCX_COUNT_BITS = 0x3F;  // its count
inline constexpr uint16_t PCX_MOST_RUN = 63;     // the longest run a count byte gives

inline constexpr bool PCX_IS_COUNT(uint8_t byte) { return byte >= PCX_COUNT_MARK; }

// One code.
struct PCX_CODE {
    uint16_t COUNT;   // 0 to 63 behind a count byte; 1 for a byte that stands alone
    uint8_t BYTE;     // the data byte
    uint16_t LENGTH;  // bytes the code takes: 2 with a count byte, else 1; 0 when cut off
};

// The code at the front of the LEFT bytes at AT, LENGTH 0 when they do not
// hold it whole.  The code is taken without asking which kind it is first,
// which random pictures make unforeseeable; a byte behind a code of one byte
// is never read.
inline PCX_CODE PCX_CODE_AT(const uint8_t* at, size_t left) {
    // Only a last byte can begin a code that is cut off.
    if (left < 2 && (left == 0 || PCX_IS_COUNT(at[0]))) return {0, 0, 0};
    const uint16_t counted = PCX_IS_COUNT(at[0]) ? 1 : 0;
    return {counted ? static_cast<uint16_t>(at[0] & PCX_COUNT_BITS) : uint16_t{1}, at[counted],
            static_cast<uint16_t>(1 + counted)};
}

// A decoded run of up to eight bytes put down at AT as eight bytes at once,
// where the place has room for them: short runs are most runs, and the bytes
// past the run are overwritten by what follows it.
inline void PUT_EIGHT(uint8_t* at, uint8_t byte) {
    const uint64_t eight = uint64_t{0x0101010101010101u} * byte;
    std::memcpy(at, &eight, 8);
}

// PCX_DECODE_ROW's result when the codes ran out within the row.
inline constexpr uint32_t PCX_ROW_CUT = UINT32_MAX;

// Decodes one row of BPLIN bytes from the codes that NEXT() hands out, one
// PCX_CODE a call (LENGTH 0: there are no more).  The first ROW.size()
// decoded bytes go into ROW, each code's byte as MAP(byte) makes it; ROW's
// bytes past what the codes give are left as they were.  ROOM (at least
// ROW.size()) is how many bytes from ROW.data() may be written: a short run
// is put down as eight bytes at once where they fit, and what it puts past
// the run is the caller's to overwrite.  Returns the bytes the codes gave,
// BPLIN or up to 62 more, or PCX_ROW_CUT.  Every row of every reader comes
// through here, hence inline.
template <typename NEXT, typename MAP>
inline uint32_t PCX_DECODE_ROW(NEXT&& next, uint32_t bplin, std::span<uint8_t> row, size_t room, MAP&& map) {
    uint8_t* const at = row.data();
    const size_t keep = row.size();
    uint32_t decoded = 0;
    while (decoded < bplin) {
        const PCX_CODE code = next();
        if (code.LENGTH == 0) return PCX_ROW_CUT;
        const uint8_t byte = map(code.BYTE);
        if (code.COUNT <= 8 && decoded + 8 <= room) PUT_EIGHT(at + decoded, byte);
        else if (decoded < keep) std::memset(at + decoded, byte, std::min<size_t>(code.COUNT, keep - decoded));
        decoded += code.COUNT;
    }
    return decoded;
}

// The longest encoding of a row of N bytes: every byte behind a count.
inline constexpr uint32_t PCX_ROW_MAX(uint32_t n) { return 2 * n; }

// Run-length encodes ROW by itself into OUT (room for PCX_ROW_MAX bytes), in
// runs of at most PCX_MOST_RUN equal bytes, each written as MAP makes it (a
// one-to-one map: runs are found in ROW's own bytes).  A byte that could be
// taken for a count byte always goes behind one, also when it stands once.
// Returns the encoded length.
template <typename MAP>
inline uint32_t PCX_ENCODE_ROW(std::span<const uint8_t> row, uint8_t* out, MAP&& map) {
    const uint8_t* in = row.data();
    const size_t n = row.size();
    uint32_t used = 0;
    size_t p = 0;
    while (p < n) {
        const uint8_t byte = in[p++];
        uint16_t count = 1;
        while (p < n && in[p] == byte && count < PCX_MOST_RUN) {
            ++count;
            ++p;
        }
        // The count byte is always put down and, for a byte that stands
        // alone, overwritten by it: random pictures make the choice
        // unforeseeable.
        const uint8_t code = map(byte);
        const uint32_t counted = count > 1 || PCX_IS_COUNT(code) ? 1 : 0;
        out[used] = static_cast<uint8_t>(PCX_COUNT_MARK + count);
        out[used + counted] = code;
        used += 1 + counted;
    }
    return used;
}

// ---- REV: the byte with its bit order reversed --------------------------------

// A mask running from 128 down to 1 and a value from 1 up to 128: each mask
// bit set in BYTE adds its value.
constexpr uint8_t REVERSED_BITS(unsigned byte) {
    unsigned result = 0;
    unsigned value = 1;
    for (unsigned mask = 128; mask != 0; mask >>= 1, value <<= 1)
        if (byte & mask) result += value;
    return static_cast<uint8_t>(result);
}

struct REV_TABLE {
    uint8_t ENTRY[256];
};

constexpr REV_TABLE MAKE_REV_TABLE() {
    REV_TABLE table{};
    for (unsigned i = 0; i < 256; ++i) table.ENTRY[i] = REVERSED_BITS(i);
    return table;
}

// Every byte of the conversions goes through REV: the table spares the loop.
inline constexpr REV_TABLE REV_OF = MAKE_REV_TABLE();
static_assert(REV_OF.ENTRY[0x01] == 0x80 && REV_OF.ENTRY[0xC0] == 0x03 && REV_OF.ENTRY[0x12] == 0x48);

inline uint8_t REV(uint8_t byte) { return REV_OF.ENTRY[byte]; }

// What every byte becomes when carried between a picture row and a PCX row,
// either way: REV of it XOR the low 8 bits of INVERT.
struct CARRIED_BYTES {
    uint8_t OF[256];
};

CARRIED_BYTES CARRIED_BYTES_FOR(uint16_t invert);
