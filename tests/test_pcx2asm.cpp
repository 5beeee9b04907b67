// -A: a PCX image to assembler source, whole output files compared byte for
// byte.
#include "tests/gen_fixture.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> ASM_HEAD_LINES(const std::string& name, int bytewid, int width, int height) {
    return {"        title   " + name,
            "        name    " + name,
            "        include ..\\inc\\sk_std.inc",
            "        include ..\\inc\\oszarv.inc",
            "        include ..\\inc\\orlazvms.inc",
            "",
            ";Version 1.0",
            "",
            "        DSEG",
            "",
            "GLDEF_D zvb_" + name + " word",
            "    db      0,0",
            "    dw      G_SEG_SEL_DS",
            "    dw      0",
            "    dw      " + std::to_string(bytewid),
            "    dw      " + std::to_string(width) + "," + std::to_string(height),
            "    dw      offset DGROUP:pic",
            "",
            "pic     label   byte",
            ""};
}

const std::vector<std::string> ASM_TAIL_LINES = {
    "        ENDDS", "", "        USEG", "        ENDDU", "", "        PSEG", "        ENDPS", "", "        end"};

std::string ASM_FILE(const std::string& name, int bytewid, int width, int height,
                     const std::vector<std::string>& data_lines) {
    return CRLF_LINES(JOIN(JOIN(ASM_HEAD_LINES(name, bytewid, width, height), data_lines), ASM_TAIL_LINES));
}

// Data lines for a stream of values: one row per line up to 16 values a row,
// else lines of 16 running across the rows.
std::vector<std::string> DATA_LINES(const BYTES& values, int bytewid) {
    size_t group = bytewid <= 16 ? static_cast<size_t>(bytewid) : 16;
    std::vector<std::string> lines;
    for (size_t i = 0; i < values.size(); i += group) {
        std::string line = "    db      ";
        for (size_t j = i; j < values.size() && j < i + group; ++j) {
            char cell[8];
            std::snprintf(cell, sizeof cell, "%s0%02Xh", j == i ? "" : ",", values[j]);
            line += cell;
        }
        lines.push_back(line);
    }
    return lines;
}

struct ASM_RUN {
    RUN_RESULT RESULT;
    std::string TEXT;
};

ASM_RUN RUN_ASM(const SCRATCH& s, const BYTES& pcx, std::vector<std::string> flags = {}) {
    s.WRITE("pic.pcx", pcx);
    flags.insert(flags.begin(), "-A");
    flags.push_back("pic");
    ASM_RUN run{RUN_PICVERT(s.DIR, flags), ""};
    if (s.EXISTS("pic.asm")) run.TEXT = s.READ_TEXT("pic.asm");
    return run;
}

TEST(Pcx2Asm, ArrowExampleWithAndWithoutInvert) {
    // 20 x 2: four bytes a row; 0x01 gives 080h and 0x80 gives 001h.
    const std::string expected = CRLF_LINES({
        "        title   arrow",
        "        name    arrow",
        "        include ..\\inc\\sk_std.inc",
        "        include ..\\inc\\oszarv.inc",
        "        include ..\\inc\\orlazvms.inc",
        "",
        ";Version 1.0",
        "",
        "        DSEG",
        "",
        "GLDEF_D zvb_arrow word",
        "    db      0,0",
        "    dw      G_SEG_SEL_DS",
        "    dw      0",
        "    dw      4",
        "    dw      20,2",
        "    dw      offset DGROUP:pic",
        "",
        "pic     label   byte",
        "",
        "    db      0FFh,0F0h,00Fh,000h",
        "    db      001h,080h,00Ch,000h",
        "        ENDDS",
        "",
        "        USEG",
        "        ENDDU",
        "",
        "        PSEG",
        "        ENDPS",
        "",
        "        end",
    });
    for (std::vector<std::string> flags : {std::vector<std::string>{"-A", "arrow"}, {"-A", "-I", "arrow"}}) {
        SCRATCH s;
        s.WRITE("arrow.pcx", PCX_FILE(PCX_SIZE(20, 2, 4), {{0xFF, 0x0F, 0xF0, 0x00}, {0x80, 0x01, 0x30, 0x00}}));
        RUN_RESULT r = RUN_PICVERT(s.DIR, flags);
        EXPECT_EQ(r.STATUS, 0);
        EXPECT_EQ(r.STDOUT, PROGRESS(s, "ARROW.PCX", "pcx to asm"));
        EXPECT_EQ(s.READ_TEXT("arrow.asm"), expected);
    }
}

