// -P: PCX to picture file, plain and compressed storage; -W reading
// compressed storage; the round trips between the two formats.
#include "tests/formats.h"
#include "tests/inprocess.h"
#include "tests/testkit.h"

#include "picture/pcx.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

const std::string TOO_LARGE = "Picture too large to convert to .pic file";
const std::string INVALID_PIX = "Error, invalid compressed picture data";

// A PCX of 100 x 50 pixels, 14 bytes per row, random content.
struct LOGO_PCX {
    ROWS ROW;
    BYTES FILE;
    LOGO_PCX() {
        std::mt19937 rng(100);
        ROW = RANDOM_ROWS(rng, 50, 14);
        FILE = PCX_FILE(100, 50, 14, ROW);
    }
};

// The plain data that -P makes of decoded PCX rows for a picture of
// WIDTH x HEIGHT: each byte reversed (and complemented with -I), the rows cut
// or completed with zero bytes, rows below the PCX's last zero.
BYTES EXPECT_PLAIN(const ROWS& pcx_rows, int width, int height, bool invert) {
    uint16_t zw = ROW_BYTES(width);
    BYTES out;
    for (int y = 0; y < height; ++y)
        for (uint16_t i = 0; i < zw; ++i) {
            if (y < static_cast<int>(pcx_rows.size()) && i < pcx_rows[y].size())
                out.push_back(static_cast<uint8_t>(REVERSED(pcx_rows[y][i]) ^ (invert ? 0xFF : 0)));
            else out.push_back(0);
        }
    return out;
}

}  // namespace

// ---- plain storage

TEST(PcxToPicture, HundredByFiftyPcxGivesItsPictureAndChecksum) {
    SCRATCH s;
    LOGO_PCX pcx;
    s.WRITE("LOGO.PCX", pcx.FILE);
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-P", "LOGO"});
    EXPECT_EQ(r.STATUS, 0);
    EXPECT_EQ(r.STDOUT, CRLF_LINES({"Converting " + DOS_NAME(s, "LOGO.PCX") + " from pcx to zarv"}));
    BYTES pic = s.READ("logo.pic");
    ASSERT_EQ(pic.size(), 720u);
    BYTES data = PIC_DATA(pic);
    // Signature, COUNT 1, CHECKSUM, 100, 50, BYTE_SIZE 700, OFFSET 0.
    BYTES head = {0x50, 0x49, 0x43, 0xDC, 0x30, 0x30, 0x01, 0x00, 0, 0, 0x64, 0x00, 0x32, 0x00, 0xBC, 0x02, 0, 0, 0, 0};
    head[8] = static_cast<uint8_t>(CRC(data));
    head[9] = static_cast<uint8_t>(CRC(data) >> 8);
    EXPECT_EQ(HEX(BYTES(pic.begin(), pic.begin() + 20)), HEX(head));
    // Each byte bit-reversed: the leftmost pixel moves to the lowest bit.
    for (int y = 0; y < 50; ++y)
        for (int i = 0; i < 14; ++i) ASSERT_EQ(data[y * 14 + i], REVERSED(pcx.ROW[y][i])) << y << "," << i;
}

TEST(PcxToPicture, ClipSizeAndInversionCutOrExtendRows) {
    LOGO_PCX pcx;
    struct CASE {
        std::vector<std::string> FLAGS;
        int WIDTH, HEIGHT;
        bool INVERT;
    };
    const CASE cases[] = {
        {{"-X8"}, 8, 50, false},          {{"-X200"}, 200, 50, false},     {{"-Y60"}, 100, 60, false},
        {{"-Y20"}, 100, 20, false},       {{"-X8", "-Y60"}, 8, 60, false}, {{"-I"}, 100, 50, true},
        {{"-I", "-X200"}, 200, 50, true}, {{"-I", "-Y60"}, 100, 60, true}, {{"-X100", "-Y50"}, 100, 50, false},
    };
    for (const CASE& c : cases) {
        SCRATCH s;
        s.WRITE("LOGO.PCX", pcx.FILE);
        std::vector<std::string> args = {"-P"};
        args.insert(args.end(), c.FLAGS.begin(), c.FLAGS.end());
        args.push_back("LOGO");
        std::string label;
        for (const auto& a : c.FLAGS) label += a + " ";
        RUN_RESULT r = RUN_PICVERT(s.DIR, args);
        ASSERT_EQ(r.STATUS, 0) << label;
        BYTES data = EXPECT_PLAIN(pcx.ROW, c.WIDTH, c.HEIGHT, c.INVERT);
        BYTES want = PIC_FILE(c.WIDTH, c.HEIGHT, data);
        EXPECT_EQ(HEX(s.READ("logo.pic")), HEX(want)) << label;
    }

    // The cases' particulars, spelled out.
    SCRATCH s;
    s.WRITE("LOGO.PCX", pcx.FILE);
    ASSERT_EQ(RUN_PICVERT(s.DIR, {"-P", "-I", "-X200", "-Y60", "LOGO"}).STATUS, 0);
    BYTES data = PIC_DATA(s.READ("logo.pic"));
    ASSERT_EQ(data.size(), 26u * 60);
    for (int y = 0; y < 60; ++y)
        for (int i = 0; i < 26; ++i) {
            uint8_t want = (y < 50 && i < 14) ? static_cast<uint8_t>(~REVERSED(pcx.ROW[y][i])) : 0;
            ASSERT_EQ(data[y * 26 + i], want) << "row " << y << " byte " << i;
        }
}

