// PCX2ZV: a PCX image to a single-bitmap picture file, clipped or extended
// to the size asked for, in plain or compressed storage.
#include "pcx2zv.h"

#include "../run/run_io.h"
#include "pcx.h"
#include "zvpic.h"

#include <cstring>

namespace {

struct PCX2ZV_STATE {
    SK_POINT CLIP = {0, 0};             // the picture's size: -X and -Y, or the PCX's own
    PIC_HEAD HEAD = {};                 // the output's header
    uint16_t ZVBYTEWID = 0;             // bytes per picture row
    uint16_t PCXBYTEWID = 0;            // bytes per PCX row (its BPLIN)
    int16_t YMAX = 0;                   // PCX rows read: the smaller of the two heights
    CARRIED_BYTES PIC = {};             // the picture byte of every PCX byte
    uint8_t ROW[ZV_MOST_BYTEWID] = {};  // one picture row, where the data is not held whole
};

PCX2ZV_STATE STATE;

// Each pass reads the PCX rows from the first on; rows from YMAX on are
// zero and read nothing.
void START_PASS(const SK_POINT* size) {
    STATE.YMAX = size->Y < STATE.CLIP.Y ? size->Y : STATE.CLIP.Y;
    STATE.PIC = CARRIED_BYTES_FOR(RUN.INVERT);
}

// Forms picture row Y at ROW, ZVBYTEWID bytes; ROOM bytes from ROW may be
// written.  A PCX row is decoded until its codes reach PCXBYTEWID bytes, the
// code that reaches it taken whole; bytes past the picture row are dropped,
// and a picture row longer than the PCX row, or below the PCX's last row, is
// completed with zero bytes, which stay zero whatever INVERT is.
void FORM_ROW(int16_t y, uint8_t* row, size_t room) {
    uint32_t placed = 0;
    if (y < STATE.YMAX)
        placed = READ_PCX_ROW(STATE.PCXBYTEWID, {row, STATE.ZVBYTEWID}, room,
                              [](uint8_t byte) { return STATE.PIC.OF[byte]; });
    if (placed < STATE.ZVBYTEWID) std::memset(row + placed, 0, STATE.ZVBYTEWID - placed);
}

void WRITE_HEADER() {
    uint8_t bytes[PIC_HEAD_BYTES];
    PACK_PIC_HEAD(STATE.HEAD, bytes);
    OWRITE(bytes, PIC_HEAD_BYTES);
}

// One pass over the rows: into BUF, which holds the whole data (BYTE_SIZE
// bytes), when given; else row by row into the CRC at CHECKSUM when given,
// else to the output.  With BUF and CHECKSUM both, the CRC of the data.
void WRITE_OR_CHECKSUM(const SK_POINT* size, uint16_t* checksum, uint8_t* buf) {
    START_PASS(size);
    uint8_t* next = buf;
    uint8_t* const end = buf != nullptr ? buf + STATE.HEAD.ZVPIC.BYTE_SIZE : nullptr;
    for (int16_t y = 0; y < STATE.CLIP.Y; ++y) {
        if (buf != nullptr) {
            FORM_ROW(y, next, static_cast<size_t>(end - next));
            next += STATE.ZVBYTEWID;
            continue;
        }
        FORM_ROW(y, STATE.ROW, STATE.ZVBYTEWID);
        if (checksum != nullptr) SK_CRC(checksum, STATE.ROW, STATE.ZVBYTEWID);
        else OWRITE(STATE.ROW, STATE.ZVBYTEWID);
    }
    if (buf != nullptr && checksum != nullptr) SK_CRC(checksum, buf, static_cast<uint16_t>(next - buf));
}

// One pass over the rows in compressed storage, each encoded at BUF: into
// the CRC at CHECKSUM when given, else to the output.  Returns the bytes of
// the encoded rows.
uint32_t PROCESS_PIX(const SK_POINT* size, uint16_t* checksum, uint8_t* buf) {
    START_PASS(size);
    uint32_t total_size = 0;
    for (int16_t y = 0; y < STATE.CLIP.Y; ++y) {
        FORM_ROW(y, STATE.ROW, STATE.ZVBYTEWID);
        uint16_t len = ZV_PIX_ENCODE_ROW({STATE.ROW, STATE.ZVBYTEWID}, buf);
        total_size += len;
        if (checksum != nullptr) SK_CRC(checksum, buf, len);
        else OWRITE(buf, len);
    }
    return total_size;
}

void WRITE_PLAIN(const SK_POINT* size) {
    ZV_PIC_HEADER& zvpic = STATE.HEAD.ZVPIC;
    uint32_t product =
        static_cast<uint32_t>(static_cast<int32_t>(STATE.CLIP.Y) * static_cast<int32_t>(STATE.ZVBYTEWID));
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
    ZV_PIC_HEADER& zvpic = STATE.HEAD.ZVPIC;
    auto* coded = static_cast<uint8_t*>(SK_ALLOC(ZV_PIX_ROW_MAX(STATE.ZVBYTEWID)));
    if (coded == nullptr) ERROR("death in alloc", -10);
    uint32_t seekpos = 0;
    ISEEKPOS(&seekpos);
    zvpic.BYTE_SIZE = ZV_DATA_SIZE(PROCESS_PIX(size, &zvpic.CHECKSUM, coded));
    ISETPOS(&seekpos);
    WRITE_HEADER();
    PROCESS_PIX(size, nullptr, coded);
    SK_FREE(coded);
}

// The picture of the PCX's rows of BYTEWID bytes, at the size asked for.
void WRITE_BITMAP(uint16_t bytewid, const SK_POINT* size) {
    STATE.HEAD = PIC_HEADER;
    STATE.HEAD.COUNT = 1;
    // A size not asked for is the PCX's own.
    STATE.CLIP = {RUN.CLIP.X != 0 ? RUN.CLIP.X : size->X, RUN.CLIP.Y != 0 ? RUN.CLIP.Y : size->Y};
    STATE.HEAD.ZVPIC = {0, STATE.CLIP, 0, 0};
    STATE.PCXBYTEWID = bytewid;
    STATE.ZVBYTEWID = ZV_BYTEWID(STATE.CLIP.X);
    if (ZV_PIX_OUTPUT()) WRITE_COMPRESSED(size);
    else WRITE_PLAIN(size);
}

}  // namespace

void CONVERT_PCX_TO_ZV() {
    SK_POINT size;
    uint16_t bplin = CHECK_PCX_HEADER(&size);
    WRITE_BITMAP(bplin, &size);
}

void RESET_PCX2ZV() { STATE = {}; }
