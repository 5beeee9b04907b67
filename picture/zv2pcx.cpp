// ZV2PCX: a single-bitmap picture file to a PCX image, run-length encoded
// row by row.
#include "zv2pcx.h"

#include "../driver/run_io.h"
#include "pcx.h"
#include "zvpic.h"

namespace {

struct ZV2PCX_STATE {
    SK_FSIG FSIG = {};
    uint16_t COUNT = 0;
    ZV_PIC_HEADER ZVPIC = {};
    SK_RECT RECT = {};
    uint16_t BYTEWID = 0;
    bool COMPRESSED = false;        // the input is in compressed storage
    ZV_PIX_SOURCE PIX_SOURCE = {};  // its data not yet decoded
};

ZV2PCX_STATE STATE;

// One picture row of BYTEWID bytes, decoded from compressed storage when
// the input is in that form.
void READ_ZV_ROW(uint8_t* row, uint16_t bytewid) {
    if (STATE.COMPRESSED) ZV_PIX_READ_ROW(&STATE.PIX_SOURCE, row, bytewid);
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

// The PCX byte CODE COUNT times.  A PCX byte that could be taken for a count
// byte always goes behind one, also when it stands once.  The count byte is
// always put down and, for a byte that stands alone, overwritten by it:
// random pictures make the choice unforeseeable.
void WRITE_RUN(CODES& codes, uint8_t code, uint16_t count) {
    if (codes.USED > CODE_PIECE - 2) WRITE_CODES(codes);
    const uint16_t counted = count > 1 || PCX_IS_COUNT(code) ? 1 : 0;
    codes.BYTES[codes.USED] = static_cast<uint8_t>(PCX_COUNT_MARK + count);
    codes.BYTES[codes.USED + counted] = code;
    codes.USED = static_cast<uint16_t>(codes.USED + 1 + counted);
}

}  // namespace

// Run-length encodes HEIGHT rows of BYTEWID bytes, each row by itself, in
// runs of at most PCX_MOST_RUN equal bytes.
void COPY_ZV_TO_PCX(uint16_t bytewid, uint16_t height) {
    uint8_t* BUF = static_cast<uint8_t*>(SK_ALLOC(bytewid));
    if (BUF == nullptr) ERROR("Out of alloc space", -10);
    const CARRIED_BYTES pcx = CARRIED_BYTES_FOR(RUN.INVERT);
    CODES codes;
    codes.USED = 0;
    for (uint16_t row = 0; row < height; ++row) {
        READ_ZV_ROW(BUF, bytewid);
        uint16_t P = 0;
        while (P < bytewid) {
            uint8_t BYTE = BUF[P++];
            uint16_t count = 1;
            while (P < bytewid && BUF[P] == BYTE && count < PCX_MOST_RUN) {
                ++count;
                ++P;
            }
            WRITE_RUN(codes, pcx.OF[BYTE], count);
        }
        if (codes.USED != 0) WRITE_CODES(codes);
    }
    SK_FREE(BUF);
}

void CONVERT_ZV_TO_PCX() {
    CHECK_ZV_HEADER(&STATE.FSIG);
    uint8_t count[2];
    IREAD(count, 2);
    STATE.COUNT = GET16(count);
    if (STATE.COUNT != 1) ERROR("Can't convert multiple picture files", -2);
    READ_ZV_DESCRIPTOR(&STATE.ZVPIC);
    // Only the size is used; the data follows the descriptor.
    CHECK_ZV_SIZE(&STATE.ZVPIC);
    STATE.RECT = {{0, 0}, {STATE.ZVPIC.SIZE.X, STATE.ZVPIC.SIZE.Y}};
    STATE.BYTEWID = ZV_BYTEWID(STATE.ZVPIC.SIZE.X);
    // Compressed storage is read whole, as inversion reads it, so that a
    // file too short for its BYTE_SIZE fails as a short file before its
    // data is judged; its rows are then decoded one by one.
    STATE.COMPRESSED = ZV_PIX_INPUT();
    uint8_t* data = STATE.COMPRESSED ? READ_STORED_DATA(STATE.ZVPIC.BYTE_SIZE) : nullptr;
    STATE.PIX_SOURCE = {data, STATE.ZVPIC.BYTE_SIZE};
    WRITE_PCX_HEADER(&STATE.RECT, STATE.BYTEWID);
    COPY_ZV_TO_PCX(STATE.BYTEWID, static_cast<uint16_t>(STATE.ZVPIC.SIZE.Y));
    if (STATE.COMPRESSED) {
        ZV_PIX_READ_END(&STATE.PIX_SOURCE);
        SK_FREE(data);
    }
}

void RESET_ZV2PCX() { STATE = {}; }