TEST(PcxToPicture, LowerHeightReadsOnlyTheRowsItKeeps) {
    // The data of rows 20 to 49 is missing: -Y20 never asks for it.
    SCRATCH s;
    LOGO_PCX pcx;
    ROWS top(pcx.ROW.begin(), pcx.ROW.begin() + 20);
    s.WRITE("LOGO.PCX", PCX_FILE(100, 50, 14, top));
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-P", "-Y20", "LOGO"});
    ASSERT_EQ(r.STATUS, 0);
    const BYTES cut = PIC_FILE(100, 20, EXPECT_PLAIN(top, 100, 20, false));
    EXPECT_EQ(HEX(s.READ("logo.pic")), HEX(cut));

    // Without -Y the missing rows are a read past the end: the earlier
    // output is left whole, and nothing else.
    r = RUN_PICVERT(s.DIR, {"-P", "LOGO"});
    EXPECT_EQ(r.STATUS, 254);
    EXPECT_EQ(r.STDOUT, CRLF_LINES({"Converting " + DOS_NAME(s, "LOGO.PCX") + " from pcx to zarv",
                                    "Error read past end of file, or too big buffer"}));
    EXPECT_EQ(HEX(s.READ("logo.pic")), HEX(cut));
    EXPECT_EQ(s.LIST(), (std::vector<std::string>{"LOGO.PCX", "logo.pic"}));
}

TEST(PcxToPicture, OddRowLengthIsCompletedWithAZeroByte) {
    SCRATCH s;
    std::mt19937 rng(13);
    ROWS rows = RANDOM_ROWS(rng, 3, 13);
    s.WRITE("ODD.PCX", PCX_FILE(100, 3, 13, rows));
    for (bool invert : {false, true}) {
        std::vector<std::string> args = {"-P", "ODD"};
        if (invert) args.insert(args.begin() + 1, "-I");
        ASSERT_EQ(RUN_PICVERT(s.DIR, args).STATUS, 0);
        BYTES data = PIC_DATA(s.READ("odd.pic"));
        ASSERT_EQ(data.size(), 42u);
        for (int y = 0; y < 3; ++y) {
            for (int i = 0; i < 13; ++i) EXPECT_EQ(data[y * 14 + i], REVERSED(rows[y][i]) ^ (invert ? 0xFF : 0));
            EXPECT_EQ(data[y * 14 + 13], 0) << "row " << y << (invert ? " -I" : "");
        }
    }
}

