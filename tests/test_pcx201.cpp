// -C: one character in a PCX image to font source, whole output files
// compared byte for byte.
#include "tests/gen_fixture.h"

#include <gtest/gtest.h>

namespace {

struct C_RUN {
    RUN_RESULT RESULT;
    std::string TEXT;
};

C_RUN RUN_01(const SCRATCH& s, const BYTES& pcx, std::vector<std::string> flags = {}) {
    s.WRITE("ch.pcx", pcx);
    flags.insert(flags.begin(), "-C");
    flags.push_back("ch");
    C_RUN run{RUN_PICVERT(s.DIR, flags), ""};
    if (s.EXISTS("ch.fsc")) run.TEXT = s.READ_TEXT("ch.fsc");
    return run;
}

std::string BITS(const BYTES& row) {
    std::string text;
    for (uint8_t b : row)
        for (int i = 7; i >= 0; --i) text += (b >> i) & 1 ? '1' : '0';
    return text;
}

TEST(Pcx201, DotExampleWithAndWithoutInvert) {
    // No empty line after the character; -I changes nothing.
    const std::string expected = CRLF_LINES(JOIN(FSC_HEAD("dot", 2), {"101", "010"}));
    for (std::vector<std::string> flags : {std::vector<std::string>{"-C", "dot"}, {"-C", "-I", "dot"}}) {
        SCRATCH s;
        s.WRITE("dot.pcx", PCX_FILE(PCX_SIZE(3, 2, 2), {{0xA0, 0x00}, {0x40, 0x00}}));
        RUN_RESULT r = RUN_PICVERT(s.DIR, flags);
        EXPECT_EQ(r.STATUS, 0);
        EXPECT_EQ(r.STDOUT, PROGRESS(s, "DOT.PCX", "pcx to 01"));
        EXPECT_EQ(s.READ_TEXT("dot.fsc"), expected);
    }
}

TEST(Pcx201, LargePictureIsCutToSixtyFourBySixtyFour) {
    // 100 x 80 in 14 bytes a row; the file ends after row 64, which is as far
    // as the character is read.
    std::vector<BYTES> rows;
    std::vector<std::string> lines;
    for (int y = 0; y < 64; ++y) {
        BYTES row;
        for (int i = 0; i < 14; ++i) row.push_back(static_cast<uint8_t>(y * 13 + i * 7 + 3));
        rows.push_back(row);
        lines.push_back(BITS(row).substr(0, 64));
    }
    SCRATCH s;
    C_RUN run = RUN_01(s, PCX_FILE(PCX_SIZE(100, 80, 14), rows));
    EXPECT_EQ(run.RESULT.STATUS, 0);
    EXPECT_EQ(run.TEXT, CRLF_LINES(JOIN(FSC_HEAD("ch", 64), lines)));
}

TEST(Pcx201, RowsShorterThanEightBytesAreDecodedWhole) {
    struct CASE {
        int WIDTH;
        BYTES CODES;
        std::vector<std::string> LINES;
    };
    const CASE cases[] = {
        // 5 wide in 2 bytes: both bytes decoded, 5 digits shown.
        {5, {0xC1, 0xF8, 0x55, 0x88, 0x00}, {"11111", "10001"}},
        // 12 wide: 8 digits of the first byte and 4 of the second.  The run
        // of 3 in row 0 completes it; its last byte is dropped.
        {12, {0xAB, 0xC1, 0xCD, 0xC3, 0xFF, 0x12, 0x34}, {"101010111100", "111111111111", "000100100011"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.WIDTH);
        SCRATCH s;
        int height = static_cast<int>(c.LINES.size());
        C_RUN run = RUN_01(s, PCX_CODES(PCX_SIZE(c.WIDTH, height, 2), c.CODES));
        EXPECT_EQ(run.RESULT.STATUS, 0);
        EXPECT_EQ(run.TEXT, CRLF_LINES(JOIN(FSC_HEAD("ch", height), c.LINES)));
    }
}

TEST(Pcx201, PixelsTheStoredRowDoesNotHoldAreZeros) {
    // 24 wide in 2 bytes: the third byte's digits are '0'.
    SCRATCH s;
    C_RUN run = RUN_01(s, PCX_CODES(PCX_SIZE(24, 1, 2), {0xC2, 0xFF}));
    EXPECT_EQ(run.RESULT.STATUS, 0);
    EXPECT_EQ(run.TEXT, CRLF_LINES(JOIN(FSC_HEAD("ch", 1), {"111111111111111100000000"})));

    // Rows of no bytes: every digit '0', nothing read.
    run = RUN_01(s, PCX_CODES(PCX_SIZE(5, 2, 0), {}));
    EXPECT_EQ(run.RESULT.STATUS, 0);
    EXPECT_EQ(run.TEXT, CRLF_LINES(JOIN(FSC_HEAD("ch", 2), {"00000", "00000"})));
}

TEST(Pcx201, DataEndingEarlyIsReadPastEnd) {
    SCRATCH s;
    C_RUN run = RUN_01(s, PCX_CODES(PCX_SIZE(8, 3, 1), {0x81, 0x42}));
    EXPECT_EQ(run.RESULT.STATUS, 254);
    EXPECT_EQ(run.RESULT.STDOUT, PROGRESS(s, "CH.PCX", "pcx to 01") + CRLF_LINES({PAST_END}));
    EXPECT_FALSE(s.EXISTS("ch.fsc"));
}

TEST(Pcx201, ExtremeSizes) {
    // Width 0: empty lines.
    SCRATCH s;
    C_RUN run = RUN_01(s, PCX_CODES(PCX_SIZE(0, 2, 2), {0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(run.RESULT.STATUS, 0);
    EXPECT_EQ(run.TEXT, CRLF_LINES(JOIN(FSC_HEAD("ch", 2), {"", ""})));

    // Width 32767 in 4096 bytes a row: 64 digits.
    run = RUN_01(s, PCX_FILE(PCX_SIZE(32767, 1, 4096), {BYTES(4096, 0x81)}));
    EXPECT_EQ(run.RESULT.STATUS, 0);
    EXPECT_EQ(run.TEXT, CRLF_LINES(JOIN(FSC_HEAD("ch", 1), {BITS(BYTES(8, 0x81))})));
    const std::string earlier = run.TEXT;

    // BPLIN 65535: rows far longer than the data.  The earlier output stays whole.
    run = RUN_01(s, PCX_CODES(PCX_SIZE(16, 1, 65535), BYTES(100, 0x11)));
    EXPECT_EQ(run.RESULT.STATUS, 254);
    EXPECT_EQ(run.RESULT.STDOUT, PROGRESS(s, "CH.PCX", "pcx to 01") + CRLF_LINES({PAST_END}));
    EXPECT_EQ(s.READ_TEXT("ch.fsc"), earlier);
}

}  // namespace
