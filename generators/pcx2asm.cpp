// PCX2ASM: a PCX image to assembler source.  The image becomes a bitmap
// descriptor under the label zvb_<name> and its rows as byte data, in the
// picture file's row layout (whole 16-bit words) and bit order.
#include "pcx2asm.h"

#include "pcx2.h"

#include <cstring>

namespace {

// The opening of a data line.
constexpr char OPENING[] = "\n    db      ";

struct PCX2ASM_STATE {
    // The output's bytes per row.
    uint16_t ZVBYTEWID = 0;
    // Data values already on the current data line.
    uint16_t HEX_COUNT = 0;
    // The text of the data line being made: its opening newline and the
    // values so far.  It joins the pending text of WRITE_FORMATTED as one
    // piece when the line is complete, and before the tail (END_HEX_LINE); its
    // newline then ends the line before it, as each value's text would have
    // one by one.
    char HEX_LINE[sizeof OPENING - 1 + 4 + 15 * 5] = {};
    uint16_t HEX_LINE_LEN = 0;
    // The row being decoded.
    uint8_t ROW[ZV_MOST_BYTEWID] = {};
};

PCX2ASM_STATE STATE;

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

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// The text "0%02xh" of every byte value: '0', two upper-case hexadecimal
// digits and 'h'.
struct HEX_TABLE {
    char TEXT[256][4];
};

constexpr HEX_TABLE MAKE_HEX_TABLE() {
    HEX_TABLE table{};
    for (unsigned v = 0; v < 256; ++v) {
        table.TEXT[v][0] = '0';
        table.TEXT[v][1] = HEX_DIGITS[v >> 4];
        table.TEXT[v][2] = HEX_DIGITS[v & 0xF];
        table.TEXT[v][3] = 'h';
    }
    return table;
}

constexpr HEX_TABLE HEX_OF = MAKE_HEX_TABLE();
static_assert(HEX_OF.TEXT[0xA5][1] == 'A' && HEX_OF.TEXT[0x0F][1] == '0' && HEX_OF.TEXT[0x0F][2] == 'F');

void END_HEX_LINE() {
    WRITE_TEXT(STATE.HEX_LINE, STATE.HEX_LINE_LEN);
    STATE.HEX_LINE_LEN = 0;
}

// Hands the data line over when ON_LINE values make it complete: 16 values,
// or ZVBYTEWID when that comes first.
bool LINE_COMPLETE(uint16_t on_line) { return on_line == 16 || on_line == STATE.ZVBYTEWID; }

// COUNT data values.  A line holds at most 16 of them, or one row when rows
// are shorter; its first value is written as "\n    db      0%02xh", each
// further one as ",0%02xh".
void WRITE_HEX_VALUES(const uint8_t* values, uint16_t count) {
    char* at = STATE.HEX_LINE + STATE.HEX_LINE_LEN;
    uint16_t on_line = STATE.HEX_COUNT;
    while (count != 0) {
        // The values that go on the current line: up to where it is complete.
        uint16_t limit = STATE.ZVBYTEWID > on_line && STATE.ZVBYTEWID < 16 ? STATE.ZVBYTEWID : 16;
        uint16_t n = count < limit - on_line ? count : static_cast<uint16_t>(limit - on_line);
        const uint8_t* end = values + n;
        if (on_line == 0) {
            std::memcpy(at, OPENING, sizeof OPENING - 1);
            std::memcpy(at + sizeof OPENING - 1, HEX_OF.TEXT[*values++], 4);
            at += sizeof OPENING - 1 + 4;
        }
        for (; values < end; ++values, at += 5) {
            at[0] = ',';
            std::memcpy(at + 1, HEX_OF.TEXT[*values], 4);
        }
        on_line = static_cast<uint16_t>(on_line + n);
        count = static_cast<uint16_t>(count - n);
        if (LINE_COMPLETE(on_line)) {
            on_line = 0;
            STATE.HEX_LINE_LEN = static_cast<uint16_t>(at - STATE.HEX_LINE);
            END_HEX_LINE();
            at = STATE.HEX_LINE;
        }
    }
    STATE.HEX_LINE_LEN = static_cast<uint16_t>(at - STATE.HEX_LINE);
    STATE.HEX_COUNT = on_line;
}

// Every PCX row is decoded as a row is read (codes until BYTEWID bytes, the
// completing code whole), and exactly ZVBYTEWID values are written for it:
// its first ZVBYTEWID decoded bytes, then 000h where the row holds fewer.
// So a run over a row's padding never moves the rows below it.
void WRITE_ASM_FILE(uint16_t bytewid, const SK_POINT* size) {
    STATE.ZVBYTEWID = ZV_BYTEWID(size->X);
    WRITE_FORMATTED(ASM_HEAD, {SK_AS(RUN.IN_NAME), SK_AS(RUN.IN_NAME), SK_AS(RUN.IN_NAME), SK_A16(STATE.ZVBYTEWID),
                               SK_A16(size->X), SK_A16(size->Y)});
    uint16_t height = static_cast<uint16_t>(size->Y);
    for (uint16_t y = 0; y < height; ++y) {
        // The codes put each byte down with its bit order reversed.
        uint32_t kept = READ_PCX_ROW(bytewid, {STATE.ROW, STATE.ZVBYTEWID}, STATE.ZVBYTEWID,
                                     [](uint8_t byte) { return REV(byte); });
        if (kept < STATE.ZVBYTEWID) std::memset(STATE.ROW + kept, 0, STATE.ZVBYTEWID - kept);
        WRITE_HEX_VALUES(STATE.ROW, STATE.ZVBYTEWID);
    }
    // A last line of fewer than 16 values (rows of more than 16 bytes).
    if (STATE.HEX_LINE_LEN != 0) END_HEX_LINE();
    WRITE_FORMATTED(ASM_TAIL);
}

}  // namespace

void CONVERT_PCX_TO_ASM() {
    SK_POINT size;
    uint16_t bplin = CHECK_PCX_HEADER(&size);
    WRITE_ASM_FILE(bplin, &size);
}

void RESET_PCX2ASM() { STATE = {}; }