TEST(PcxToPicture, RunsAreTakenWholeAtTheRowEnd) {
    // 16 x 3, BPLIN 2.  Row 0: a run of 3 bytes AA, its third byte dropped.
    // Row 1 begins with the next code: 11 22.  Row 2: an empty run (C0 FF),
    // then a run of 2 of 0F.
    SCRATCH s;
    BYTES f = PCX_HEAD(16, 3, 2);
    for (uint8_t b : {0xC3, 0xAA, 0x11, 0x22, 0xC0, 0xFF, 0xC2, 0x0F}) f.push_back(b);
    s.WRITE("RUN.PCX", f);
    ASSERT_EQ(RUN_PICVERT(s.DIR, {"-P", "RUN"}).STATUS, 0);
    BYTES data = {0x55, 0x55, 0x88, 0x44, 0xF0, 0xF0};
    EXPECT_EQ(HEX(s.READ("run.pic")), HEX(PIC_FILE(16, 3, data)));

    // A picture row longer than BPLIN keeps the whole run that completes the
    // PCX row: 32 x 1, BPLIN 2, a run of 3 AA gives 55 55 55 and one zero byte.
    s.WRITE("LONG.PCX", [] {
        BYTES f = PCX_HEAD(32, 1, 2);
        f.insert(f.end(), {0xC3, 0xAA});
        return f;
    }());
    ASSERT_EQ(RUN_PICVERT(s.DIR, {"-P", "LONG"}).STATUS, 0);
    EXPECT_EQ(HEX(s.READ("long.pic")), HEX(PIC_FILE(32, 1, {0x55, 0x55, 0x55, 0x00})));
}

TEST(PcxToPicture, PlainStorageHoldsAtMost65535Bytes) {
    // 4,095 rows of 16 bytes (65,520) are written; 4,096 (65,536) are refused.
    std::mt19937 rng(4095);
    ROWS rows = RANDOM_ROWS(rng, 4096, 16);
    ROWS fits(rows.begin(), rows.end() - 1);

    SCRATCH s;
    s.WRITE("BIG.PCX", PCX_FILE(128, 4095, 16, fits));
    ASSERT_EQ(RUN_PICVERT(s.DIR, {"-P", "BIG"}).STATUS, 0);
    BYTES pic = s.READ("big.pic");
    EXPECT_EQ(pic.size(), 65540u);
    EXPECT_EQ(AT16(pic, 14), 65520);
    EXPECT_EQ(HEX(pic), HEX(PIC_FILE(128, 4095, EXPECT_PLAIN(fits, 128, 4095, false))));

    // One row more, from the PCX or from -Y.
    SCRATCH t;
    t.WRITE("BIG.PCX", PCX_FILE(128, 4096, 16, rows));
    t.WRITE("FIT.PCX", PCX_FILE(128, 4095, 16, fits));
    for (std::vector<std::string> args : {std::vector<std::string>{"-P", "BIG"}, {"-P", "-Y4096", "FIT"}}) {
        RUN_RESULT r = RUN_PICVERT(t.DIR, args);
        EXPECT_EQ(r.STATUS, 255);
        std::string name = args.back() + ".PCX";
        EXPECT_EQ(r.STDOUT, CRLF_LINES({"Converting " + DOS_NAME(t, name) + " from pcx to zarv", TOO_LARGE}));
    }
    EXPECT_EQ(t.LIST(), (std::vector<std::string>{"BIG.PCX", "FIT.PCX"}));
}

// ---- compressed storage

TEST(PcxToPicture, CompressedStorageOfAnAllZeroPicture) {
    // 32 x 2, all zero: each row is 0 and a count of 2 words.
    SCRATCH s;
    s.WRITE("ZERO.PCX", PCX_FILE(32, 2, 4, ROWS(2, BYTES(4, 0))));
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-P", "-M2", "ZERO"});
    ASSERT_EQ(r.STATUS, 0);
    EXPECT_EQ(r.STDOUT, CRLF_LINES({"Converting " + DOS_NAME(s, "ZERO.PCX") + " from pcx to zarv"}));
    BYTES want = PIC_FILE(32, 2, {0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00});
    EXPECT_EQ(HEX(s.READ("zero.pix")), HEX(want));
    EXPECT_EQ(AT16(want, 14), 8);

    // The output's extension tells the form, with or without -M2; -M2 alone
    // writes compressed storage whatever the name.
    ASSERT_EQ(RUN_PICVERT(s.DIR, {"-P", "-OOUT.PIX", "ZERO"}).STATUS, 0);
    EXPECT_EQ(HEX(s.READ("out.pix")), HEX(want));
    ASSERT_EQ(RUN_PICVERT(s.DIR, {"-P", "-M2", "-OOUT.PIC", "ZERO"}).STATUS, 0);
    EXPECT_EQ(HEX(s.READ("out.pic")), HEX(want));
    // Plain storage of the same PCX.
    ASSERT_EQ(RUN_PICVERT(s.DIR, {"-P", "ZERO"}).STATUS, 0);
    EXPECT_EQ(HEX(s.READ("zero.pic")), HEX(PIC_FILE(32, 2, BYTES(8, 0))));
}

