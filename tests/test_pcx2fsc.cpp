// -F: a strip of glyphs in a PCX image to font source, whole output files
// compared byte for byte.
#include "tests/gen_fixture.h"
#include "tests/inprocess.h"

#include <gtest/gtest.h>

namespace {

struct FSC_RUN {
    RUN_RESULT RESULT;
    std::string TEXT;
    bool MADE;
};

FSC_RUN RUN_FSC(const SCRATCH& s, const BYTES& pcx, std::vector<std::string> flags = {}) {
    s.WRITE("font.pcx", pcx);
    flags.insert(flags.begin(), "-F");
    flags.push_back("font");
    FSC_RUN run{RUN_PICVERT(s.DIR, flags), "", s.EXISTS("font.fsc")};
    if (run.MADE) run.TEXT = s.READ_TEXT("font.fsc");
    return run;
}

// One stored row of BYTES bytes from a picture row of '1' (ink) and '0'.
BYTES ROW_BITS(const std::string& bits, size_t bytes) {
    BYTES row(bytes, 0);
    for (size_t x = 0; x < bits.size() && x / 8 < bytes; ++x)
        if (bits[x] == '1') row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
    return row;
}

std::vector<BYTES> ROWS_BITS(const std::vector<std::string>& rows, size_t bytes) {
    std::vector<BYTES> out;
    for (const auto& r : rows) out.push_back(ROW_BITS(r, bytes));
    return out;
}

TEST(Pcx2Fsc, AbcStripExample) {
    // 4 wide: a glyph of 2 columns and its blank column, then one column at
    // the right edge.  The file ends right after the blank row below.
    SCRATCH s;
    s.WRITE("abc.pcx", PCX_FILE(PCX_SIZE(4, 4, 2), ROWS_BITS({"1101", "0101", "1001", "0000"}, 2)));
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-F", "abc"});
    EXPECT_EQ(r.STATUS, 0);
    EXPECT_EQ(r.STDOUT, PROGRESS(s, "ABC.PCX", "pcx to fsc"));
    EXPECT_EQ(s.READ_TEXT("abc.fsc"),
              CRLF_LINES(JOIN(FSC_HEAD("abc", 3), {"110", "010", "100", "", "1", "1", "1", ""})));
}

TEST(Pcx2Fsc, StripIsFoundBelowBlankRowsAndNothingBelowItIsRead) {
    // Blank rows above; after the blank row below the strip comes a lone
    // count byte that would fail if it were read; the header claims 1 row.
    BYTES pcx = PCX_FILE(PCX_SIZE(4, 1, 2), ROWS_BITS({"0000", "0000", "0000", "1101", "0101", "1001", "0000"}, 2));
    pcx.push_back(0xC5);
    SCRATCH s;
    FSC_RUN run = RUN_FSC(s, pcx);
    EXPECT_EQ(run.RESULT.STATUS, 0);
    EXPECT_EQ(run.TEXT, CRLF_LINES(JOIN(FSC_HEAD("font", 3), {"110", "010", "100", "", "1", "1", "1", ""})));
}

TEST(Pcx2Fsc, InvertExchangesInk) {
    // Width 8 in 2 bytes a row.  Plain: the strip is rows 1 and 2.  With -I
    // the set bits are blank: the strip is rows 0 and 1; the second byte of
    // each row lies right of the width and is never ink either way.
    BYTES pcx = PCX_FILE(PCX_SIZE(8, 4, 2), {{0x00, 0x00}, {0xF0, 0x00}, {0xFF, 0x00}, {0x00, 0x00}});
    SCRATCH s;
    FSC_RUN plain = RUN_FSC(s, pcx);
    EXPECT_EQ(plain.RESULT.STATUS, 0);
    EXPECT_EQ(plain.TEXT, CRLF_LINES(JOIN(FSC_HEAD("font", 2), {"11110000", "11111111", ""})));
    FSC_RUN inverted = RUN_FSC(s, pcx, {"-I"});
    EXPECT_EQ(inverted.RESULT.STATUS, 0);
    EXPECT_EQ(inverted.TEXT, CRLF_LINES(JOIN(FSC_HEAD("font", 2), {"11111111", "00001111", ""})));
}

TEST(Pcx2Fsc, StripReachingTheImageEndIsReadPastEnd) {
    SCRATCH s;
    FSC_RUN run = RUN_FSC(s, PCX_FILE(PCX_SIZE(4, 3, 2), ROWS_BITS({"0000", "1100", "0110"}, 2)));
    EXPECT_EQ(run.RESULT.STATUS, 254);
    EXPECT_EQ(run.RESULT.STDOUT, PROGRESS(s, "FONT.PCX", "pcx to fsc") + CRLF_LINES({PAST_END}));
    EXPECT_FALSE(run.MADE);

    // No ink at all: the same.
    run = RUN_FSC(s, PCX_FILE(PCX_SIZE(4, 3, 2), ROWS_BITS({"0000", "0000", "0000"}, 2)));
    EXPECT_EQ(run.RESULT.STATUS, 254);
    EXPECT_FALSE(run.MADE);
}

TEST(Pcx2Fsc, SixtyThreeRowsAcceptedSixtyFourTooHigh) {
    for (int rows : {63, 64}) {
        SCOPED_TRACE(rows);
        std::vector<BYTES> image(static_cast<size_t>(rows), BYTES{0x80, 0x00});
        image.push_back({0x00, 0x00});
        SCRATCH s;
        FSC_RUN run = RUN_FSC(s, PCX_FILE(PCX_SIZE(1, rows + 1, 2), image));
        if (rows == 63) {
            EXPECT_EQ(run.RESULT.STATUS, 0);
            std::vector<std::string> lines(63, "1");
            lines.push_back("");
            EXPECT_EQ(run.TEXT, CRLF_LINES(JOIN(FSC_HEAD("font", 63), lines)));
        } else {
            EXPECT_EQ(run.RESULT.STATUS, 255);
            EXPECT_EQ(run.RESULT.STDOUT, PROGRESS(s, "FONT.PCX", "pcx to fsc") + CRLF_LINES({"Font too high"}));
            EXPECT_FALSE(run.MADE);
        }
    }
}

TEST(Pcx2Fsc, CellsRunFromInkToInkAndBlankEdgesGoToNoneOrTheLast) {
    // Two blank columns at the left belong to no cell; a one-column gap stays
    // with the first cell; blank columns at the right edge go to the last.
    SCRATCH s;
    FSC_RUN run =
        RUN_FSC(s, PCX_FILE(PCX_SIZE(12, 3, 2), ROWS_BITS({"001101100000", "000100100000", "000000000000"}, 2)));
    EXPECT_EQ(run.RESULT.STATUS, 0);
    EXPECT_EQ(run.TEXT, CRLF_LINES(JOIN(FSC_HEAD("font", 2), {"110", "010", "", "1100000", "0100000", ""})));
}

TEST(Pcx2Fsc, CellOfSixtyFourColumnsAcceptedSixtyFiveTooWide) {
    std::string ink64(64, '0'), ink65(65, '0');
    ink64[0] = ink65[0] = '1';
    SCRATCH s;
    FSC_RUN run = RUN_FSC(s, PCX_FILE(PCX_SIZE(64, 2, 8), ROWS_BITS({ink64, ""}, 8)));
    EXPECT_EQ(run.RESULT.STATUS, 0);
    EXPECT_EQ(run.TEXT, CRLF_LINES(JOIN(FSC_HEAD("font", 1), {ink64, ""})));
    // The failures below keep that earlier output whole.
    const std::string earlier = run.TEXT;

    run = RUN_FSC(s, PCX_FILE(PCX_SIZE(65, 2, 10), ROWS_BITS({ink65, ""}, 10)));
    EXPECT_EQ(run.RESULT.STATUS, 255);
    EXPECT_EQ(run.RESULT.STDOUT, PROGRESS(s, "FONT.PCX", "pcx to fsc") + CRLF_LINES({"Character 0 too wide"}));
    EXPECT_EQ(run.TEXT, earlier);

    // The number is the index of the cell: here the second one.
    std::string two(70, '0');
    two[0] = two[5] = '1';
    run = RUN_FSC(s, PCX_FILE(PCX_SIZE(70, 2, 10), ROWS_BITS({two, ""}, 10)));
    EXPECT_EQ(run.RESULT.STATUS, 255);
    EXPECT_EQ(run.RESULT.STDOUT, PROGRESS(s, "FONT.PCX", "pcx to fsc") + CRLF_LINES({"Character 1 too wide"}));
    EXPECT_EQ(run.TEXT, earlier);
}

TEST(Pcx2Fsc, PixelsTheStoredRowDoesNotHoldAreNeverInk) {
    // Width 24 in 2 bytes a row: columns 16 to 23 have no bits.  With -I the
    // row FF FF is blank although its missing pixels would be set.
    BYTES pcx = PCX_FILE(PCX_SIZE(24, 2, 2), {{0x7F, 0xFF}, {0xFF, 0xFF}});
    SCRATCH s;
    FSC_RUN run = RUN_FSC(s, pcx, {"-I"});
    EXPECT_EQ(run.RESULT.STATUS, 0);
    EXPECT_EQ(run.TEXT, CRLF_LINES(JOIN(FSC_HEAD("font", 1), {"100000000000000000000000", ""})));
    const std::string earlier = run.TEXT;

    // Rows of no bytes hold no ink and take no input: read past end, at
    // once; the earlier output stays whole.
    run = RUN_FSC(s, PCX_FILE(PCX_SIZE(8, 100, 0), {}));
    EXPECT_EQ(run.RESULT.STATUS, 254);
    EXPECT_EQ(run.RESULT.STDOUT, PROGRESS(s, "FONT.PCX", "pcx to fsc") + CRLF_LINES({PAST_END}));
    EXPECT_EQ(run.TEXT, earlier);
}

TEST(Pcx2Fsc, ExtremeSizes) {
    // Width 32767 in 4096 bytes a row: two glyphs far to the right.
    std::string wide(32767, '0');
    wide[32700] = wide[32720] = '1';
    SCRATCH s;
    FSC_RUN run = RUN_FSC(s, PCX_FILE(PCX_SIZE(32767, 2, 4096), ROWS_BITS({wide, ""}, 4096)));
    EXPECT_EQ(run.RESULT.STATUS, 0);
    EXPECT_EQ(run.TEXT, CRLF_LINES(JOIN(FSC_HEAD("font", 1), {wide.substr(32700, 20), "", wide.substr(32720), ""})));
    // The failures below keep that earlier output whole.
    const std::string earlier = run.TEXT;

    // Width 0 has no column that could hold ink: read past end.
    run = RUN_FSC(s, PCX_FILE(PCX_SIZE(0, 2, 2), {{0xFF, 0xFF}, {0xFF, 0xFF}}));
    EXPECT_EQ(run.RESULT.STATUS, 254);
    EXPECT_EQ(run.TEXT, earlier);

    // BPLIN 65535: rows far longer than the data.
    run = RUN_FSC(s, PCX_CODES(PCX_SIZE(16, 1, 65535), BYTES(100, 0x11)));
    EXPECT_EQ(run.RESULT.STATUS, 254);
    EXPECT_EQ(run.RESULT.STDOUT, PROGRESS(s, "FONT.PCX", "pcx to fsc") + CRLF_LINES({PAST_END}));
    EXPECT_EQ(run.TEXT, earlier);
}

TEST(Pcx2Fsc, NoHeapBlockForARowIsAnUnrecoverableError) {
    SCRATCH s;
    s.WRITE("font.pcx", PCX_FILE(PCX_SIZE(8, 2, 30000), {BYTES(30000, 0x80), BYTES(30000, 0)}));
    RUN_RESULT r;
    {
        HEAP_LIMIT limit(16384);
        r = RUN_INPROCESS(s.DIR, {"-F", "font"});
    }
    EXPECT_EQ(r.STATUS, 1);
    EXPECT_NE(r.STDOUT.find("\r\nSKLIB UNRECOVERABLE ERROR 20 11"), std::string::npos) << r.STDOUT;
}

}  // namespace
