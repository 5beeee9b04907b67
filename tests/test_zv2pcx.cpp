// Picture to PCX (-W) end to end: the header written, the run-length code of
// the rows byte for byte, the sizes at the edges, and every refusal of bad
// input with its message, its status and no output left.
#include "tests/formats.h"
#include "tests/inprocess.h"
#include "tests/testkit.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

std::string CONVERTING(const SCRATCH& s) { return "Converting " + DOS_NAME(s, "LOGO.PIC") + " from zarv to pcx\r\n"; }

// Converts PICTURE (as LOGO.PIC) with FLAGS and -W; expects success and
// returns the PCX file.
BYTES CONVERT(const BYTES& picture, std::vector<std::string> flags = {}) {
    SCRATCH s;
    s.WRITE("LOGO.PIC", picture);
    flags.push_back("-W");
    flags.push_back("LOGO");
    RUN_RESULT r = RUN_PICVERT(s.DIR, flags);
    EXPECT_EQ(r.STATUS, 0);
    EXPECT_EQ(r.STDOUT, CONVERTING(s));
    return s.READ("logo.pcx");
}

TEST(ZvToPcx, HeaderOfA100By50Picture) {
    BYTES expected(128, 0);
    const std::vector<std::pair<size_t, uint8_t>> fields = {
        {0, 0x0A},  {1, 0x03},  {2, 0x01},  {3, 0x01},   // MANUF, HARD, ENCOD, BITPX
        {8, 0x63},  {10, 0x31},                          // RECT (0,0)-(99,49)
        {12, 0xD0}, {13, 0x02}, {14, 0x5C}, {15, 0x01},  // HRES 720, VRES 348
        {65, 0x01}, {66, 0x0E},                          // NPLANES 1, BPLIN 14
    };
    for (auto [at, v] : fields) expected[at] = v;
    for (int row = 0; row < 50; ++row) {
        expected.push_back(0xCE);  // each row of 14 zero bytes is one run
        expected.push_back(0x00);
    }
    EXPECT_EQ(HEX(CONVERT(PIC_FILE(100, 50, BYTES(14 * 50, 0)))), HEX(expected));
}

TEST(ZvToPcx, RunLengthCodeOfTheRows) {
    struct CASE {
        int16_t WIDTH, HEIGHT;
        BYTES ROWS;
        bool INVERT;
        BYTES DATA;  // the PCX image data behind the header
    };
    const std::vector<CASE> cases = {
        {16, 1, {0x00, 0x00}, false, {0xC2, 0x00}},
        {16, 1, {0x00, 0x00}, true, {0xC2, 0xFF}},
        {16, 1, {0x03, 0x00}, false, {0xC1, 0xC0, 0x00}},  // C0 alone needs a count byte
        {16, 1, {0x03, 0x00}, true, {0x3F, 0xC1, 0xFF}},   // the test is on the inverted byte
        {16, 1, {0x01, 0x00}, false, {0x80, 0x00}},
        {16, 1, {0xAA, 0x55}, false, {0x55, 0xAA}},
        {17, 1, {0xFF, 0xFF, 0x01, 0x00}, false, {0xC2, 0xFF, 0x80, 0x00}},
        {16, 2, {0x00, 0x00, 0x00, 0x00}, false, {0xC2, 0x00, 0xC2, 0x00}},  // no run across rows
        {512, 1, BYTES(64, 0x00), false, {0xFF, 0x00, 0x00}},                // 63, then 1
        {1024, 1, BYTES(128, 0x00), false, {0xFF, 0x00, 0xFF, 0x00, 0xC2, 0x00}},
        // Bits beyond the width are carried, and inverted, like the others.
        {1, 1, {0x01, 0xF0}, true, {0x7F, 0xC1, 0xF0}},
    };
    for (const auto& c : cases) {
        BYTES pcx = CONVERT(PIC_FILE(c.WIDTH, c.HEIGHT, c.ROWS),
                            c.INVERT ? std::vector<std::string>{"-I"} : std::vector<std::string>{});
        uint16_t bytewid = static_cast<uint16_t>(c.ROWS.size() / c.HEIGHT);
        EXPECT_EQ(HEX(pcx), HEX(CAT(PCX_HEAD(c.WIDTH, c.HEIGHT, bytewid), c.DATA)))
            << c.WIDTH << "x" << c.HEIGHT << " " << HEX(c.ROWS) << (c.INVERT ? " -I" : "");
    }
}