TEST(Pcx2Asm, HeightZeroWritesOnlyHeaderEmptyLineAndTail) {
    SCRATCH s;
    ASM_RUN run = RUN_ASM(s, PCX_FILE(PCX_SIZE(16, 0, 2), {}));
    EXPECT_EQ(run.RESULT.STATUS, 0);
    EXPECT_EQ(run.TEXT, ASM_FILE("pic", 2, 16, 0, {}));
}

TEST(Pcx2Asm, WidthsGiveWholeWordRowsAndLinesOfSixteen) {
    struct CASE {
        int WIDTH, HEIGHT, BYTEWID;
    };
    for (CASE c : {CASE{16, 2, 2}, CASE{17, 2, 4}, CASE{128, 2, 16}, CASE{144, 3, 18}}) {
        SCOPED_TRACE(c.WIDTH);
        std::vector<BYTES> rows;
        BYTES values;
        for (int y = 0; y < c.HEIGHT; ++y) {
            BYTES row;
            for (int i = 0; i < c.BYTEWID; ++i) row.push_back(static_cast<uint8_t>(y * 37 + i * 11 + 1));
            for (uint8_t b : row) values.push_back(REVERSED(b));
            rows.push_back(row);
        }
        SCRATCH s;
        ASM_RUN run = RUN_ASM(s, PCX_FILE(PCX_SIZE(c.WIDTH, c.HEIGHT, c.BYTEWID), rows));
        EXPECT_EQ(run.RESULT.STATUS, 0);
        std::vector<std::string> lines = DATA_LINES(values, c.BYTEWID);
        EXPECT_EQ(run.TEXT, ASM_FILE("pic", c.BYTEWID, c.WIDTH, c.HEIGHT, lines));
        if (c.WIDTH == 144) {
            // 54 values: three lines of 16, the second holding the end of
            // row 0 and the start of row 1, then the remaining 6.
            ASSERT_EQ(lines.size(), 4u);
            EXPECT_EQ(lines[1],
                      "    db      08Dh,03Dh,064h,08Ch,03Ch,0E2h,04Ah,0BAh,016h,0CEh,07Eh,091h,029h,0F9h,055h,"
                      "0ADh");
            EXPECT_EQ(std::count(lines[3].begin(), lines[3].end(), 'h'), 6);
        }
    }
}

TEST(Pcx2Asm, LongerStoredRowsPassOverTheirDecodedPadding) {
    // Width 8 with 4 bytes a row; the middle row is one run over its padding.
    SCRATCH s;
    ASM_RUN run =
        RUN_ASM(s, PCX_CODES(PCX_SIZE(8, 3, 4), {0x81, 0x00, 0xAA, 0xBB, 0xC4, 0x00, 0x3C, 0x0F, 0x11, 0x22}));
    EXPECT_EQ(run.RESULT.STATUS, 0);
    EXPECT_EQ(run.TEXT,
              ASM_FILE("pic", 2, 8, 3, {"    db      081h,000h", "    db      000h,000h", "    db      03Ch,0F0h"}));
}

TEST(Pcx2Asm, ShorterStoredRowsArePaddedWithZeros) {
    // Width 20 needs 4 bytes a row; the file stores 3 (an odd BPLIN).
    SCRATCH s;
    ASM_RUN run = RUN_ASM(s, PCX_CODES(PCX_SIZE(20, 3, 3), {0x12, 0x34, 0x56, 0xC3, 0x00, 0xC1, 0xFE, 0x01, 0x80}));
    EXPECT_EQ(run.RESULT.STATUS, 0);
    EXPECT_EQ(run.TEXT, ASM_FILE("pic", 4, 20, 3,
                                 {"    db      048h,02Ch,06Ah,000h", "    db      000h,000h,000h,000h",
                                  "    db      07Fh,080h,001h,000h"}));

    // Width 8 stored in single bytes: every row its byte and one 000h.
    SCRATCH t;
    run = RUN_ASM(t, PCX_CODES(PCX_SIZE(8, 2, 1), {0x01, 0xC1, 0xF0}));
    EXPECT_EQ(run.RESULT.STATUS, 0);
    EXPECT_EQ(run.TEXT, ASM_FILE("pic", 2, 8, 2, {"    db      080h,000h", "    db      00Fh,000h"}));
}

