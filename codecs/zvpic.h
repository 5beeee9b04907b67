// The picture file, as bytes: its records and their exact bytes, the
// signature test, the row length, the CRC-16 of the stored data, and the
// rows of plain and compressed storage both ways.  Pure functions over
// bytes: the readers and writers of a run, and the look tools, sit on them.
//
// Picture file (numbers little-endian):
//   0   signature, 6 bytes: "PIC", 0xDC, two version bytes ("0" "0" written)
//   6   COUNT, 16 bits: the number of bitmaps
//   8   COUNT descriptors of 12 bytes each:
//         +0 CHECKSUM   CRC-16 of the bitmap's stored data
//         +2 width      16 bits, signed
//         +4 height     16 bits, signed
//         +6 BYTE_SIZE  bytes of stored data
//         +8 OFFSET     32 bits: from the end of this descriptor to the data
//   ..  the bitmaps' stored data
//
// A row takes whole 16-bit words: BYTEWID = 2 * ceil(width / 16) bytes, rows
// top down.  Pixel x of a row is bit (x mod 8) of byte x div 8: the leftmost
// pixel is bit 0 of the row's first byte.  A set bit is ink.
//
//   byte 0: | x7 x6 x5 x4 x3 x2 x1 x0 |   byte 1: | x15 ... x8 |
//             bit 7              bit 0
//
// Plain storage: the rows as they stand, BYTEWID * height bytes.
// Compressed storage (".pix"): each row of words encoded by itself, a
// non-zero word as itself, a run of k zero words as the word 0 then k; a run
// never reaches into the next row.
#pragma once

#include "../support/sk_base.h"
#include "le.h"

#include <cstdint>
#include <span>

struct SK_FSIG {
    uint8_t APP_ID[3];
    uint8_t CHK_SUM;
    uint8_t FILE_VN;
    uint8_t APP_VN;
};

struct ZV_PIC_HEADER {
    uint16_t CHECKSUM;   // CRC-16 of the stored data
    SK_POINT SIZE;       // width, height in pixels
    uint16_t BYTE_SIZE;  // bytes of stored data
    uint32_t OFFSET;     // from the end of this descriptor to the data
};

struct PIC_HEAD {
    SK_FSIG SIG;
    uint16_t COUNT;
    ZV_PIC_HEADER ZVPIC;
};

inline constexpr uint16_t FSIG_BYTES = 6;
inline constexpr uint16_t ZV_PIC_HEADER_BYTES = 12;
inline constexpr uint16_t PIC_HEAD_BYTES = 20;
// The signature and COUNT: where the first descriptor begins.
inline constexpr uint16_t ZV_COUNT_END = FSIG_BYTES + 2;

// The header every picture file this system writes begins with: signature
// "PIC" 0xDC "0" "0"; COUNT and the descriptor are each writer's own.
inline constexpr PIC_HEAD PIC_HEADER = {{{'P', 'I', 'C'}, 0xDC, '0', '0'}, 0, {0, {0, 0}, 0, 0}};

void PACK_FSIG(const SK_FSIG& sig, std::span<uint8_t, FSIG_BYTES> out);
void UNPACK_FSIG(std::span<const uint8_t, FSIG_BYTES> in, SK_FSIG& sig);
void PACK_ZV_PIC_HEADER(const ZV_PIC_HEADER& h, std::span<uint8_t, ZV_PIC_HEADER_BYTES> out);
void UNPACK_ZV_PIC_HEADER(std::span<const uint8_t, ZV_PIC_HEADER_BYTES> in, ZV_PIC_HEADER& h);
void PACK_PIC_HEAD(const PIC_HEAD& h, std::span<uint8_t, PIC_HEAD_BYTES> out);

// The signature test: "PIC" and its sum byte as in PIC_HEADER; the version
// bytes may be anything.
bool ZV_SIGNATURE_OK(std::span<const uint8_t, FSIG_BYTES> bytes);

// Bytes per picture row: the width rounded up to whole 16-bit words,
// 2 * ceil(w / 16), without 16-bit overflow (32,767 gives 4,096).  Widths
// below 0 give 0; the readers refuse them before they get here.
uint16_t ZV_BYTEWID(int16_t width);
// The widest row there is, that of width 32,767.
inline constexpr uint16_t ZV_MOST_BYTEWID = 4096;
// The bytes plain storage of that size takes.
inline int64_t ZV_PLAIN_BYTES(const ZV_PIC_HEADER& h) { return static_cast<int64_t>(ZV_BYTEWID(h.SIZE.X)) * h.SIZE.Y; }

// BYTE_SIZE is a 16-bit count: more stored data than this cannot be recorded.
inline constexpr uint32_t ZV_MOST_DATA = 65535;

// CRC-16/XMODEM by table (poly 0x1021, initial value set by the caller).
extern const uint16_t SK_CRCTAB[256];
void SK_CRC(uint16_t* crc, const void* buf, uint16_t len);

// ---- compressed storage -----------------------------------------------------

// Encodes one row of ROW.size() bytes (even) into OUT, which has room for
// ZV_PIX_ROW_MAX of them; returns the encoded length in bytes.  An encoded
// row takes at most n + ceil(n/2) words.
uint16_t ZV_PIX_ENCODE_ROW(std::span<const uint8_t> row, uint8_t* out);
inline uint32_t ZV_PIX_ROW_MAX(uint16_t bytewid) {
    uint32_t n = bytewid / 2u;
    return 2u * (n + (n + 1) / 2);
}

// The encoded data not decoded yet: LEFT bytes from DATA (of a BYTE_SIZE).
struct ZV_PIX_SOURCE {
    const uint8_t* DATA;
    uint16_t LEFT;
};
// Decodes one row of ROW.size() bytes (even) into ROW.  False when the data
// holds no well-formed row: a run of 0 words, a run past the row's end, or
// the data ending within the row.
bool ZV_PIX_DECODE_ROW(ZV_PIX_SOURCE& source, std::span<uint8_t> row);
// The same row passed over, in time by its codes, not its pixels: whether
// the data holds a well-formed row of BYTEWID bytes.
bool ZV_PIX_PASS_ROW(ZV_PIX_SOURCE& source, uint16_t bytewid);
