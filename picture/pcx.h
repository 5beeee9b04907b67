// The PCX image as a run reads and writes it: the header written through
// OWRITE and read and tested through IREAD, and the codes of the run's input
// handed to the codec's one row decoder (codecs/pcx.h).
#pragma once

#include "../codecs/pcx.h"
#include "../run/run_io.h"
#include "../support/sk/sk.h"

#include <cstdint>

// RECT is (0,0)-(width,height); BYTEWID the picture's bytes per row.
void WRITE_PCX_HEADER(const SK_RECT* rect, uint16_t bytewid);
// Reads and tests the header ("Incompatible header information", -1);
// fills SIZE with width and height, returns BPLIN.
uint16_t CHECK_PCX_HEADER(SK_POINT* size);

// One run-length code of the run's input: returns its data byte, its count
// (0 to 63) into *PCOUNT.  Every code of every operation comes through
// here, hence inline; where the buffer holds both bytes a code can have, it
// is taken from the buffer in place.  The input's end ends the run (IREAD).
inline uint8_t READ_PCX_BYTE(uint16_t* pcount) {
    if (const uint8_t* at = IPEEK(2)) {
        const PCX_CODE code = PCX_CODE_AT(at, 2);
        *pcount = code.COUNT;
        ISKIP(code.LENGTH);
        return code.BYTE;
    }
    // The buffer holds one byte or none: the code's bytes one at a time.
    uint8_t code[2] = {READ_BYTE(), 0};
    if (PCX_IS_COUNT(code[0])) code[1] = READ_BYTE();
    const PCX_CODE taken = PCX_CODE_AT(code, 2);
    *pcount = taken.COUNT;
    return taken.BYTE;
}

// The code source of PCX_DECODE_ROW over the run's input: it never runs out.
inline PCX_CODE NEXT_PCX_CODE() {
    PCX_CODE code;
    code.BYTE = READ_PCX_BYTE(&code.COUNT);
    code.LENGTH = 1;
    return code;
}

// One row of the run's input decoded by the codec (see PCX_DECODE_ROW).
// MAP is best a lambda: a type of its own is inlined where a function's
// address may not be.
template <typename MAP>
inline uint32_t READ_PCX_ROW(uint32_t bplin, std::span<uint8_t> row, size_t room, MAP&& map) {
    return PCX_DECODE_ROW([] { return NEXT_PCX_CODE(); }, bplin, row, room, map);
}
