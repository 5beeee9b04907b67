// The picture file: its records' exact bytes, the tests a picture must pass,
// the row length rule and the CRC-16 of the stored data.
#include "zvpic.h"

#include "../driver/run_io.h"

#include <cstring>

PIC_HEAD PIC_HEADER = {{{'P', 'I', 'C'}, 0xDC, '0', '0'}, 0, {0, {0, 0}, 0, 0}};

void PACK_FSIG(const SK_FSIG& sig, uint8_t (&out)[FSIG_BYTES]) {
    std::memcpy(out, sig.APP_ID, 3);
    out[3] = sig.CHK_SUM;
    out[4] = sig.FILE_VN;
    out[5] = sig.APP_VN;
}

void UNPACK_FSIG(const uint8_t (&in)[FSIG_BYTES], SK_FSIG& sig) {
    std::memcpy(sig.APP_ID, in, 3);
    sig.CHK_SUM = in[3];
    sig.FILE_VN = in[4];
    sig.APP_VN = in[5];
}

void PACK_ZV_PIC_HEADER(const ZV_PIC_HEADER& h, uint8_t (&out)[ZV_PIC_HEADER_BYTES]) {
    PUT16(out + 0, h.CHECKSUM);
    PUT16(out + 2, static_cast<uint16_t>(h.SIZE.X));
    PUT16(out + 4, static_cast<uint16_t>(h.SIZE.Y));
    PUT16(out + 6, h.BYTE_SIZE);
    PUT32(out + 8, h.OFFSET);
}

void UNPACK_ZV_PIC_HEADER(const uint8_t (&in)[ZV_PIC_HEADER_BYTES], ZV_PIC_HEADER& h) {
    h.CHECKSUM = GET16(in + 0);
    h.SIZE.X = static_cast<int16_t>(GET16(in + 2));
    h.SIZE.Y = static_cast<int16_t>(GET16(in + 4));
    h.BYTE_SIZE = GET16(in + 6);
    h.OFFSET = GET32(in + 8);
}

void PACK_PIC_HEAD(const PIC_HEAD& h, uint8_t (&out)[PIC_HEAD_BYTES]) {
    uint8_t sig[FSIG_BYTES];
    uint8_t desc[ZV_PIC_HEADER_BYTES];
    PACK_FSIG(h.SIG, sig);
    PACK_ZV_PIC_HEADER(h.ZVPIC, desc);
    std::memcpy(out, sig, FSIG_BYTES);
    PUT16(out + 6, h.COUNT);
    std::memcpy(out + 8, desc, ZV_PIC_HEADER_BYTES);
}

// ---- the tests a picture must pass

bool ZV_SIGNATURE_OK(const uint8_t (&bytes)[FSIG_BYTES]) {
    uint8_t expected[FSIG_BYTES];
    PACK_FSIG(PIC_HEADER.SIG, expected);
    return std::memcmp(bytes, expected, 4) == 0;
}

void CHECK_ZV_HEADER(SK_FSIG* fsig) {
    uint8_t bytes[FSIG_BYTES];
    IREAD(bytes, FSIG_BYTES);
    UNPACK_FSIG(bytes, *fsig);
    if (!ZV_SIGNATURE_OK(bytes)) NOT_A_PICTURE();
}

void READ_ZV_DESCRIPTOR(ZV_PIC_HEADER* zvpic) {
    uint8_t bytes[ZV_PIC_HEADER_BYTES];
    IREAD(bytes, ZV_PIC_HEADER_BYTES);
    UNPACK_ZV_PIC_HEADER(bytes, *zvpic);
}

void NOT_A_PICTURE() { ERROR("Error, file is not a valid .PIC file ", -1); }

void CHECK_ZV_SIZE(const ZV_PIC_HEADER* zvpic) {
    if (zvpic->SIZE.X < 0 || zvpic->SIZE.Y < 0) NOT_A_PICTURE();
}

uint16_t ZV_DATA_SIZE(uint32_t total) {
    if (total > ZV_MOST_DATA) ERROR("Picture too large to convert to .pic file", -1);
    return static_cast<uint16_t>(total);
}

// ---- rows and checksum

