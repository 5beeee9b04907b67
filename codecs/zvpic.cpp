// The picture file's bytes: its records packed and unpacked, the signature
// test, the row length, the CRC-16 and the rows of compressed storage.
#include "zvpic.h"

#include <cstring>

void PACK_FSIG(const SK_FSIG& sig, std::span<uint8_t, FSIG_BYTES> out) {
    std::memcpy(out.data(), sig.APP_ID, 3);
    out[3] = sig.CHK_SUM;
    out[4] = sig.FILE_VN;
    out[5] = sig.APP_VN;
}

void UNPACK_FSIG(std::span<const uint8_t, FSIG_BYTES> in, SK_FSIG& sig) {
    std::memcpy(sig.APP_ID, in.data(), 3);
    sig.CHK_SUM = in[3];
    sig.FILE_VN = in[4];
    sig.APP_VN = in[5];
}

void PACK_ZV_PIC_HEADER(const ZV_PIC_HEADER& h, std::span<uint8_t, ZV_PIC_HEADER_BYTES> out) {
    PUT16(&out[0], h.CHECKSUM);
    PUT16(&out[2], static_cast<uint16_t>(h.SIZE.X));
    PUT16(&out[4], static_cast<uint16_t>(h.SIZE.Y));
    PUT16(&out[6], h.BYTE_SIZE);
    PUT32(&out[8], h.OFFSET);
}

void UNPACK_ZV_PIC_HEADER(std::span<const uint8_t, ZV_PIC_HEADER_BYTES> in, ZV_PIC_HEADER& h) {
    h.CHECKSUM = GET16(&in[0]);
    h.SIZE.X = static_cast<int16_t>(GET16(&in[2]));
    h.SIZE.Y = static_cast<int16_t>(GET16(&in[4]));
    h.BYTE_SIZE = GET16(&in[6]);
    h.OFFSET = GET32(&in[8]);
}

void PACK_PIC_HEAD(const PIC_HEAD& h, std::span<uint8_t, PIC_HEAD_BYTES> out) {
    PACK_FSIG(h.SIG, out.first<FSIG_BYTES>());
    PUT16(&out[FSIG_BYTES], h.COUNT);
    PACK_ZV_PIC_HEADER(h.ZVPIC, out.subspan<ZV_COUNT_END, ZV_PIC_HEADER_BYTES>());
}

bool ZV_SIGNATURE_OK(std::span<const uint8_t, FSIG_BYTES> bytes) {
    uint8_t expected[FSIG_BYTES];
    PACK_FSIG(PIC_HEADER.SIG, expected);
    return std::memcmp(bytes.data(), expected, 4) == 0;
}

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

// ---- compressed storage

uint16_t ZV_PIX_ENCODE_ROW(std::span<const uint8_t> row, uint8_t* out) {
    uint16_t length = 0;
    const uint16_t words = static_cast<uint16_t>(row.size() / 2);
    const uint8_t* in = row.data();
    for (uint16_t i = 0; i < words;) {
        uint16_t word = GET16(in + 2 * i);
        if (word != 0) {
            PUT16(out + length, word);
            length += 2;
            ++i;
            continue;
        }
        // A run never reaches into the next row: it ends with the row.
        uint16_t run = 0;
        while (i < words && GET16(in + 2 * i) == 0) {
            ++run;
            ++i;
        }
        PUT16(out + length, 0);
        PUT16(out + length + 2, run);
        length += 4;
    }
    return length;
}

namespace {

// The next stored word, or false when fewer than two encoded bytes are left.
bool NEXT_WORD(ZV_PIX_SOURCE& source, uint16_t* word) {
    if (source.LEFT < 2) return false;
    *word = GET16(source.DATA);
    source.DATA += 2;
    source.LEFT = static_cast<uint16_t>(source.LEFT - 2);
    return true;
}

}  // namespace

namespace {

// One row of WORDS words through the codes, each word handed to PUT(I, WORD)
// and each run to RUN(I, K): the one reading of a row for decoding and for
// passing over.
template <typename PUT, typename RUN>
bool READ_ROW(ZV_PIX_SOURCE& source, uint16_t words, PUT&& put, RUN&& zeros) {
    uint16_t i = 0;
    while (i < words) {
        uint16_t word;
        if (!NEXT_WORD(source, &word)) return false;
        if (word != 0) {
            put(i, word);
            ++i;
            continue;
        }
        uint16_t run;
        if (!NEXT_WORD(source, &run)) return false;
        // Runs hold at least one word and end with their row.
        if (run == 0 || run > words - i) return false;
        zeros(i, run);
        i = static_cast<uint16_t>(i + run);
    }
    return true;
}

}  // namespace

bool ZV_PIX_DECODE_ROW(ZV_PIX_SOURCE& source, std::span<uint8_t> row) {
    uint8_t* out = row.data();
    return READ_ROW(
        source, static_cast<uint16_t>(row.size() / 2), [out](uint16_t i, uint16_t word) { PUT16(out + 2 * i, word); },
        [out](uint16_t i, uint16_t run) { std::memset(out + 2 * i, 0, 2u * run); });
}

bool ZV_PIX_PASS_ROW(ZV_PIX_SOURCE& source, uint16_t bytewid) {
    return READ_ROW(
        source, static_cast<uint16_t>(bytewid / 2), [](uint16_t, uint16_t) {}, [](uint16_t, uint16_t) {});
}
