// Compressed storage (".pix"): each row of words encoded by itself, a
// non-zero word as itself, a run of zero words as 0 and the run's length.
#include "zvpic.h"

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
