// PCX201: one character in a PCX image to font source.  The whole picture,
// cut to at most 64 x 64 pixels from its top left corner, is the character.
#include "pcx201.h"

#include "pcx2.h"

#include <cstring>

namespace {

// Writes the header and one line of digits per row.  Rows below the 64th are
// never read.
void WRITE_FSC_FILE(SK_POINT* size, uint16_t bytewid) {
    if (size->Y > 64) size->Y = 64;
    WRITE_FSC_HEAD(static_cast<uint16_t>(size->Y));

    // Up to 64 digits, the newline and the terminating 0.
    char buf[66];
    char* pend = buf + (size->X >= 64 ? 64 : (size->X < 0 ? 0 : size->X));
    // Digits of the first 8 bytes; bytes a short row does not hold give '0'.
    uint16_t shown = bytewid < 8 ? bytewid : 8;
    uint16_t height = static_cast<uint16_t>(size->Y);
    for (uint16_t y = 0; y < height; ++y) {
        std::memset(buf, '0', 64);
        char* pb = buf;
        uint8_t shown_bytes[8];
        READ_PCX_ROW(bytewid, {shown_bytes, shown}, shown, [](uint8_t byte) { return byte; });
        for (uint16_t i = 0; i < shown; ++i) {
            const SK_ARG digits[1] = {SK_A16(shown_bytes[i])};
            SK_ARGS arg = {digits, 1, 0};
            pb += SK_ATOB({pb, 8}, "%08b", arg);
        }
        pend[0] = '\n';
        pend[1] = 0;
        WRITE_FORMATTED(buf);
    }
}

}  // namespace

void CONVERT_PCX_TO_01() {
    SK_POINT size;
    uint16_t bplin = CHECK_PCX_HEADER(&size);
    WRITE_FSC_FILE(&size, bplin);
}
