// PCX2FSC: a strip of glyphs in a PCX image to font source.  Blank rows above
// the strip are passed over, the strip runs down to the first blank row, and
// the characters are told apart by columns that are blank over the strip.
#include "pcx2.h"

namespace {

SK_POINT SIZE = {0, 0};
// The stored bytes of one PCX row.
uint16_t BYTEWID = 0;
// The row read last.
uint8_t* BUF = nullptr;
// The rows of the strip, from the top.
uint8_t* ROWS[64] = {};
uint16_t HEIGHT = 0;

// Pixel x is bit 7 - x mod 8 of byte x div 8; a pixel the stored row holds
// no bit for is never ink.
bool INK(const uint8_t* row, int32_t x) {
    if (x < 0 || x / 8 >= BYTEWID) return false;
    return (row[x / 8] >> (7 - x % 8)) & 1;
}

}  // namespace

void* F_ALLOC(uint16_t size) {
    void* block = SK_ALLOC(size);
    if (block == nullptr) SK_PANIC(0x8011);
    return block;
}

// Decodes the next stored row into BUF, ink bits set.  What is left of a
// code's count at the row's end is dropped.
void READ_PCX_ROW() {
    uint16_t len = 0;
    uint8_t byte = 0;
    for (uint16_t i = 0; i < BYTEWID; ++i) {
        while (len == 0) byte = static_cast<uint8_t>(READ_PCX_BYTE(&len) ^ INVERT);
        --len;
        BUF[i] = byte;
    }
}

uint16_t TEST_ROW() {
    for (int32_t x = 0; x < SIZE.X; ++x)
        if (INK(BUF, x)) return 1;
    return 0;
}

uint16_t CHECK_COL(int16_t col) {
    for (uint16_t row = 0; row < HEIGHT; ++row)
        if (INK(ROWS[row], col)) return 1;
    return 0;
}

void CONVERT_PCX_TO_FSC() {
    BYTEWID = CHECK_PCX_HEADER(&SIZE);
    // Rows of no bytes hold no ink and take no input: no strip can be found
    // before the data end, however long they are read.
    if (BYTEWID == 0) ERROR("Error read past end of file, or too big buffer", -2);
    BUF = static_cast<uint8_t*>(F_ALLOC(BYTEWID));
    HEIGHT = 0;

    do READ_PCX_ROW();
    while (!TEST_ROW());

    do {
        ROWS[HEIGHT++] = BUF;
        BUF = static_cast<uint8_t*>(F_ALLOC(BYTEWID));
        READ_PCX_ROW();
        if (HEIGHT == 64) ERROR("Font too high", -1);
    } while (TEST_ROW());
    SK_FREE(BUF);
    BUF = nullptr;

    WRITE_FORMATTED("*name %s\n*descent 0\n*height %d\n*char 32\n\n", {SK_AS(IN_NAME), SK_A16(HEIGHT)});

    // Up to 64 digits, a newline and the terminating 0.
    char* buf01 = static_cast<char*>(F_ALLOC(66));
    int32_t xpos = 0;
    while (xpos < SIZE.X && !CHECK_COL(static_cast<int16_t>(xpos))) ++xpos;
    uint16_t ch = 0;
    while (xpos < SIZE.X) {
        int32_t xend = xpos + 1;
        while (xend != SIZE.X && CHECK_COL(static_cast<int16_t>(xend))) ++xend;
        while (xend != SIZE.X && !CHECK_COL(static_cast<int16_t>(xend))) ++xend;
        if (xend - xpos > 64) ERROR_STATUS(-1, "Character %d too wide", {SK_A16(ch)});
        for (uint16_t row = 0; row < HEIGHT; ++row) {
            char* p = buf01;
            for (int32_t x = xpos; x < xend; ++x) *p++ = INK(ROWS[row], x) ? '1' : '0';
            *p++ = '\n';
            *p = 0;
            WRITE_FORMATTED(buf01);
        }
        WRITE_FORMATTED("\n");
        ++ch;
        xpos = xend;
    }
}

void RESET_PCX2FSC() {
    SIZE = {0, 0};
    BYTEWID = 0;
    BUF = nullptr;
    for (auto& row : ROWS) row = nullptr;
    HEIGHT = 0;
}
