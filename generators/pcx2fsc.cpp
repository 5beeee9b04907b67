// PCX2FSC: a strip of glyphs in a PCX image to font source.  Blank rows above
// the strip are passed over, the strip runs down to the first blank row, and
// the characters are told apart by columns that are blank over the strip.
#include "pcx2fsc.h"

#include "pcx2.h"

#include <cstring>

namespace {

struct PCX2FSC_STATE {
    SK_POINT SIZE = {0, 0};
    // The stored bytes of one PCX row.
    uint16_t BYTEWID = 0;
    // The row read last.
    uint8_t* BUF = nullptr;
    // The rows of the strip, from the top.
    uint8_t* ROWS[64] = {};
    uint16_t HEIGHT = 0;
};

PCX2FSC_STATE STATE;

// Pixel x is bit 7 - x mod 8 of byte x div 8; a pixel the stored row holds
// no bit for is never ink.
bool INK(const uint8_t* row, int32_t x) {
    if (x < 0 || (x >> 3) >= STATE.BYTEWID) return false;
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// The eight digits of every byte value, its most significant bit first.
struct DIGIT_TABLE {
    char TEXT[256][8];
};

constexpr DIGIT_TABLE MAKE_DIGIT_TABLE() {
    DIGIT_TABLE table{};
    for (unsigned v = 0; v < 256; ++v)
        for (unsigned bit = 0; bit < 8; ++bit) table.TEXT[v][bit] = (v >> (7 - bit)) & 1 ? '1' : '0';
    return table;
}

constexpr DIGIT_TABLE DIGITS_OF = MAKE_DIGIT_TABLE();

// The digits of pixels FROM to TO - 1 of ROW, '1' for ink, into OUT; returns
// the position behind them.
char* PUT_DIGITS(const uint8_t* row, int32_t from, int32_t to, char* out) {
    const int32_t stored = 8 * static_cast<int32_t>(STATE.BYTEWID);  // pixels the row holds bits for
    const int32_t held = to < stored ? to : stored;
    int32_t x = from;
    for (; x < to && x < 0; ++x) *out++ = '0';
    while (x < held) {
        // The pixels of one stored byte, from X on.
        int32_t in_byte = 8 - (x & 7);
        int32_t n = held - x < in_byte ? held - x : in_byte;
        std::memcpy(out, DIGITS_OF.TEXT[row[x >> 3]] + (x & 7), static_cast<size_t>(n));
        out += n;
        x += n;
    }
    for (; x < to; ++x) *out++ = '0';
    return out;
}

void* F_ALLOC(uint16_t size) {
    void* block = SK_ALLOC(size);
    if (block == nullptr) SK_PANIC(0x8011);
    return block;
}

// Decodes the next stored row into BUF, ink bits set.  What the code that
// completes the row gives past its BYTEWID bytes is dropped.
void READ_STORED_ROW() {
    const auto invert = static_cast<uint8_t>(RUN.INVERT);
    READ_PCX_ROW(STATE.BYTEWID, {STATE.BUF, STATE.BYTEWID}, STATE.BYTEWID,
                 [invert](uint8_t byte) { return static_cast<uint8_t>(byte ^ invert); });
}

uint16_t TEST_ROW() {
    for (int32_t x = 0; x < STATE.SIZE.X; ++x)
        if (INK(STATE.BUF, x)) return 1;
    return 0;
}

uint16_t CHECK_COL(int16_t col) {
    for (uint16_t row = 0; row < STATE.HEIGHT; ++row)
        if (INK(STATE.ROWS[row], col)) return 1;
    return 0;
}

}  // namespace

void CONVERT_PCX_TO_FSC() {
    STATE.BYTEWID = CHECK_PCX_HEADER(&STATE.SIZE);
    // Rows of no bytes hold no ink and take no input: no strip can be found
    // before the data end, however long they are read.
    if (STATE.BYTEWID == 0) READ_PAST_END();
    STATE.BUF = static_cast<uint8_t*>(F_ALLOC(STATE.BYTEWID));
    STATE.HEIGHT = 0;

    do READ_STORED_ROW();
    while (!TEST_ROW());

    do {
        STATE.ROWS[STATE.HEIGHT++] = STATE.BUF;
        STATE.BUF = static_cast<uint8_t*>(F_ALLOC(STATE.BYTEWID));
        READ_STORED_ROW();
        if (STATE.HEIGHT == 64) ERROR("Font too high", -1);
    } while (TEST_ROW());
    SK_FREE(STATE.BUF);
    STATE.BUF = nullptr;

    WRITE_FSC_HEAD(STATE.HEIGHT);

    // Up to 64 digits, a newline and the terminating 0.
    char* buf01 = static_cast<char*>(F_ALLOC(66));
    int32_t xpos = 0;
    while (xpos < STATE.SIZE.X && !CHECK_COL(static_cast<int16_t>(xpos))) ++xpos;
    uint16_t ch = 0;
    while (xpos < STATE.SIZE.X) {
        int32_t xend = xpos + 1;
        while (xend != STATE.SIZE.X && CHECK_COL(static_cast<int16_t>(xend))) ++xend;
        while (xend != STATE.SIZE.X && !CHECK_COL(static_cast<int16_t>(xend))) ++xend;
        if (xend - xpos > 64) ERROR_STATUS(-1, "Character %d too wide", {SK_A16(ch)});
        for (uint16_t row = 0; row < STATE.HEIGHT; ++row) {
            char* p = buf01;
            p = PUT_DIGITS(STATE.ROWS[row], xpos, xend, p);
            *p++ = '\n';
            *p = 0;
            // Digits and a newline: text as it stands, without conversions.
            WRITE_TEXT(buf01, static_cast<uint16_t>(p - buf01));
        }
        WRITE_TEXT("\n", 1);
        ++ch;
        xpos = xend;
    }
}

// The rows are heap blocks, given back with the heap between runs.
void RESET_PCX2FSC() { STATE = {}; }