TEST(PcxToPicture, CompressedRowsByTheStorageRule) {
    // Picture rows (after bit reversal):
    //   00 00 00 00 00 00 34 12  ->  00 00 03 00 34 12
    //   01 00 00 00 01 00 00 00  ->  01 00 00 00 01 00 01 00 00 00 01 00
    //   11 22 33 44 55 66 77 88  ->  as it stands (no zero word)
    SCRATCH s;
    ROWS pic_rows = {
        {0, 0, 0, 0, 0, 0, 0x34, 0x12}, {1, 0, 0, 0, 1, 0, 0, 0}, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}};
    ROWS pcx_rows;
    for (const auto& row : pic_rows) {
        BYTES p;
        for (uint8_t b : row) p.push_back(REVERSED(b));
        pcx_rows.push_back(p);
    }
    s.WRITE("ROWS.PCX", PCX_FILE(64, 3, 8, pcx_rows));
    ASSERT_EQ(RUN_PICVERT(s.DIR, {"-P", "-M2", "ROWS"}).STATUS, 0);
    BYTES data = {0x00, 0x00, 0x03, 0x00, 0x34, 0x12, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01,
                  0x00, 0x00, 0x00, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    EXPECT_EQ(HEX(s.READ("rows.pix")), HEX(PIC_FILE(64, 3, data)));

    // A picture without zero words is stored exactly as in plain storage.
    SCRATCH t;
    std::mt19937 rng(7);
    ROWS full;
    for (int y = 0; y < 5; ++y) {
        BYTES row;
        for (int i = 0; i < 12; ++i) row.push_back(static_cast<uint8_t>(1 + rng() % 255));
        full.push_back(row);
    }
    t.WRITE("FULL.PCX", PCX_FILE(96, 5, 12, full));
    ASSERT_EQ(RUN_PICVERT(t.DIR, {"-P", "FULL"}).STATUS, 0);
    ASSERT_EQ(RUN_PICVERT(t.DIR, {"-P", "-M2", "FULL"}).STATUS, 0);
    EXPECT_EQ(HEX(t.READ("full.pix")), HEX(t.READ("full.pic")));
}

TEST(PcxToPicture, CompressedStorageHoldsAtMost65535Bytes) {
    // Rows of 8 words alternating zero and non-zero take 12 words encoded:
    // 2,730 rows (65,520 bytes) fit, 2,731 (65,544) do not, though the plain
    // data of either fits.
    BYTES pcx_row;
    for (int w = 0; w < 8; ++w) {
        pcx_row.push_back(w % 2 ? 0x81 : 0);
        pcx_row.push_back(0);
    }
    SCRATCH s;
    s.WRITE("FIT.PCX", PCX_FILE(128, 2730, 16, ROWS(2730, pcx_row)));
    s.WRITE("OVER.PCX", PCX_FILE(128, 2731, 16, ROWS(2731, pcx_row)));
    ASSERT_EQ(RUN_PICVERT(s.DIR, {"-P", "-M2", "FIT"}).STATUS, 0);
    BYTES pix = s.READ("fit.pix");
    EXPECT_EQ(pix.size(), 20u + 65520);
    EXPECT_EQ(AT16(pix, 14), 65520);

    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-P", "-M2", "OVER"});
    EXPECT_EQ(r.STATUS, 255);
    EXPECT_EQ(r.STDOUT, CRLF_LINES({"Converting " + DOS_NAME(s, "OVER.PCX") + " from pcx to zarv", TOO_LARGE}));
    EXPECT_FALSE(s.EXISTS("over.pix"));
    ASSERT_EQ(RUN_PICVERT(s.DIR, {"-P", "OVER"}).STATUS, 0);
    EXPECT_EQ(s.READ("over.pic").size(), 20u + 2731 * 16);
}

// ---- sizes

