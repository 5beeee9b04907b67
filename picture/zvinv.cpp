// ZVINV: a single-bitmap picture file inverted, its checksum brought up to date.
#include "zvinv.h"

#include "../run/run_io.h"
#include "zvpic.h"

namespace {

struct ZVINV_STATE {
    SK_FSIG FSIG = {};
    uint16_t COUNT = 0;
    ZV_PIC_HEADER ZVPIC = {};
};

ZVINV_STATE STATE;

void WRITE_DESCRIPTOR() {
    uint8_t bytes[ZV_PIC_HEADER_BYTES];
    PACK_ZV_PIC_HEADER(STATE.ZVPIC, bytes);
    OWRITE(bytes, ZV_PIC_HEADER_BYTES);
}

// Plain storage: whole words complemented, an odd last byte left as it was.
void INVERT_PLAIN() {
    uint8_t* buf = READ_STORED_DATA(STATE.ZVPIC.BYTE_SIZE);
    uint8_t* pb = buf;
    for (uint16_t i = 0; i < STATE.ZVPIC.BYTE_SIZE / 2; ++i, pb += 2)
        PUT16(pb, static_cast<uint16_t>(GET16(pb) ^ 0xFFFF));
    STATE.ZVPIC.CHECKSUM = 0;
    SK_CRC(&STATE.ZVPIC.CHECKSUM, buf, STATE.ZVPIC.BYTE_SIZE);
    WRITE_DESCRIPTOR();
    OWRITE(buf, STATE.ZVPIC.BYTE_SIZE);
    SK_FREE(buf);
}

// One pass over the SIZE bytes of compressed data: every row decoded,
// complemented and encoded again, into the CRC at CHECKSUM when given, else
// to the output.  Returns the bytes of the encoded rows.
uint32_t INVERT_ROWS(const uint8_t* data, uint16_t size, uint8_t* row, uint8_t* coded, uint16_t* checksum) {
    uint16_t bytewid = ZV_BYTEWID(STATE.ZVPIC.SIZE.X);
    ZV_PIX_SOURCE source = {data, size};
    uint32_t total = 0;
    for (int16_t y = 0; y < STATE.ZVPIC.SIZE.Y; ++y) {
        ZV_PIX_READ_ROW(&source, row, bytewid);
        for (uint16_t i = 0; i < bytewid; ++i) row[i] = static_cast<uint8_t>(~row[i]);
        uint16_t len = ZV_PIX_ENCODE_ROW({row, bytewid}, coded);
        total += len;
        if (checksum != nullptr) SK_CRC(checksum, coded, len);
        else OWRITE(coded, len);
    }
    ZV_PIX_READ_END(&source);
    return total;
}

// Compressed storage: the words as stored hold run markers and counts, so
// the rows are decoded, inverted and encoded again; the size they take
// changes with them.
void INVERT_COMPRESSED() {
    CHECK_ZV_SIZE(&STATE.ZVPIC);
    uint8_t* data = READ_STORED_DATA(STATE.ZVPIC.BYTE_SIZE);
    const uint16_t stored = STATE.ZVPIC.BYTE_SIZE;
    uint16_t bytewid = ZV_BYTEWID(STATE.ZVPIC.SIZE.X);
    uint8_t* row = TAKE_BLOCK(bytewid);
    uint8_t* coded = TAKE_BLOCK(ZV_PIX_ROW_MAX(bytewid));
    STATE.ZVPIC.CHECKSUM = 0;
    STATE.ZVPIC.BYTE_SIZE = ZV_DATA_SIZE(INVERT_ROWS(data, stored, row, coded, &STATE.ZVPIC.CHECKSUM));
    WRITE_DESCRIPTOR();
    INVERT_ROWS(data, stored, row, coded, nullptr);
    SK_FREE(coded);
    SK_FREE(row);
    SK_FREE(data);
}

}  // namespace

void INVERT_ZV() {
    CHECK_ZV_HEADER(&STATE.FSIG);
    uint8_t sig[FSIG_BYTES];
    PACK_FSIG(STATE.FSIG, sig);
    OWRITE(sig, FSIG_BYTES);

    uint8_t count[2];
    IREAD(count, 2);
    OWRITE(count, 2);
    STATE.COUNT = GET16(count);
    if (STATE.COUNT != 1) ERROR("Can't invert multiple picture files", -2);

    READ_ZV_DESCRIPTOR(&STATE.ZVPIC);

    if (ZV_PIX_INPUT()) INVERT_COMPRESSED();
    else INVERT_PLAIN();
}

void RESET_ZVINV() { STATE = {}; }
