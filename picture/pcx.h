// The monochrome PCX subset: the 128-byte header with the values written and
// tested, the run-length code (one code taken from memory, and the decoder
// of the run's input built on it), and what a byte becomes when it is
// carried between a picture and a PCX image.
//
// Image data from offset 128, rows top down, each BPLIN bytes once decoded,
// leftmost pixel in the most significant bit.  Run-length code: a byte
// 0xC0..0xFF is a count (low 6 bits) for the byte behind it; any other byte
// stands once.
#pragma once

#include "../driver/run_io.h"
#include "../support/sk.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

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
inline constexpr uint8_t PCX_ENCOD = 1;  // run-length
inline constexpr uint8_t PCX_BITPX = 1;
inline constexpr uint8_t PCX_NPLANES = 1;
inline constexpr int16_t PCX_HRES = 720;
inline constexpr int16_t PCX_VRES = 348;

// The run-length code.
inline constexpr uint8_t PCX_COUNT_MARK = 0xC0;  // a byte from here on is a count
inline constexpr uint8_t PCX_COUNT_BITS = 0x3F;  // its count
inline constexpr uint16_t PCX_MOST_RUN = 63;     // the longest run a count byte gives

// A count byte: the byte behind it stands (BYTE & PCX_COUNT_BITS) times.
inline constexpr bool PCX_IS_COUNT(uint8_t byte) { return byte >= PCX_COUNT_MARK; }

// One code as it lies in memory.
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

void PACK_PCX_HEADER(const PCX_HEADER& h, uint8_t (&out)[PCX_HEADER_BYTES]);
void UNPACK_PCX_HEADER(const uint8_t (&in)[PCX_HEADER_BYTES], PCX_HEADER& h);

// RECT is (0,0)-(width,height); BYTEWID the picture's bytes per row.
void WRITE_PCX_HEADER(const SK_RECT* rect, uint16_t bytewid);
// Reads and tests the header; fills SIZE with width and height, returns BPLIN.
uint16_t CHECK_PCX_HEADER(SK_POINT* size);

// One run-length code of the run's input: returns its data byte, its count
// (0 to 63) into *PCOUNT.  Every code of every operation's decoder comes
// through here, hence inline; where the buffer holds both bytes a code can
// have, it is taken from the buffer in place.
inline uint8_t READ_PCX_BYTE(uint16_t* pcount) {
    if (const uint8_t* at = IPEEK(2)) {
        const PCX_CODE code = PCX_CODE_AT(at, 2);
        *pcount = code.COUNT;
        ISKIP(code.LENGTH);
        return code.BYTE;
    }
    // The buffer holds one byte or none: the code's bytes one at a time.
    uint8_t code[2] = {READ_BYTE(), 0};
    if (PCX_IS_COUNT(code[0])) code[1] = READ_BYTE();
    const PCX_CODE taken = PCX_CODE_AT(code, 2);
    *pcount = taken.COUNT;
    return taken.BYTE;
}

// The same code with count and byte the other way round: returns its count,
// the data byte into *PBYTE.
inline uint16_t READ_PCX(uint8_t* pbyte) {
    uint16_t count;
    *pbyte = READ_PCX_BYTE(&count);
    return count;
}

// A decoded run of up to eight bytes put down at AT as eight bytes at once,
// where the place has room for them: short runs are most runs, and the bytes
// past the run are overwritten by what follows it.  Each decoder tests the
// room in the terms it keeps its place in, which is what keeps it fast.
inline void PUT_EIGHT(uint8_t* at, uint8_t byte) {
    const uint64_t eight = uint64_t{0x0101010101010101u} * byte;
    std::memcpy(at, &eight, 8);
}

// What every byte becomes when carried between a picture and a PCX image,
// either way: REV of it XOR the low 8 bits of INVERT.
struct CARRIED_BYTES {
    uint8_t OF[256];
};

CARRIED_BYTES CARRIED_BYTES_FOR(uint16_t invert);
