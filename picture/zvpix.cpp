// Compressed storage (".pix"): each row of words encoded by itself, a
// non-zero word as itself, a run of zero words as 0 and the run's length.
#include "zvpic.h"

#include "../driver/run_io.h"

uint16_t ZV_PIX_ENCODE_ROW(const uint8_t* row, uint16_t bytewid, uint8_t* out) {
    uint16_t length = 0;
    uint16_t words = bytewid / 2;
    for (uint16_t i = 0; i < words;) {
        uint16_t word = GET16(row + 2 * i);
        if (word != 0) {
            PUT16(out + length, word);
            length += 2;
            ++i;
            continue;
        }
        // A run never reaches into the next row: it ends with the row.
        uint16_t run = 0;
        while (i < words && GET16(row + 2 * i) == 0) {
            ++run;
            ++i;
        }
        PUT16(out + length, 0);
        PUT16(out + length + 2, run);
        length += 4;
    }
    return length;
}

// ---- the stored data

uint8_t* TAKE_BLOCK(uint32_t size) {
    auto* block = static_cast<uint8_t*>(SK_ALLOC(size));
    if (block == nullptr) ERROR("Out of alloc space", -10);
    return block;
}

uint8_t* READ_STORED_DATA(uint16_t byte_size) {
    constexpr uint16_t BLOCK = 512;  // IREAD's buffer
    uint8_t* buf = TAKE_BLOCK(byte_size);
    uint8_t* pb = buf;
    for (uint16_t len_to_go = byte_size; len_to_go != 0;) {
        uint16_t len = len_to_go < BLOCK ? len_to_go : BLOCK;
        IREAD(pb, len);
        len_to_go = static_cast<uint16_t>(len_to_go - len);
        pb += len;
    }
    return buf;
}

// ---- decoding

namespace {

// The next stored word, or false when fewer than two encoded bytes are left.
bool NEXT_WORD(ZV_PIX_SOURCE* source, uint16_t* word) {
    if (source->LEFT < 2) return false;
    *word = GET16(source->DATA);
    source->DATA += 2;
    source->LEFT = static_cast<uint16_t>(source->LEFT - 2);
    return true;
}

}  // namespace

bool ZV_PIX_DECODE_ROW(ZV_PIX_SOURCE* source, uint8_t* row, uint16_t bytewid) {
    uint16_t words = bytewid / 2;
    uint16_t i = 0;
    while (i < words) {
        uint16_t word;
        if (!NEXT_WORD(source, &word)) return false;
        if (word != 0) {
            PUT16(row + 2 * i, word);
            ++i;
            continue;
        }
        uint16_t run;
        if (!NEXT_WORD(source, &run)) return false;
        // Runs hold at least one word and end with their row.
        if (run == 0 || run > words - i) return false;
        for (uint16_t k = 0; k < run; ++k, ++i) PUT16(row + 2 * i, 0);
    }
    return true;
}

void ZV_PIX_READ_ROW(ZV_PIX_SOURCE* source, uint8_t* row, uint16_t bytewid) {
    if (!ZV_PIX_DECODE_ROW(source, row, bytewid)) ERROR("Error, invalid compressed picture data", -1);
}

void ZV_PIX_READ_END(const ZV_PIX_SOURCE* source) {
    if (source->LEFT != 0) ERROR("Error, invalid compressed picture data", -1);
}

// ---- the storage form a name tells

bool ZV_PIX_NAMED(const char* spec) {
    // The extension runs from the last "." of the last component to the end.
    const char* dot = nullptr;
    for (const char* p = spec; *p != '\0'; ++p) {
        if (*p == '\\' || *p == ':') dot = nullptr;
        else if (*p == '.') dot = p;
    }
    if (dot == nullptr) return false;
    constexpr char PIX[] = ".PIX";
    for (int k = 0; k < 4; ++k)
        if (dot[k] == '\0' || SK_TOFOLD(static_cast<uint8_t>(dot[k])) != static_cast<uint8_t>(PIX[k])) return false;
    return dot[4] == '\0';
}

bool ZV_PIX_INPUT() { return RUN.PIC_MODE == PIC_MODE_PIX || ZV_PIX_NAMED(RUN.INFILE); }

bool ZV_PIX_OUTPUT() { return RUN.PIC_MODE == PIC_MODE_PIX || ZV_PIX_NAMED(RUN.OUTFILE); }