TEST(PcxToPicture, EmptyPicturesConvertBothWays) {
    struct CASE {
        int WIDTH, HEIGHT;
    };
    for (CASE c : {CASE{0, 0}, CASE{0, 3}, CASE{20, 0}}) {
        SCRATCH s;
        uint16_t bplin = ROW_BYTES(c.WIDTH);
        BYTES pcx = PCX_FILE(c.WIDTH, c.HEIGHT, bplin, {});
        s.WRITE("NONE.PCX", pcx);
        std::string label = std::to_string(c.WIDTH) + "x" + std::to_string(c.HEIGHT);
        ASSERT_EQ(RUN_PICVERT(s.DIR, {"-P", "NONE"}).STATUS, 0) << label;
        BYTES pic = PIC_FILE(c.WIDTH, c.HEIGHT, {});
        EXPECT_EQ(HEX(s.READ("none.pic")), HEX(pic)) << label;
        ASSERT_EQ(RUN_PICVERT(s.DIR, {"-P", "-M2", "NONE"}).STATUS, 0) << label;
        EXPECT_EQ(HEX(s.READ("none.pix")), HEX(pic)) << label;

        // And back: the PCX header the picture gives, with no image data.
        for (const char* name : {"NONE.PIC", "NONE.PIX"}) {
            ASSERT_EQ(RUN_PICVERT(s.DIR, {"-W", name}).STATUS, 0) << label << " " << name;
            BYTES back = s.READ("NONE.PCX");
            ASSERT_EQ(back.size(), 128u) << label;
            EXPECT_EQ(static_cast<int16_t>(AT16(back, 8)), c.WIDTH - 1);
            EXPECT_EQ(static_cast<int16_t>(AT16(back, 10)), c.HEIGHT - 1);
            EXPECT_EQ(AT16(back, 66), bplin);
        }
    }
}

TEST(PcxToPicture, NegativeSizesAndBadHeadersAreRefused) {
    struct CASE {
        BYTES HEAD;
        const char* WHAT;
    };
    const CASE cases[] = {
        {PCX_HEAD({.X0 = 5, .X1 = 0, .Y1 = 9, .BPLIN = 2}), "right corner left of the left one"},
        {PCX_HEAD({.Y0 = 3, .X1 = 15, .Y1 = 0, .BPLIN = 2}), "bottom corner above the top one"},
        {PCX_HEAD({.X1 = -32768, .Y1 = 9, .BPLIN = 2}), "width below 0 by the 16-bit difference"},
        {PCX_HEAD({.X1 = 15, .Y1 = 9, .NPLANES = 4, .BPLIN = 2}), "four planes"},
    };
    for (const CASE& c : cases) {
        SCRATCH s;
        BYTES f = c.HEAD;
        f.insert(f.end(), 64, 0x00);
        s.WRITE("BAD.PCX", f);
        for (const char* mode : {"-M0", "-M2"}) {
            RUN_RESULT r = RUN_PICVERT(s.DIR, {"-P", mode, "BAD"});
            EXPECT_EQ(r.STATUS, 255) << c.WHAT;
            EXPECT_EQ(r.STDOUT, CRLF_LINES({"Converting " + DOS_NAME(s, "BAD.PCX") + " from pcx to zarv",
                                            "Incompatible header information"}))
                << c.WHAT;
            EXPECT_EQ(s.LIST(), std::vector<std::string>{"BAD.PCX"}) << c.WHAT;
        }
    }

    // A clip size below 0 is a wrong command line: the usage text, no file.
    SCRATCH s;
    s.WRITE("LOGO.PCX", PCX_FILE(16, 1, 2, {{0, 0}}));
    for (const char* flag : {"-X-5", "-Y-1"}) {
        RUN_RESULT r = RUN_PICVERT(s.DIR, {"-P", flag, "LOGO"});
        EXPECT_EQ(r.STATUS, 2) << flag;
        std::string usage = CRLF_LINES({"", "Zarv bitmap and PCX file conversion utility version 2.11D", ""});
        EXPECT_EQ(r.STDOUT.substr(0, usage.size()), usage) << flag;
        EXPECT_EQ(s.LIST(), std::vector<std::string>{"LOGO.PCX"});
    }
}

// ---- the two passes without a data block

