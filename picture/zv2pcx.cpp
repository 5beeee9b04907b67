// ZV2PCX: picture file to PCX, the signature test and the PCX header writer.
#include "zv2pcx.h"

#include "../driver/run_io.h"
#include "zvpic.h"

#include <cstring>

void CHECK_ZV_HEADER(SK_FSIG* fsig) {
    // Only "PIC" and its sum byte are compared; the version bytes may be anything.
    uint8_t bytes[FSIG_BYTES];
    IREAD(bytes, FSIG_BYTES);
    UNPACK_FSIG(bytes, *fsig);
    uint8_t expected[FSIG_BYTES];
    PACK_FSIG(PIC_HEADER.SIG, expected);
    if (std::memcmp(bytes, expected, 4) != 0) ERROR("Error, file is not a valid .PIC file ", -1);
}

void WRITE_PCX_HEADER(const SK_RECT* rect, uint16_t bytewid) {
    PCX_HEADER h{};
    h.MANUF = 10;
    h.HARD = 3;   // the version that carries no palette
    h.ENCOD = 1;
    h.BITPX = 1;
    h.RECT = *rect;
    h.RECT.BR.X = static_cast<int16_t>(h.RECT.BR.X - 1);
    h.RECT.BR.Y = static_cast<int16_t>(h.RECT.BR.Y - 1);
    h.HRES = 720;
    h.VRES = 348;
    h.NPLANES = 1;
    h.BPLIN = static_cast<int16_t>(bytewid);
    uint8_t bytes[PCX_HEADER_BYTES];
    PACK_PCX_HEADER(h, bytes);
    OWRITE(bytes, PCX_HEADER_BYTES);
}

namespace {

SK_FSIG FSIG = {};
uint16_t COUNT = 0;
ZV_PIC_HEADER ZVPIC = {};
SK_RECT RECT = {};
uint16_t BYTEWID = 0;
bool COMPRESSED = false;        // the input is in compressed storage
ZV_PIX_SOURCE PIX_SOURCE = {};  // its data not yet decoded

// One picture row of BYTEWID bytes, decoded from compressed storage when
// the input is in that form.
void READ_ZV_ROW(uint8_t* row, uint16_t bytewid) {
    if (COMPRESSED) ZV_PIX_READ_ROW(&PIX_SOURCE, row, bytewid);
    else IREAD(row, bytewid);
}

// The codes of a row are gathered here and go out through OWRITE when it is
// full and at the row's end: one call per piece, not per code.
constexpr uint16_t CODE_PIECE = 512;

struct CODES {
    uint8_t BYTES[CODE_PIECE];
    uint16_t USED;
};

void WRITE_CODES(CODES& codes) {
    OWRITE(codes.BYTES, codes.USED);
    codes.USED = 0;
}

// The PCX byte CODE COUNT times.  A PCX byte of 0xC0 or more could be taken
// for a count byte: it always goes behind one, also when it stands once.
// The count byte is always put down and, for a byte that stands alone,
// overwritten by it: random pictures make the choice unforeseeable.
void WRITE_RUN(CODES& codes, uint8_t code, uint16_t count) {
    if (codes.USED > CODE_PIECE - 2) WRITE_CODES(codes);
    const uint16_t counted = count > 1 || code >= 0xC0 ? 1 : 0;
    codes.BYTES[codes.USED] = static_cast<uint8_t>(0xC0 + count);
    codes.BYTES[codes.USED + counted] = code;
    codes.USED = static_cast<uint16_t>(codes.USED + 1 + counted);
}

}  // namespace

// Run-length encodes HEIGHT rows of BYTEWID bytes, each row by itself, in
// runs of at most 63 equal bytes.
void COPY_ZV_TO_PCX(uint16_t bytewid, uint16_t height) {
    uint8_t* BUF = static_cast<uint8_t*>(SK_ALLOC(bytewid));
    if (BUF == nullptr) ERROR("Out of alloc space", -10);
    // The PCX byte of every picture byte: REV(v) XOR the low 8 bits of INVERT.
    uint8_t pcx_of[256];
    for (unsigned v = 0; v < 256; ++v) pcx_of[v] = static_cast<uint8_t>(REV(static_cast<uint8_t>(v)) ^ (RUN.INVERT & 0xFF));
    CODES codes;
    codes.USED = 0;
    for (uint16_t row = 0; row < height; ++row) {
        READ_ZV_ROW(BUF, bytewid);
        uint16_t P = 0;
        while (P < bytewid) {
            uint8_t BYTE = BUF[P++];
            uint16_t RUN = 1;
            while (P < bytewid && BUF[P] == BYTE && RUN < 63) {
                ++RUN;
                ++P;
            }
            WRITE_RUN(codes, pcx_of[BYTE], RUN);
        }
        if (codes.USED != 0) WRITE_CODES(codes);
    }
    SK_FREE(BUF);
}

void CONVERT_ZV_TO_PCX() {
    CHECK_ZV_HEADER(&FSIG);
    uint8_t count[2];
    IREAD(count, 2);
    COUNT = GET16(count);
    if (COUNT != 1) ERROR("Can't convert multiple picture files", -2);
    uint8_t descriptor[ZV_PIC_HEADER_BYTES];
    IREAD(descriptor, ZV_PIC_HEADER_BYTES);
    UNPACK_ZV_PIC_HEADER(descriptor, ZVPIC);
    // Only the size is used; the data follows the descriptor.
    if (ZVPIC.SIZE.X < 0 || ZVPIC.SIZE.Y < 0) ERROR("Error, file is not a valid .PIC file ", -1);
    RECT = {{0, 0}, {ZVPIC.SIZE.X, ZVPIC.SIZE.Y}};
    BYTEWID = ZV_BYTEWID(ZVPIC.SIZE.X);
    // Compressed storage is read whole, as inversion reads it, so that a
    // file too short for its BYTE_SIZE fails as a short file before its
    // data is judged; its rows are then decoded one by one.
    COMPRESSED = ZV_PIX_INPUT();
    uint8_t* data = COMPRESSED ? READ_STORED_DATA(ZVPIC.BYTE_SIZE) : nullptr;
    PIX_SOURCE = {data, ZVPIC.BYTE_SIZE};
    WRITE_PCX_HEADER(&RECT, BYTEWID);
    COPY_ZV_TO_PCX(BYTEWID, static_cast<uint16_t>(ZVPIC.SIZE.Y));
    if (COMPRESSED) {
        ZV_PIX_READ_END(&PIX_SOURCE);
        SK_FREE(data);
    }
}

void RESET_ZV2PCX() {
    FSIG = {};
    COUNT = 0;
    ZVPIC = {};
    RECT = {};
    BYTEWID = 0;
    COMPRESSED = false;
    PIX_SOURCE = {};
}