TEST(ZvToPcx, EmptySizes) {
    // 0 pixels wide: rows of 0 bytes, so the header alone (RECT.BR.X -1, BPLIN 0).
    BYTES pcx = CONVERT(PIC_FILE(0, 3, {}));
    EXPECT_EQ(HEX(pcx), HEX(PCX_HEAD(0, 3, 0)));
    EXPECT_EQ(pcx[8], 0xFF);
    EXPECT_EQ(pcx[9], 0xFF);
    // 0 rows high.
    EXPECT_EQ(HEX(CONVERT(PIC_FILE(20, 0, {}))), HEX(PCX_HEAD(20, 0, 4)));
}

TEST(ZvToPcx, WideRowsConvert) {
    // 5,000 pixels: rows of 626 bytes, more than one read buffer.
    BYTES rows(626, 0x00);
    rows.insert(rows.end(), 626, 0xFF);
    BYTES data;
    for (uint8_t v : {0x00, 0xFF}) {
        for (int i = 0; i < 9; ++i) data.insert(data.end(), {0xFF, v});  // 9 runs of 63
        data.insert(data.end(), {0xFB, v});                              // and 59
    }
    EXPECT_EQ(HEX(CONVERT(PIC_FILE(5000, 2, rows))), HEX(CAT(PCX_HEAD(5000, 2, 626), data)));

    // The widest picture: 32,767 pixels are 4,096 bytes a row.
    data.clear();
    for (int i = 0; i < 65; ++i) data.insert(data.end(), {0xFF, 0x00});
    data.push_back(0x00);
    BYTES pcx = CONVERT(PIC_FILE(32767, 1, BYTES(4096, 0)));
    EXPECT_EQ(HEX(pcx), HEX(CAT(PCX_HEAD(32767, 1, 4096), data)));
}

TEST(ZvToPcx, OnlyTheSignatureAndSizeAreRead) {
    // Version bytes, checksum, BYTE_SIZE and OFFSET may hold anything.
    BYTES picture = PIC_FILE(16, 1, {0x01, 0x00});
    picture[4] = '1';
    picture[5] = '7';
    for (size_t at : {8, 9, 14, 15, 16, 17, 18, 19}) picture[at] = 0xA5;
    EXPECT_EQ(HEX(CONVERT(picture)), HEX(CAT(PCX_HEAD(16, 1, 2), {0x80, 0x00})));
}