TEST(PcxToPictureLowMemory, TwoPassesWriteTheSameFile) {
    std::mt19937 rng(2);
    ROWS rows = RANDOM_ROWS(rng, 4095, 16);
    BYTES pcx = PCX_FILE(128, 4095, 16, rows);

    SCRATCH s;
    s.WRITE("BIG.PCX", pcx);
    RUN_RESULT with_block = RUN_INPROCESS(s.DIR, {"-P", "BIG"});
    ASSERT_EQ(with_block.STATUS, 0);
    BYTES want = s.READ("big.pic");
    EXPECT_EQ(HEX(want), HEX(PIC_FILE(128, 4095, EXPECT_PLAIN(rows, 128, 4095, false))));

    SCRATCH t;
    t.WRITE("BIG.PCX", pcx);
    RUN_RESULT without;
    {
        HEAP_LIMIT limit(8192);
        without = RUN_INPROCESS(t.DIR, {"-P", "BIG"});
    }
    EXPECT_EQ(without.STATUS, 0) << without.STDOUT;
    EXPECT_EQ(without.STDOUT, CRLF_LINES({"Converting " + DOS_NAME(t, "BIG.PCX") + " from pcx to zarv"}));
    EXPECT_EQ(HEX(t.READ("big.pic")), HEX(want));

    // The same with -I and clips that complete rows with zero bytes or add rows.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"-P", "-I", "-X144", "-Y3600", "BIG"}, {"-P", "-I", "-X16", "-Y4200", "BIG"}}) {
        ASSERT_EQ(RUN_INPROCESS(s.DIR, args).STATUS, 0);
        {
            HEAP_LIMIT limit(8192);
            ASSERT_EQ(RUN_INPROCESS(t.DIR, args).STATUS, 0);
        }
        EXPECT_EQ(HEX(t.READ("big.pic")), HEX(s.READ("big.pic"))) << args[2] << " " << args[3];
    }
}

TEST(PcxToPictureLowMemory, CompressedStorageNeedsItsRowBuffer) {
    // A row of 4,096 bytes needs a row buffer of 6,144 bytes.
    SCRATCH s;
    BYTES f = PCX_HEAD(32767, 1, 4096);
    for (int k = 0; k < 66; ++k) f.insert(f.end(), {0xFF, 0x00});
    s.WRITE("WIDE.PCX", f);
    RUN_RESULT r;
    {
        HEAP_LIMIT limit(5000);
        r = RUN_INPROCESS(s.DIR, {"-P", "-M2", "WIDE"});
    }
    EXPECT_EQ(r.STATUS, 246);
    EXPECT_EQ(r.STDOUT, CRLF_LINES({"Converting " + DOS_NAME(s, "WIDE.PCX") + " from pcx to zarv", "death in alloc"}));
    EXPECT_EQ(s.LIST(), std::vector<std::string>{"WIDE.PCX"});

    // With the memory it converts: one all-zero row of 2,048 words.
    ASSERT_EQ(RUN_INPROCESS(s.DIR, {"-P", "-M2", "WIDE"}).STATUS, 0);
    EXPECT_EQ(HEX(s.READ("wide.pix")), HEX(PIC_FILE(32767, 1, {0x00, 0x00, 0x00, 0x08})));
}

// ---- -W on compressed storage

TEST(CompressedInput, MinusWDecodesRowsBeforeTheyBecomePcx) {
    SCRATCH s;
    s.WRITE("ZERO.PIX", PIC_FILE(32, 2, {0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00}));
    s.WRITE("ZERO.PIC", PIC_FILE(32, 2, BYTES(8, 0)));
    ASSERT_EQ(RUN_PICVERT(s.DIR, {"-W", "ZERO.PIX"}).STATUS, 0);
    BYTES from_pix = s.READ("zero.pcx");
    EXPECT_EQ(HEX(BYTES(from_pix.begin() + 128, from_pix.end())), "C4 00 C4 00");
    ASSERT_EQ(RUN_PICVERT(s.DIR, {"-W", "ZERO.PIC"}).STATUS, 0);
    EXPECT_EQ(HEX(s.READ("zero.pcx")), HEX(from_pix));
    // -M2 makes ".pix" the default input, and reads it as compressed.
    ASSERT_EQ(RUN_PICVERT(s.DIR, {"-W", "-M2", "-OM2", "ZERO"}).STATUS, 0);
    EXPECT_EQ(HEX(s.READ("m2.pcx")), HEX(from_pix));
    // Runs that another writer split in two still decode to the same rows.
    s.WRITE("SPLIT.PIX", PIC_FILE(32, 2, {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0}));
    ASSERT_EQ(RUN_PICVERT(s.DIR, {"-W", "SPLIT.PIX"}).STATUS, 0);
    EXPECT_EQ(HEX(s.READ("split.pcx")), HEX(from_pix));
}

