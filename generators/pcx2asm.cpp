// PCX2ASM: a PCX image to assembler source.  The image becomes a bitmap
// descriptor under the label zvb_<name> and its rows as byte data, in the
// picture file's row layout (whole 16-bit words) and bit order.
#include "pcx2.h"

namespace {

// The output's bytes per row.
uint16_t ZVBYTEWID = 0;
// Data values already on the current data line.
uint16_t HEX_COUNT = 0;

// Lines 1 to 19: name three times, then ZVBYTEWID, width and height.
constexpr const char ASM_HEAD[] =
    "        title   %s\n"
    "        name    %s\n"
    "        include ..\\inc\\sk_std.inc\n"
    "        include ..\\inc\\oszarv.inc\n"
    "        include ..\\inc\\orlazvms.inc\n"
    "\n"
    ";Version 1.0\n"
    "\n"
    "        DSEG\n"
    "\n"
    "GLDEF_D zvb_%s word\n"
    "    db      0,0\n"
    "    dw      G_SEG_SEL_DS\n"
    "    dw      0\n"
    "    dw      %d\n"
    "    dw      %d,%d\n"
    "    dw      offset DGROUP:pic\n"
    "\n"
    "pic     label   byte\n";

// The newline that ends the last data line, then the closing segments.
constexpr const char ASM_TAIL[] =
    "\n"
    "        ENDDS\n"
    "\n"
    "        USEG\n"
    "        ENDDU\n"
    "\n"
    "        PSEG\n"
    "        ENDPS\n"
    "\n"
    "        end\n";

}  // namespace

// One data value; a line holds at most 16 of them, or one row when rows are
// shorter.
void WRITE_HEX(uint16_t data) {
    if (HEX_COUNT == 0)
        WRITE_FORMATTED("\n    db      0%02xh", {SK_A16(data)});
    else
        WRITE_FORMATTED(",0%02xh", {SK_A16(data)});
    ++HEX_COUNT;
    if (HEX_COUNT == 16 || HEX_COUNT == ZVBYTEWID) HEX_COUNT = 0;
}

// Every PCX row is decoded to its BYTEWID bytes (the code that completes the
// row is taken whole and what it holds beyond the row is dropped), and exactly
// ZVBYTEWID values are written for it: its first ZVBYTEWID bytes, then 000h
// where the row is shorter.  So a run over a row's padding never moves the
// rows below it.
void WRITE_ASM_FILE(uint16_t bytewid, const SK_POINT* size) {
    ZVBYTEWID = ZV_BYTEWID(size->X);
    WRITE_FORMATTED(ASM_HEAD, {SK_AS(IN_NAME), SK_AS(IN_NAME), SK_AS(IN_NAME), SK_A16(ZVBYTEWID),
                               SK_A16(size->X), SK_A16(size->Y)});
    uint16_t height = static_cast<uint16_t>(size->Y);
    uint16_t taken = bytewid < ZVBYTEWID ? bytewid : ZVBYTEWID;
    for (uint16_t y = 0; y < height; ++y) {
        uint16_t len = 0;
        uint8_t byte = 0;
        for (uint16_t count = 0; count < bytewid; ++count) {
            while (len == 0) byte = READ_PCX_BYTE(&len);
            --len;
            if (count < taken) WRITE_HEX(REV(byte));
        }
        for (uint16_t count = taken; count < ZVBYTEWID; ++count) WRITE_HEX(0);
    }
    WRITE_FORMATTED(ASM_TAIL);
}

void CONVERT_PCX_TO_ASM() {
    SK_POINT size;
    uint16_t bplin = CHECK_PCX_HEADER(&size);
    WRITE_ASM_FILE(bplin, &size);
}

void RESET_PCX2ASM() {
    ZVBYTEWID = 0;
    HEX_COUNT = 0;
}