TEST(Pcx2Asm, RunPastRowEndNeverShiftsTheRowsBelow) {
    // Row 0: one run of 6 for 4 bytes.  Row 1: a run of none, then 4 bytes.
    // Row 2: a byte, then a run of 5 that completes the row.
    SCRATCH s;
    ASM_RUN run =
        RUN_ASM(s, PCX_CODES(PCX_SIZE(32, 3, 4), {0xC6, 0xAA, 0xC0, 0x77, 0x01, 0x02, 0x03, 0x04, 0x11, 0xC5, 0x22}));
    EXPECT_EQ(run.RESULT.STATUS, 0);
    EXPECT_EQ(run.TEXT, ASM_FILE("pic", 4, 32, 3,
                                 {"    db      055h,055h,055h,055h", "    db      080h,040h,0C0h,020h",
                                  "    db      088h,044h,044h,044h"}));
}

TEST(Pcx2Asm, TheCompletingRunGivesTheValuesPastAShortRow) {
    // 53 x 1: 8 values a row, 7 stored; the one run of 59 bytes of 0xB7
    // completes the row and holds the eighth value too, as -P takes it.
    SCRATCH s;
    ASM_RUN run = RUN_ASM(s, PCX_CODES(PCX_SIZE(53, 1, 7), {0xFB, 0xB7}));
    EXPECT_EQ(run.RESULT.STATUS, 0);
    EXPECT_EQ(run.TEXT, ASM_FILE("pic", 8, 53, 1, {"    db      0EDh,0EDh,0EDh,0EDh,0EDh,0EDh,0EDh,0EDh"}));

    // Rows that hold fewer values still end in 000h, also after a row that
    // held them all.
    run = RUN_ASM(s, PCX_CODES(PCX_SIZE(53, 2, 7), {0xC9, 0x01, 0xC7, 0x02}));
    EXPECT_EQ(run.RESULT.STATUS, 0);
    EXPECT_EQ(run.TEXT, ASM_FILE("pic", 8, 53, 2,
                                 {"    db      080h,080h,080h,080h,080h,080h,080h,080h",
                                  "    db      040h,040h,040h,040h,040h,040h,040h,000h"}));
}

TEST(Pcx2Asm, ExtremeSizes) {
    // Rows of no bytes: every value 000h, nothing read.
    SCRATCH s;
    ASM_RUN run = RUN_ASM(s, PCX_CODES(PCX_SIZE(16, 2, 0), {}));
    EXPECT_EQ(run.RESULT.STATUS, 0);
    EXPECT_EQ(run.TEXT, ASM_FILE("pic", 2, 16, 2, {"    db      000h,000h", "    db      000h,000h"}));

    // Width 0: the rows are read, no value is written.
    run = RUN_ASM(s, PCX_CODES(PCX_SIZE(0, 2, 2), {0x01, 0x02, 0xC2, 0x03}));
    EXPECT_EQ(run.RESULT.STATUS, 0);
    EXPECT_EQ(run.TEXT, ASM_FILE("pic", 0, 0, 2, {}));

    // Width 32767: 4096 values a row, 2 of them stored.
    BYTES values(4096, 0);
    values[0] = 0x55;
    values[1] = 0xAA;
    run = RUN_ASM(s, PCX_CODES(PCX_SIZE(32767, 1, 2), {0xAA, 0x55}));
    EXPECT_EQ(run.RESULT.STATUS, 0);
    EXPECT_EQ(run.TEXT, ASM_FILE("pic", 4096, 32767, 1, DATA_LINES(values, 4096)));
    const std::string earlier = run.TEXT;

    // BPLIN 65535: rows far longer than the data.  The earlier output stays whole.
    run = RUN_ASM(s, PCX_CODES(PCX_SIZE(16, 1, 65535), BYTES(100, 0x11)));
    EXPECT_EQ(run.RESULT.STATUS, 254);
    EXPECT_EQ(run.RESULT.STDOUT, PROGRESS(s, "PIC.PCX", "pcx to asm") + CRLF_LINES({PAST_END}));
    EXPECT_EQ(s.READ_TEXT("pic.asm"), earlier);
}

}  // namespace
