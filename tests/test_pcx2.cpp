// PCX2: the generators' text output and PCX access, in-process; the header
// fields that every reader passes over, and the bad input that every
// generator must survive, run as a process.
#include "tests/gen_fixture.h"
#include "tests/inprocess.h"

#include "driver/picvert.h"
#include "generators/pcx2.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// ---- in-process runs: the body runs as the program would, inside SK_RUN,
// so that an ERROR comes back as the run's status.

int RUN_IN(const SCRATCH& s, const std::function<void()>& body, std::string* out = nullptr) {
    RUN_RESULT r = RUN_ROUTINE(s.DIR, [&] {
        SK_INST({&SK_FILE});
        body();
        CLOSE_FILES();
        // As MAIN: the closed output is put in place.
        SK_COMMIT();
        return 0;
    });
    if (out) *out = r.STDOUT;
    return r.STATUS;
}

// Opens OUT.TXT in the run's directory as the output, in MODE.
void OPEN_OUTPUT(uint16_t mode) {
    ASSERT_GE(SK_FPARSE("OUT.TXT", nullptr, RUN.OUTFILE, nullptr), 0);
    ASSERT_GE(SK_OPEN(&RUN.OFCB, RUN.OUTFILE, mode), 0);
}

TEST(Pcx2WriteFormatted, LinesAreBuiltAcrossCallsAndEndedByNewlines) {
    SCRATCH s;
    int status = RUN_IN(s, [] {
        OPEN_OUTPUT(SK_MODE_LINES_WRITE);
        WRITE_FORMATTED("ab");
        WRITE_FORMATTED("c\n");
        WRITE_FORMATTED("x\n\ny");
        WRITE_FORMATTED("%d,%s\n", {SK_A16(-5), SK_AS("z")});
        WRITE_FORMATTED("\n");
        WRITE_FORMATTED("left");  // pending at the end: never written
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(s.READ_TEXT("out.txt"), CRLF_LINES({"abc", "x", "", "y-5,z", ""}));
}

TEST(Pcx2WriteFormatted, LongTextIsTakenInPiecesAndNeverOverrunsTheBuffer) {
    // Binary output shows every byte in order: 2000 bytes formatted in one
    // call, then text that does not fit behind 500 pending bytes.
    SCRATCH s;
    const std::string a(2000, 'a'), x(500, 'x'), y(20, 'y');
    int status = RUN_IN(s, [&] {
        OPEN_OUTPUT(SK_MODE_BINARY_WRITE);
        WRITE_FORMATTED("%sb\nc\n", {SK_AS(a.c_str())});
        WRITE_FORMATTED(x.c_str());
        WRITE_FORMATTED("%s\nz", {SK_AS(y.c_str())});
        WRITE_FORMATTED("\n");
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(s.READ_TEXT("out.txt"), a + "b" + "c" + x + y + "z");

    // As text lines: 256 characters are one line; a longer line is refused by
    // the output, and the run ends as for any failed write.
    SCRATCH t;
    const std::string l256(256, 'q'), l600(600, 'r');
    status = RUN_IN(t, [&] {
        OPEN_OUTPUT(SK_MODE_LINES_WRITE);
        WRITE_FORMATTED("%s\n", {SK_AS(l256.c_str())});
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(t.READ_TEXT("out.txt"), CRLF_LINES({l256}));
    std::string printed;
    status = RUN_IN(
        t,
        [&] {
            OPEN_OUTPUT(SK_MODE_LINES_WRITE);
            WRITE_FORMATTED("%s\n", {SK_AS(l600.c_str())});
        },
        &printed);
    EXPECT_EQ(status, 254);
    EXPECT_EQ(printed, CRLF_LINES({"Error -2,writing to output file"}));
}

TEST(Pcx2ReadPcxByte, CodesGiveByteAndCount) {
    SCRATCH s;
    PCX_FIELDS f = PCX_SIZE(16, 10, 2);
    s.WRITE("IN.PCX", PCX_CODES(f, {0xC3, 0xAA, 0x7F, 0xC0, 0x12, 0xFF, 0xC1}));
    struct GOT {
        SK_POINT SIZE;
        uint16_t BPLIN;
        uint8_t BYTE[4];
        uint16_t COUNT[4];
    } got{};
    std::string printed;
    int status = RUN_IN(
        s,
        [&] {
            ASSERT_GE(SK_FPARSE("IN.PCX", nullptr, RUN.INFILE, nullptr), 0);
            ASSERT_GE(SK_OPEN(&RUN.IFCB, RUN.INFILE, SK_MODE_BINARY_READ), 0);
            got.BPLIN = CHECK_PCX_HEADER(&got.SIZE);
            for (int i = 0; i < 3; ++i) got.BYTE[i] = READ_PCX_BYTE(&got.COUNT[i]);
            // A count byte with nothing behind it: read past end.
            got.BYTE[3] = READ_PCX_BYTE(&got.COUNT[3]);
            got.BYTE[3] = READ_PCX_BYTE(&got.COUNT[3]);
        },
        &printed);
    EXPECT_EQ(got.SIZE.X, 16);
    EXPECT_EQ(got.SIZE.Y, 10);
    EXPECT_EQ(got.BPLIN, 2);
    EXPECT_EQ(got.BYTE[0], 0xAA);
    EXPECT_EQ(got.COUNT[0], 3);
    EXPECT_EQ(got.BYTE[1], 0x7F);
    EXPECT_EQ(got.COUNT[1], 1);
    EXPECT_EQ(got.BYTE[2], 0x12);
    EXPECT_EQ(got.COUNT[2], 0);
    EXPECT_EQ(got.BYTE[3], 0xC1);  // 0xFF: 63 copies of 0xC1
    EXPECT_EQ(got.COUNT[3], 63);
    EXPECT_EQ(status, 254);
    EXPECT_EQ(printed, CRLF_LINES({PAST_END}));
}

// ---- every generator, run as a process

struct GENERATOR {
    const char* FLAG;
    const char* OUTPUT;
    const char* WHAT;
    BYTES VALID;  // a small file the generator converts
};

const std::vector<GENERATOR>& GENERATORS() {
    static const std::vector<GENERATOR> all = {
        {"-A", "pic.asm", "pcx to asm",
         PCX_FILE(PCX_SIZE(20, 2, 4), {{0xFF, 0x0F, 0xF0, 0x00}, {0x80, 0x01, 0x30, 0x00}})},
        {"-F", "pic.fsc", "pcx to fsc",
         PCX_FILE(PCX_SIZE(4, 4, 2), {{0xD0, 0x00}, {0x50, 0x00}, {0x90, 0x00}, {0x00, 0x00}})},
        {"-C", "pic.fsc", "pcx to 01", PCX_FILE(PCX_SIZE(3, 2, 2), {{0xA0, 0x00}, {0x40, 0x00}})},
    };
    return all;
}

TEST(Pcx2Header, FieldsTheTestDoesNotReadMayHoldAnything) {
    // Another version, resolution, colour map, VMODE and filler than the
    // header -W writes: every reader gives the same file as from that header.
    struct READER {
        const char* FLAG;
        const char* OUTPUT;
        BYTES VALID;
    };
    std::vector<READER> readers = {{"-P", "pic.pic", GENERATORS()[0].VALID}};
    for (const GENERATOR& g : GENERATORS()) readers.push_back({g.FLAG, g.OUTPUT, g.VALID});
    for (const READER& reader : readers) {
        SCRATCH s;
        s.WRITE("pic.pcx", reader.VALID);
        ASSERT_EQ(RUN_PICVERT(s.DIR, {reader.FLAG, "pic"}).STATUS, 0) << reader.FLAG;
        const BYTES expected = s.READ(reader.OUTPUT);
        for (uint8_t hard : {0, 2, 5}) {
            SCOPED_TRACE(std::string(reader.FLAG) + " HARD " + std::to_string(hard));
            BYTES other = reader.VALID;
            // HARD; HRES and VRES; the colour map; VMODE; PADDING.
            other[1] = hard;
            for (size_t at = 12; at < 16; ++at) other[at] = static_cast<uint8_t>(0x2C + at);
            for (size_t at = 16; at < 64; ++at) other[at] = static_cast<uint8_t>(at * 5);
            other[64] = 0x11;
            for (size_t at = 68; at < 128; ++at) other[at] = 0xA5;
            s.WRITE("pic.pcx", other);
            RUN_RESULT r = RUN_PICVERT(s.DIR, {reader.FLAG, "pic"});
            EXPECT_EQ(r.STATUS, 0) << r.STDOUT;
            EXPECT_EQ(s.READ(reader.OUTPUT), expected);
        }
    }
}

TEST(Pcx2BadInput, HeaderFailuresAreIncompatibleInEveryGenerator) {
    std::vector<std::pair<const char*, PCX_FIELDS>> bad;
    auto with = [&](const char* what, auto change) {
        PCX_FIELDS f = PCX_SIZE(8, 2, 2);
        change(f);
        bad.push_back({what, f});
    };
    with("NPLANES 4", [](PCX_FIELDS& f) { f.NPLANES = 4; });
    with("MANUF 0", [](PCX_FIELDS& f) { f.MANUF = 0; });
    with("ENCOD 0", [](PCX_FIELDS& f) { f.ENCOD = 0; });
    with("BITPX 8", [](PCX_FIELDS& f) { f.BITPX = 8; });
    with("width below 0", [](PCX_FIELDS& f) { f.X0 = 10, f.X1 = 5; });
    with("height below 0", [](PCX_FIELDS& f) { f.Y1 = -3; });
    for (const GENERATOR& g : GENERATORS()) {
        for (const auto& [what, fields] : bad) {
            SCOPED_TRACE(std::string(g.FLAG) + " " + what);
            SCRATCH s;
            s.WRITE("pic.pcx", PCX_CODES(fields, BYTES(64, 0)));
            RUN_RESULT r = RUN_PICVERT(s.DIR, {g.FLAG, "pic"});
            EXPECT_EQ(r.STATUS, 255);
            EXPECT_EQ(r.STDOUT, PROGRESS(s, "PIC.PCX", g.WHAT) + CRLF_LINES({"Incompatible header information"}));
            EXPECT_FALSE(s.EXISTS(g.OUTPUT));
        }
    }
}

TEST(Pcx2BadInput, TruncatedDataAtEveryLengthIsReadPastEnd) {
    for (const GENERATOR& g : GENERATORS()) {
        SCRATCH s;
        s.WRITE("pic.pcx", g.VALID);
        ASSERT_EQ(RUN_PICVERT(s.DIR, {g.FLAG, "pic"}).STATUS, 0) << g.FLAG;
        // Every failure below keeps this earlier output whole.
        const BYTES earlier = s.READ(g.OUTPUT);
        for (size_t len = 0; len < g.VALID.size(); ++len) {
            SCOPED_TRACE(std::string(g.FLAG) + " length " + std::to_string(len));
            s.WRITE("pic.pcx", BYTES(g.VALID.begin(), g.VALID.begin() + static_cast<long>(len)));
            RUN_RESULT r = RUN_PICVERT(s.DIR, {g.FLAG, "pic"});
            EXPECT_EQ(r.STATUS, 254);
            EXPECT_EQ(r.STDOUT, PROGRESS(s, "PIC.PCX", g.WHAT) + CRLF_LINES({PAST_END}));
            EXPECT_EQ(s.READ(g.OUTPUT), earlier);
            EXPECT_EQ(s.LIST().size(), 2u);
        }
    }
}

}  // namespace