TEST(ZvToPcx, BadInputEndsWithAMessageAndNoOutput) {
    const std::string PAST_END = "Error read past end of file, or too big buffer";
    const std::string NOT_PIC = "Error, file is not a valid .PIC file ";
    const std::string MULTIPLE = "Can't convert multiple picture files";
    struct CASE {
        const char* WHAT;
        BYTES FILE;
        std::string MESSAGE;
        int STATUS;
    };
    BYTES bad_sum = PIC_FILE(16, 1, {0, 0});
    bad_sum[3] = 0xDD;
    BYTES bad_id = PIC_FILE(16, 1, {0, 0});
    bad_id[2] = 'X';
    std::vector<CASE> cases = {
        {"fourth signature byte", bad_sum, NOT_PIC, 255},
        {"signature letters", bad_id, NOT_PIC, 255},
        {"COUNT 0", PIC_FILE(16, 1, {0, 0}, 0), MULTIPLE, 254},
        {"COUNT 2", PIC_FILE(16, 1, {0, 0}, 2), MULTIPLE, 254},
        {"width -1", PIC_FILE(-1, 1, {0, 0}), NOT_PIC, 255},
        {"height -1", PIC_FILE(16, -1, {0, 0}), NOT_PIC, 255},
        {"width -32768", PIC_FILE(-32768, 1, {0, 0}), NOT_PIC, 255},
        {"32767 x 32767, short data", PIC_FILE(32767, 32767, BYTES(5000, 0)), PAST_END, 254},
        {"16 x 4, three rows", PIC_FILE(16, 4, BYTES(6, 0)), PAST_END, 254},
        {"16 x 1, one byte", PIC_FILE(16, 1, BYTES(1, 0)), PAST_END, 254},
    };
    const BYTES whole = PIC_FILE(16, 1, {0, 0});
    for (size_t n = 0; n < 20; ++n)
        cases.push_back({"first bytes", BYTES(whole.begin(), whole.begin() + static_cast<long>(n)), PAST_END, 254});

    for (const auto& c : cases) {
        SCRATCH s;
        s.WRITE("LOGO.PIC", c.FILE);
        RUN_RESULT r = RUN_PICVERT(s.DIR, {"-W", "LOGO"});
        EXPECT_EQ(r.STATUS, c.STATUS) << c.WHAT << " " << c.FILE.size();
        EXPECT_EQ(r.STDOUT, CONVERTING(s) + c.MESSAGE + "\r\n") << c.WHAT << " " << c.FILE.size();
        EXPECT_EQ(s.LIST(), std::vector<std::string>{"LOGO.PIC"}) << c.WHAT << " " << c.FILE.size();
    }
}

TEST(ZvToPcx, CompressedDataShorterThanItsByteSizeIsAShortFile) {
    // 34 x 0 with BYTE_SIZE 7 and no data: the file ends before its data,
    // whatever the data would decode to, in -W and -I alike.
    BYTES file = PIC_FILE(34, 0, {});
    file[14] = 7;
    for (const char* op : {"-W", "-I"}) {
        SCRATCH s;
        s.WRITE("A.PIX", file);
        RUN_RESULT r = RUN_PICVERT(s.DIR, {op, "A.PIX"});
        EXPECT_EQ(r.STATUS, 254) << op;
        EXPECT_EQ(r.STDOUT, CRLF_LINES({std::string(op[1] == 'W' ? "Converting " : "Inverting ") +
                                            DOS_NAME(s, "A.PIX") + (op[1] == 'W' ? " from zarv to pcx" : ""),
                                        "Error read past end of file, or too big buffer"}))
            << op;
        EXPECT_EQ(s.LIST(), std::vector<std::string>{"A.PIX"}) << op;
    }
}

TEST(ZvToPcx, SilentFailureStillRemovesTheOutput) {
    SCRATCH s;
    s.WRITE("LOGO.PIC", PIC_FILE(16, 1, {0, 0}, 2));
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-S", "-W", "LOGO"});
    EXPECT_EQ(r.STATUS, 254);
    EXPECT_EQ(r.STDOUT, "");
    EXPECT_EQ(s.LIST(), std::vector<std::string>{"LOGO.PIC"});
}

TEST(ZvToPcx, NoHeapForTheRowBuffer) {
    // The row buffer of the widest picture does not fit the smallest heap
    // the program starts with.
    SCRATCH s;
    s.WRITE("LOGO.PIC", PIC_FILE(32767, 1, BYTES(4096, 0)));
    RUN_RESULT r;
    {
        HEAP_LIMIT limit(4096);
        r = RUN_INPROCESS(s.DIR, {"-W", "LOGO"});
    }
    EXPECT_EQ(r.STATUS, 246);
    EXPECT_EQ(r.STDOUT, CONVERTING(s) + "Out of alloc space\r\n");
    EXPECT_EQ(s.LIST(), std::vector<std::string>{"LOGO.PIC"});
}

}  // namespace
