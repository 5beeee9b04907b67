// PCX2ZV: a PCX image to a single-bitmap picture file, clipped or extended
// to the size asked for, in plain or compressed storage.
#include "pcx2zv.h"

#include "../driver/run_io.h"
#include "pcx.h"
#include "zvpic.h"

#include <cstring>

void WRITE_BITMAP(uint16_t bytewid, const SK_POINT* size);
void WRITE_OR_CHECKSUM(const SK_POINT* size, uint16_t* checksum, uint8_t* buf);
uint32_t PROCESS_PIX(const SK_POINT* size, uint16_t* checksum, uint8_t* buf);

namespace {

struct PCX2ZV_STATE {
    uint16_t ZVBYTEWID = 0;   // bytes per picture row
    uint16_t PCXBYTEWID = 0;  // bytes per PCX row (its BPLIN)
    int16_t YMAX = 0;         // PCX rows read: the smaller of the two heights
    CARRIED_BYTES PIC = {};   // the picture byte of every PCX byte
};

PCX2ZV_STATE STATE;

// Each pass reads the PCX rows from the first on; rows from YMAX on are
// zero and read nothing.
void START_PASS(const SK_POINT* size) {
    STATE.YMAX = size->Y < RUN.CLIP.Y ? size->Y : RUN.CLIP.Y;
    STATE.PIC = CARRIED_BYTES_FOR(RUN.INVERT);
}

// Forms picture row Y and hands its ZVBYTEWID bytes to TAKE in order, as
// runs: TAKE(byte, count) stands for COUNT bytes of that value.  A PCX row
// is decoded until its codes reach PCXBYTEWID bytes, the code that reaches it
// taken whole; bytes past the picture row are dropped, and a picture row
// longer than the PCX row, or below the PCX's last row, is completed with
// zero bytes, which stay zero whatever INVERT is.
template <typename TAKE>
void FORM_ROW(int16_t y, TAKE&& take) {
    uint16_t placed = 0;
    if (y < STATE.YMAX) {
        uint32_t decoded = 0;
        while (decoded < STATE.PCXBYTEWID) {
            uint8_t code_byte;
            uint16_t len = READ_PCX(&code_byte);
            decoded += len;
            uint16_t n = len < STATE.ZVBYTEWID - placed ? len : static_cast<uint16_t>(STATE.ZVBYTEWID - placed);
            if (n != 0) take(STATE.PIC.OF[code_byte], n);
            placed = static_cast<uint16_t>(placed + n);
        }
    }
    if (placed < STATE.ZVBYTEWID) take(uint8_t{0}, static_cast<uint16_t>(STATE.ZVBYTEWID - placed));
}

void WRITE_HEADER() {
    uint8_t bytes[PIC_HEAD_BYTES];
    PACK_PIC_HEAD(PIC_HEADER, bytes);
    OWRITE(bytes, PIC_HEAD_BYTES);
}

void WRITE_PLAIN(const SK_POINT* size) {
    ZV_PIC_HEADER& zvpic = PIC_HEADER.ZVPIC;
    uint32_t product = static_cast<uint32_t>(static_cast<int32_t>(RUN.CLIP.Y) * static_cast<int32_t>(STATE.ZVBYTEWID));
    zvpic.BYTE_SIZE = ZV_DATA_SIZE(product);
    auto* buf = static_cast<uint8_t*>(SK_ALLOC(zvpic.BYTE_SIZE));
    if (buf != nullptr) {
        WRITE_OR_CHECKSUM(size, &zvpic.CHECKSUM, buf);
        WRITE_HEADER();
        OWRITE(buf, zvpic.BYTE_SIZE);
        SK_FREE(buf);
        return;
    }
    // No block for the whole data: one pass for the checksum, one to write.
    uint32_t seekpos = 0;
    ISEEKPOS(&seekpos);
    WRITE_OR_CHECKSUM(size, &zvpic.CHECKSUM, nullptr);
    WRITE_HEADER();
    ISETPOS(&seekpos);
    WRITE_OR_CHECKSUM(size, nullptr, nullptr);
}

void WRITE_COMPRESSED(const SK_POINT* size) {
    ZV_PIC_HEADER& zvpic = PIC_HEADER.ZVPIC;
    auto* row = static_cast<uint8_t*>(SK_ALLOC(ZV_PIX_ROW_MAX(STATE.ZVBYTEWID)));
    if (row == nullptr) ERROR("death in alloc", -10);
    uint32_t seekpos = 0;
    ISEEKPOS(&seekpos);
    zvpic.BYTE_SIZE = ZV_DATA_SIZE(PROCESS_PIX(size, &zvpic.CHECKSUM, row));
    ISETPOS(&seekpos);
    WRITE_HEADER();
    PROCESS_PIX(size, nullptr, row);
    SK_FREE(row);
}

}  // namespace