TEST(CompressedInput, MalformedDataIsRefused) {
    // 32 x 2 pictures: rows of two words.
    struct CASE {
        int HEIGHT;
        BYTES DATA;
        const char* WHAT;
    };
    const CASE cases[] = {
        {2, {0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00}, "a run past the row's end"},
        {2, {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00}, "a run into the next row"},
        {2, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00}, "a count of 0"},
        {2, {0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00}, "a word left over"},
        {2, {0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01}, "a byte left over"},
        {2, {0x00, 0x00, 0x02, 0x00, 0x00, 0x00}, "data ending before the count"},
        {2, {0x00, 0x00, 0x02, 0x00, 0x11, 0x11}, "data ending within the last row"},
        {2, {0x00, 0x00, 0x02, 0x00, 0x11, 0x11, 0x22}, "an odd byte where a word is wanted"},
        {0, {0x00, 0x00, 0x02, 0x00}, "data for no row"},
    };
    for (const CASE& c : cases) {
        SCRATCH s;
        BYTES file = PIC_FILE(32, c.HEIGHT, c.DATA);
        s.WRITE("BAD.PIX", file);
        RUN_RESULT r = RUN_PICVERT(s.DIR, {"-W", "BAD.PIX"});
        EXPECT_EQ(r.STATUS, 255) << c.WHAT;
        EXPECT_EQ(r.STDOUT, CRLF_LINES({"Converting " + DOS_NAME(s, "BAD.PIX") + " from zarv to pcx", INVALID_PIX}))
            << c.WHAT;
        EXPECT_EQ(s.LIST(), std::vector<std::string>{"BAD.PIX"}) << c.WHAT;
    }

    // A negative size is no picture.
    SCRATCH s;
    s.WRITE("NEG.PIX", PIC_FILE(-16, 1, {0x00, 0x00, 0x01, 0x00}));
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-W", "NEG.PIX"});
    EXPECT_EQ(r.STATUS, 255);
    EXPECT_EQ(r.STDOUT, CRLF_LINES({"Converting " + DOS_NAME(s, "NEG.PIX") + " from zarv to pcx",
                                    "Error, file is not a valid .PIC file "}));
    EXPECT_EQ(s.LIST(), std::vector<std::string>{"NEG.PIX"});
}

// ---- round trips over random sizes and contents

namespace {

struct SHAPE {
    int WIDTH, HEIGHT;
};

SHAPE RANDOM_SHAPE(std::mt19937& rng) {
    static const int WIDTHS[] = {0, 1, 8, 15, 16, 17, 31, 32, 33, 100};
    int w = rng() % 3 == 0 ? WIDTHS[rng() % 10] : static_cast<int>(rng() % 400);
    int h = rng() % 8 == 0 ? 0 : static_cast<int>(1 + rng() % 24);
    return {w, h};
}

// PCX code for a row that may run past its end: the last code's count is
// sometimes raised beyond what the row needs.
BYTES PCX_CODE_RUNNING_OVER(std::mt19937& rng, const BYTES& row) {
    BYTES code = PCX_ENCODE_ROW(row);
    if (code.empty() || rng() % 3 != 0) return code;
    size_t last = 0;
    for (size_t at = 0; at < code.size(); at += code[at] >= PCX_COUNT_MARK ? 2 : 1) last = at;
    if (code[last] < PCX_COUNT_MARK)
        code.insert(code.begin() + static_cast<long>(last), static_cast<uint8_t>(PCX_COUNT_MARK | 1));
    uint8_t n = code[last] & PCX_COUNT_BITS;
    code[last] = static_cast<uint8_t>(PCX_COUNT_MARK | (n + rng() % (PCX_MOST_RUN + 1 - n)));
    return code;
}

}  // namespace

TEST(PcxRoundTrip, PictureToPcxAndBackGivesTheSameFile) {
    std::mt19937 rng(20240601);
    SCRATCH s;
    for (int round = 0; round < 40; ++round) {
        SHAPE sh = RANDOM_SHAPE(rng);
        uint16_t zw = ROW_BYTES(sh.WIDTH);
        BYTES pic = PIC_FILE(sh.WIDTH, sh.HEIGHT, JOIN(RANDOM_ROWS(rng, sh.HEIGHT, zw)));
        s.WRITE("R.PIC", pic);
        ASSERT_EQ(RUN_PICVERT(s.DIR, {"-W", "R"}).STATUS, 0) << round;
        ASSERT_EQ(RUN_PICVERT(s.DIR, {"-P", "-OBACK", "R"}).STATUS, 0) << round;
        ASSERT_EQ(HEX(s.READ("back.pic")), HEX(pic)) << "round " << round << ": " << sh.WIDTH << "x" << sh.HEIGHT;
    }
}

