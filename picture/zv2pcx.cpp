// ZV2PCX: a single-bitmap picture file to a PCX image, run-length encoded
// row by row.
#include "zv2pcx.h"

#include "../run/run_io.h"
#include "pcx.h"
#include "zvpic.h"

namespace {

struct ZV2PCX_STATE {
    SK_FSIG FSIG = {};
    uint16_t COUNT = 0;
    ZV_PIC_HEADER ZVPIC = {};
    SK_RECT RECT = {};
    uint16_t BYTEWID = 0;
    bool COMPRESSED = false;                           // the input is in compressed storage
    ZV_PIX_SOURCE PIX_SOURCE = {};                     // its data not yet decoded
    uint8_t CODES[PCX_ROW_MAX(ZV_MOST_BYTEWID)] = {};  // one row's codes
};

ZV2PCX_STATE STATE;

// One picture row of BYTEWID bytes, decoded from compressed storage when
// the input is in that form.
void READ_ZV_ROW(uint8_t* row, uint16_t bytewid) {
    if (STATE.COMPRESSED) ZV_PIX_READ_ROW(&STATE.PIX_SOURCE, row, bytewid);
    else IREAD(row, bytewid);
}

// Run-length encodes HEIGHT rows of BYTEWID bytes, each row by itself, one
// OWRITE per row.
void COPY_ZV_TO_PCX(uint16_t bytewid, uint16_t height) {
    uint8_t* BUF = static_cast<uint8_t*>(SK_ALLOC(bytewid));
    if (BUF == nullptr) ERROR("Out of alloc space", -10);
    const CARRIED_BYTES pcx = CARRIED_BYTES_FOR(RUN.INVERT);
    for (uint16_t row = 0; row < height; ++row) {
        READ_ZV_ROW(BUF, bytewid);
        uint32_t used = PCX_ENCODE_ROW({BUF, bytewid}, STATE.CODES, [&](uint8_t byte) { return pcx.OF[byte]; });
        if (used != 0) OWRITE(STATE.CODES, static_cast<uint16_t>(used));
    }
    SK_FREE(BUF);
}

}  // namespace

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