uint16_t ZV_BYTEWID(int16_t width) {
    // Counted in 32 bits: (32767 + 15) would overflow a 16-bit sum.
    if (width <= 0) return 0;
    return static_cast<uint16_t>(2 * ((static_cast<int32_t>(width) + 15) / 16));
}

// ---- CRC-16: polynomial 0x1021, most significant bit first, no reflection,
// no final step.  Entry i is the CRC of the single byte i.

namespace {
constexpr uint16_t CRC_OF_BYTE(unsigned i) {
    unsigned value = i << 8;
    for (int bit = 0; bit < 8; ++bit) value = (value & 0x8000) ? ((value << 1) ^ 0x1021) : (value << 1);
    return static_cast<uint16_t>(value);
}

struct CRC_TABLE {
    uint16_t ENTRY[256];
};

constexpr CRC_TABLE MAKE_CRC_TABLE() {
    CRC_TABLE table{};
    for (unsigned i = 0; i < 256; ++i) table.ENTRY[i] = CRC_OF_BYTE(i);
    return table;
}

constexpr CRC_TABLE CRC_ENTRIES = MAKE_CRC_TABLE();
static_assert(CRC_ENTRIES.ENTRY[1] == 0x1021 && CRC_ENTRIES.ENTRY[255] == 0x1EF0);
}  // namespace

const uint16_t SK_CRCTAB[256] = {
#define CRC_ROW(i) CRC_ENTRIES.ENTRY[i], CRC_ENTRIES.ENTRY[i + 1], CRC_ENTRIES.ENTRY[i + 2], CRC_ENTRIES.ENTRY[i + 3]
#define CRC_ROW16(i) CRC_ROW(i), CRC_ROW(i + 4), CRC_ROW(i + 8), CRC_ROW(i + 12)
    CRC_ROW16(0),   CRC_ROW16(16),  CRC_ROW16(32),  CRC_ROW16(48),  CRC_ROW16(64),  CRC_ROW16(80),
    CRC_ROW16(96),  CRC_ROW16(112), CRC_ROW16(128), CRC_ROW16(144), CRC_ROW16(160), CRC_ROW16(176),
    CRC_ROW16(192), CRC_ROW16(208), CRC_ROW16(224), CRC_ROW16(240),
#undef CRC_ROW16
#undef CRC_ROW
};

namespace {
// Eight bytes at a time.  The table is linear (the entry of a XOR b is the
// XOR of the entries), so the CRC after eight bytes is the XOR of one entry
// per byte: SLICE k holds the CRC of a byte followed by k zero bytes, and the
// value's two bytes join the first two.  Only those two entries wait for the
// value before them.
struct CRC_SLICE_TABLE {
    uint16_t SLICE[8][256];
};

constexpr CRC_SLICE_TABLE MAKE_CRC_SLICES() {
    CRC_SLICE_TABLE table{};
    for (unsigned i = 0; i < 256; ++i) table.SLICE[0][i] = CRC_ENTRIES.ENTRY[i];
    for (unsigned k = 1; k < 8; ++k)
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t t = table.SLICE[k - 1][i];
            table.SLICE[k][i] = static_cast<uint16_t>((t << 8) ^ CRC_ENTRIES.ENTRY[t >> 8]);
        }
    return table;
}

constexpr CRC_SLICE_TABLE CRC_SLICES = MAKE_CRC_SLICES();
}  // namespace

void SK_CRC(uint16_t* crc, const void* buf, uint16_t len) {
    // The caller sets the value to 0 first; later calls continue the same CRC.
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    const auto& t = CRC_SLICES.SLICE;
    unsigned value = *crc;
    uint32_t i = 0;
    for (; i + 8 <= len; i += 8)
        value = t[7][(value >> 8) ^ p[i]] ^ t[6][(value & 0xFF) ^ p[i + 1]] ^ t[5][p[i + 2]] ^ t[4][p[i + 3]] ^
                t[3][p[i + 4]] ^ t[2][p[i + 5]] ^ t[1][p[i + 6]] ^ t[0][p[i + 7]];
    for (; i < len; ++i) value = SK_CRCTAB[(value >> 8) ^ p[i]] ^ ((value << 8) & 0xFFFF);
    *crc = static_cast<uint16_t>(value);
}