TEST(PcxRoundTrip, PcxToPictureAndBackKeepsTheRowsWithinTheRowLength) {
    std::mt19937 rng(77);
    SCRATCH s;
    for (int round = 0; round < 40; ++round) {
        SHAPE sh = RANDOM_SHAPE(rng);
        uint16_t zw = ROW_BYTES(sh.WIDTH);
        // BPLIN shorter, equal, odd or longer than the picture row.
        int bplin = static_cast<int>(rng() % (zw + 6));
        ROWS rows = RANDOM_ROWS(rng, sh.HEIGHT, bplin);
        BYTES pcx = PCX_HEAD(sh.WIDTH, sh.HEIGHT, bplin);
        for (const auto& row : rows) {
            BYTES code = PCX_CODE_RUNNING_OVER(rng, row);
            pcx.insert(pcx.end(), code.begin(), code.end());
        }
        s.WRITE("R.PCX", pcx);
        ASSERT_EQ(RUN_PICVERT(s.DIR, {"-P", "R"}).STATUS, 0) << round;
        ASSERT_EQ(RUN_PICVERT(s.DIR, {"-W", "-OBACK", "R"}).STATUS, 0) << round;
        BYTES back = s.READ("back.pcx");
        ASSERT_EQ(AT16(back, 66), zw) << round;
        // A row's codes may hold more than BPLIN bytes: the picture keeps
        // them up to its own row length.
        ROWS sent = PCX_DECODE(pcx, sh.HEIGHT, bplin);
        ROWS got = PCX_DECODE(back, sh.HEIGHT, zw);
        for (int y = 0; y < sh.HEIGHT; ++y) {
            BYTES want(zw, 0);
            for (size_t i = 0; i < zw && i < sent[y].size(); ++i) want[i] = sent[y][i];
            ASSERT_EQ(HEX(got[y]), HEX(want)) << "round " << round << " row " << y << " bplin " << bplin;
        }
    }
}

TEST(PcxRoundTrip, PlainAndCompressedStorageHoldTheSameRows) {
    std::mt19937 rng(31337);
    SCRATCH s;
    for (int round = 0; round < 40; ++round) {
        SHAPE sh = RANDOM_SHAPE(rng);
        uint16_t zw = ROW_BYTES(sh.WIDTH);
        int bplin = static_cast<int>(rng() % (zw + 4));
        ROWS rows = RANDOM_ROWS(rng, sh.HEIGHT, bplin);
        s.WRITE("R.PCX", PCX_FILE(sh.WIDTH, sh.HEIGHT, bplin, rows));
        std::vector<std::string> invert = rng() % 2 ? std::vector<std::string>{"-I"} : std::vector<std::string>{};
        std::vector<std::string> plain = {"-P"}, packed = {"-P", "-M2"};
        plain.insert(plain.end(), invert.begin(), invert.end());
        packed.insert(packed.end(), invert.begin(), invert.end());
        plain.push_back("R");
        packed.push_back("R");
        ASSERT_EQ(RUN_PICVERT(s.DIR, plain).STATUS, 0) << round;
        ASSERT_EQ(RUN_PICVERT(s.DIR, packed).STATUS, 0) << round;
        BYTES pic = s.READ("r.pic"), pix = s.READ("r.pix");
        BYTES pic_data = PIC_DATA(pic), pix_data = PIC_DATA(pix);
        EXPECT_EQ(HEX(pix_data), HEX(PIX_ENCODE(SPLIT(pic_data, zw, sh.HEIGHT)))) << round;
        EXPECT_EQ(HEX(PIX_DECODE(pix_data, sh.HEIGHT, zw)), HEX(pic_data)) << round;
        EXPECT_EQ(HEX(pix), HEX(PIC_FILE(sh.WIDTH, sh.HEIGHT, pix_data))) << round;
        // -W reads both forms into the same PCX.
        ASSERT_EQ(RUN_PICVERT(s.DIR, {"-W", "-OA", "R.PIC"}).STATUS, 0) << round;
        ASSERT_EQ(RUN_PICVERT(s.DIR, {"-W", "-OB", "R.PIX"}).STATUS, 0) << round;
        ASSERT_EQ(HEX(s.READ("b.pcx")), HEX(s.READ("a.pcx"))) << round;
    }
}