void CONVERT_PCX_TO_ZV() {
    SK_POINT size;
    uint16_t bplin = CHECK_PCX_HEADER(&size);
    WRITE_BITMAP(bplin, &size);
}

void WRITE_BITMAP(uint16_t bytewid, const SK_POINT* size) {
    PIC_HEADER.COUNT = 1;
    ZV_PIC_HEADER& zvpic = PIC_HEADER.ZVPIC;
    zvpic.CHECKSUM = 0;
    // A size not asked for is the PCX's own.
    if (RUN.CLIP.X == 0) RUN.CLIP.X = size->X;
    if (RUN.CLIP.Y == 0) RUN.CLIP.Y = size->Y;
    zvpic.SIZE = RUN.CLIP;
    STATE.PCXBYTEWID = bytewid;
    STATE.ZVBYTEWID = ZV_BYTEWID(RUN.CLIP.X);
    zvpic.OFFSET = 0;
    if (ZV_PIX_OUTPUT()) WRITE_COMPRESSED(size);
    else WRITE_PLAIN(size);
}

void WRITE_OR_CHECKSUM(const SK_POINT* size, uint16_t* checksum, uint8_t* buf) {
    START_PASS(size);
    uint8_t* next = buf;
    // BUF, when given, holds the whole data: BYTE_SIZE bytes.
    uint8_t* const end = buf != nullptr ? buf + PIC_HEADER.ZVPIC.BYTE_SIZE : nullptr;
    for (int16_t y = 0; y < RUN.CLIP.Y; ++y) {
        if (buf != nullptr)
            FORM_ROW(y, [&](uint8_t byte, uint16_t n) {
                if (n <= 8 && end - next >= 8) PUT_EIGHT(next, byte);
                else std::memset(next, byte, n);
                next += n;
            });
        else if (checksum != nullptr)
            FORM_ROW(y, [&](uint8_t byte, uint16_t n) {
                for (; n > 0; --n) SK_CRC(checksum, &byte, 1);
            });
        else
            FORM_ROW(y, [](uint8_t byte, uint16_t n) {
                for (; n > 0; --n) OWRITE(&byte, 1);
            });
    }
    if (buf != nullptr && checksum != nullptr) SK_CRC(checksum, buf, static_cast<uint16_t>(next - buf));
}

uint32_t PROCESS_PIX(const SK_POINT* size, uint16_t* checksum, uint8_t* buf) {
    START_PASS(size);
    uint32_t total_size = 0;
    for (int16_t y = 0; y < RUN.CLIP.Y; ++y) {
        uint8_t* pbuf = buf;
        uint16_t odd = 0;
        uint16_t last_word_was_a_zero = 0;
        uint16_t word = 0;
        auto take = [&](uint8_t byte) {
            if (odd == 0) {
                word = byte;
                odd = 1;
                return;
            }
            word = static_cast<uint16_t>(word | (byte << 8));
            odd = 0;
            if (last_word_was_a_zero != 0 && word == 0) {
                PUT16(pbuf, static_cast<uint16_t>(GET16(pbuf) + 1));
            } else if (last_word_was_a_zero != 0) {
                pbuf += 2;
                PUT16(pbuf, word);
                pbuf += 2;
                last_word_was_a_zero = 0;
            } else if (word == 0) {
                PUT16(pbuf, 0);
                pbuf += 2;
                PUT16(pbuf, 1);
                last_word_was_a_zero = 1;
            } else {
                PUT16(pbuf, word);
                pbuf += 2;
            }
        };
        FORM_ROW(y, [&](uint8_t byte, uint16_t n) {
            for (; n > 0; --n) take(byte);
        });
        if (last_word_was_a_zero != 0) pbuf += 2;
        uint16_t len = static_cast<uint16_t>(pbuf - buf);
        total_size += len;
        if (checksum != nullptr) SK_CRC(checksum, buf, len);
        else OWRITE(buf, len);
    }
    return total_size;
}

void RESET_PCX2ZV() { STATE = {}; }
