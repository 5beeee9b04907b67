// The picture file: records, the row length, the checksum, the signature
// test and compressed storage.
//
// Picture file (little-endian):
//   0   SK_FSIG signature, 6 bytes ("PIC", 0xDC, two version bytes)
//   6   COUNT, 16-bit: the number of bitmaps
//   8   COUNT descriptors of 12 bytes (ZV_PIC_HEADER)
//   ..  the bitmaps' stored data, in descriptor order
// The records below are the decoded forms; PACK_ and UNPACK_ move them to
// and from their exact bytes, so nothing depends on the host's layout.
#pragma once

#include "../support/sk.h"

#include <cstdint>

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

// The run-wide header: signature "PIC" 0xDC "0" "0", COUNT 0, zero descriptor.
extern PIC_HEAD PIC_HEADER;

// Little-endian field access.
inline uint16_t GET16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GET32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void PUT16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PUT32(uint8_t* p, uint32_t v) {
    PUT16(p, static_cast<uint16_t>(v));
    PUT16(p + 2, static_cast<uint16_t>(v >> 16));
}

void PACK_FSIG(const SK_FSIG& sig, uint8_t (&out)[FSIG_BYTES]);
void UNPACK_FSIG(const uint8_t (&in)[FSIG_BYTES], SK_FSIG& sig);
void PACK_ZV_PIC_HEADER(const ZV_PIC_HEADER& h, uint8_t (&out)[ZV_PIC_HEADER_BYTES]);
void UNPACK_ZV_PIC_HEADER(const uint8_t (&in)[ZV_PIC_HEADER_BYTES], ZV_PIC_HEADER& h);
void PACK_PIC_HEAD(const PIC_HEAD& h, uint8_t (&out)[PIC_HEAD_BYTES]);

// Bytes per picture row: the width rounded up to whole 16-bit words,
// 2 * ceil(w / 16), without 16-bit overflow (32,767 gives 4,096).  Widths
// below 0 give 0; the readers refuse them before they get here.
uint16_t ZV_BYTEWID(int16_t width);

// CRC-16/XMODEM by table (poly 0x1021, initial value set by the caller).
extern const uint16_t SK_CRCTAB[256];
void SK_CRC(uint16_t* crc, const void* buf, uint16_t len);

// The signature test: "PIC" and its sum byte as in PIC_HEADER; the version
// bytes may be anything.
bool ZV_SIGNATURE_OK(const uint8_t (&bytes)[FSIG_BYTES]);
// Reads and tests the 6-byte signature.
void CHECK_ZV_HEADER(SK_FSIG* fsig);
// Reads the 12-byte descriptor that follows COUNT.
void READ_ZV_DESCRIPTOR(ZV_PIC_HEADER* zvpic);
// "Error, file is not a valid .PIC file " (-1).
[[noreturn]] void NOT_A_PICTURE();
// A picture whose width or height is below 0 is no picture.
void CHECK_ZV_SIZE(const ZV_PIC_HEADER* zvpic);

// BYTE_SIZE is a 16-bit count: the BYTE_SIZE of TOTAL bytes of data, or
// "Picture too large to convert to .pic file" (-1) when it cannot record them.
inline constexpr uint32_t ZV_MOST_DATA = 65535;
uint16_t ZV_DATA_SIZE(uint32_t total);

// ---- compressed storage (".pix") ------------------------------------------
//
// Each row of n words is encoded by itself: a non-zero word as itself, a run
// of k zero words as 0 then k.  An encoded row takes at most n + ceil(n/2)
// words.

// Encodes one row of BYTEWID bytes (even) into OUT; returns its length in bytes.
uint16_t ZV_PIX_ENCODE_ROW(const uint8_t* row, uint16_t bytewid, uint8_t* out);
inline uint32_t ZV_PIX_ROW_MAX(uint16_t bytewid) {
    uint32_t n = bytewid / 2u;
    return 2u * (n + (n + 1) / 2);
}

// A block of SIZE bytes from the heap; "Out of alloc space" (-10) when
// there is none.
uint8_t* TAKE_BLOCK(uint32_t size);
// The BYTE_SIZE bytes of stored data behind the descriptor, read in blocks
// of 512 bytes.  A file that ends before them is a short file: IREAD's
// past-end failure, whatever the data would decode to.
uint8_t* READ_STORED_DATA(uint16_t byte_size);

// Decoding.  The encoded data is in memory at DATA; LEFT counts the encoded
// bytes of the bitmap (its BYTE_SIZE) not used yet.
struct ZV_PIX_SOURCE {
    const uint8_t* DATA;
    uint16_t LEFT;
};
// Decodes one row of BYTEWID bytes (even) into ROW.  False when the data
// holds no well-formed row: a run of 0 words, a run past the row's end, or
// the data ending within the row.
bool ZV_PIX_DECODE_ROW(ZV_PIX_SOURCE* source, uint8_t* row, uint16_t bytewid);
// The readers' forms: they end the run with "Error, invalid compressed
// picture data" (-1) where the data does not hold the rows, or when bytes
// are left over after the last row.
void ZV_PIX_READ_ROW(ZV_PIX_SOURCE* source, uint8_t* row, uint16_t bytewid);
void ZV_PIX_READ_END(const ZV_PIX_SOURCE* source);

// The storage mode (-M) of compressed storage.
inline constexpr uint16_t PIC_MODE_PIX = 2;
// True when the specification's extension is ".PIX".
bool ZV_PIX_NAMED(const char* spec);
// The storage form of this run's picture input (-W, invert-only) and output
// (-P): compressed with -M2 or a ".PIX" name.
bool ZV_PIX_INPUT();
bool ZV_PIX_OUTPUT();
