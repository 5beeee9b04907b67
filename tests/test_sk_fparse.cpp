// File specifications completed with C: current and \WORK\ its directory.
#include "support/host/host.h"
#include "support/sk/sk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct SkFparse : ::testing::Test {
    void SetUp() override { HOST_SET_TEST_CWD("\\WORK\\"); }
    void TearDown() override { HOST_SET_TEST_CWD(nullptr); }
};

// OUT stays empty when RESULT is not 0, so a refusal is judged by its code alone.
struct PARSED {
    int16_t RESULT;
    std::string OUT;
    struct SK_FPARSE RECORD;
};

// OUT sits in a record with a guard behind it, so a write past its buffer
// is seen.
PARSED PARSE(const std::string& spec, const char* related) {
    struct {
        SK_SPEC OUT;
        char GUARD[64];
    } area;
    // The fill also leaves OUT without a zero byte, so a terminator found there later was written
    // by the parse.
    std::memset(&area, 0x5A, sizeof area);
    PARSED p{};
    // Nines make a field that the parse forgot visible; zeros would pass unnoticed in rows that
    // expect 0.
    p.RECORD = {9, 9, 9, 9, 9, 9};
    p.RESULT = SK_FPARSE(spec.c_str(), related, area.OUT, &p.RECORD);
    for (char c : area.GUARD) EXPECT_EQ(c, 0x5A) << spec << ": written past the buffer";
    if (p.RESULT == 0) {
        EXPECT_LE(std::strlen(area.OUT), SK_SPEC_SIZE - 1);
        p.OUT = area.OUT;
    }
    return p;
}

struct CASE {
    std::string SPEC;
    const char* RELATED;
    int16_t RESULT;
    std::string OUT;
    uint8_t DEVICE, PATH, NAME, EXT, FLAGS;
};

void RUN_CASES(const std::vector<CASE>& cases) {
    for (const auto& c : cases) {
        PARSED p = PARSE(c.SPEC, c.RELATED);
        const char* related = c.RELATED ? c.RELATED : "(null)";
        EXPECT_EQ(p.RESULT, c.RESULT) << c.SPEC << " / " << related;
        // The text and lengths mean something only after a success that was also expected; a
        // differing result has already been reported above.
        if (p.RESULT != 0 || c.RESULT != 0) continue;
        EXPECT_EQ(p.OUT, c.OUT) << c.SPEC << " / " << related;
        const struct SK_FPARSE& r = p.RECORD;
        // LOC:: is five characters, and it is part of the output even when nobody typed it.
        EXPECT_EQ(r.SYSTEM, 5);
        // Widening to int makes a failure print the lengths as numbers, since uint8_t would be
        // shown as characters too.
        EXPECT_EQ((std::vector<int>{r.DEVICE, r.PATH, r.NAME, r.EXT, r.FLAGS}),
                  (std::vector<int>{c.DEVICE, c.PATH, c.NAME, c.EXT, c.FLAGS}))
            << c.SPEC << " / " << related;
        // The components follow one another: the lengths add up to the text.
        EXPECT_EQ(5u + r.DEVICE + r.PATH + r.NAME + r.EXT, p.OUT.size()) << c.SPEC;
    }
}

// One character over the eight allowed in a typed name. PATH64 is the longest path accepted from
// typing, its two outer backslashes included, and PATH65 is one too long.
const std::string NAME9 = "ABCDEFGHI";
const std::string PATH64 = "\\" + std::string(62, 'P') + "\\";
const std::string PATH65 = "\\" + std::string(63, 'P') + "\\";

TEST_F(SkFparse, CompletingTypedNames) {
    // A component comes from the typed name, then from the related one; a device or path still
    // missing comes from the current ones. A lone dot counts as an extension, so "foo." does not
    // pick up .pcx. A typed path is kept as it stands: SUB\X is not joined to \WORK\. The current
    // directory is used for another drive too, as in A:\WORK\LOGO. Letters are folded to capitals
    // and accented ones to plain letters, 0x82 to E, but the system prefix keeps its case.
    RUN_CASES({
        {"foo", ".pcx", 0, "LOC::C:\\WORK\\FOO.PCX", 2, 6, 3, 4, 0},
        {"foo.pic", ".pcx", 0, "LOC::C:\\WORK\\FOO.PIC", 2, 6, 3, 4, 0},
        {"foo.", ".pcx", 0, "LOC::C:\\WORK\\FOO.", 2, 6, 3, 1, 0},
        {".pcx", "A:\\PICS\\LOGO.PIC", 0, "LOC::A:\\PICS\\LOGO.PCX", 2, 6, 4, 4, 0},
        {"A:LOGO", nullptr, 0, "LOC::A:\\WORK\\LOGO", 2, 6, 4, 0, 0},
        {"SUB\\X", nullptr, 0, "LOC::C:SUB\\X", 2, 4, 1, 0, 0},
        {"*.PIC", nullptr, 0, "LOC::C:\\WORK\\*.PIC", 2, 6, 1, 4, 3},
        {"LOGO.P?C", nullptr, 0, "LOC::C:\\WORK\\LOGO.P?C", 2, 6, 4, 4, 5},
        {"*.*", nullptr, 0, "LOC::C:\\WORK\\*.*", 2, 6, 1, 2, 7},
        {"x", "?.pcx", 0, "LOC::C:\\WORK\\X.PCX", 2, 6, 1, 4, 0},  // the chosen name decides
        {"", ".P*", 0, "LOC::C:\\WORK\\.P*", 2, 6, 0, 3, 5},
        {"loc::x", nullptr, 0, "loc::C:\\WORK\\X", 2, 6, 1, 0, 0},
        {"", "", 0, "LOC::C:\\WORK\\", 2, 6, 0, 0, 0},
        {"", nullptr, 0, "LOC::C:\\WORK\\", 2, 6, 0, 0, 0},
        {"\\", nullptr, 0, "LOC::C:\\", 2, 1, 0, 0, 0},
        {"b:", nullptr, 0, "LOC::B:\\WORK\\", 2, 6, 0, 0, 0},
        {"\\pics\\logo", "C:\\OTHER\\X.PIC", 0, "LOC::C:\\PICS\\LOGO.PIC", 2, 6, 4, 4, 0},
        {"foo", "LOC::A:\\P\\X.PIC", 0, "LOC::A:\\P\\FOO.PIC", 2, 3, 3, 4, 0},
        {"foo", "loc::A:X", 0, "loc::A:\\WORK\\FOO", 2, 6, 3, 0, 0},
        {"LOC::\\X.Y", "loc::A:Z", 0, "LOC::A:\\X.Y", 2, 1, 1, 2, 0},
        {"caf\x82.p\x81x", nullptr, 0, "LOC::C:\\WORK\\CAFE.PUX", 2, 6, 4, 4, 0},
        {"p/logo", nullptr, 0, "LOC::C:\\WORK\\P/LOGO", 2, 6, 6, 0, 0},  // "/" is no separator
        {"DIR.X\\NAME", nullptr, 0, "LOC::C:DIR.X\\NAME", 2, 6, 4, 0, 0},
        {"A:B:C", nullptr, 0, "LOC::A:\\WORK\\B:C", 2, 6, 3, 0, 0},  // only the first ":" ends the device
        {":X", nullptr, 0, "LOC:::\\WORK\\X", 1, 6, 1, 0, 0},
        {NAME9.substr(1) + ".ABC", nullptr, 0, "LOC::C:\\WORK\\BCDEFGHI.ABC", 2, 6, 8, 4, 0},
        {PATH64 + "N", nullptr, 0, "LOC::C:" + PATH64 + "N", 2, 64, 1, 0, 0},
    });
}

TEST_F(SkFparse, Refusals) {
    // The codes tell the parts apart: -19 for a system other than LOC, -41 for the device, -38 for
    // name or extension, -42 for the path. A related name is checked even where its part is not
    // needed: X is a fine name, yet NAME9 beside it is refused. The literal with \xB3 is split
    // before the B because B would otherwise be read as a further hexadecimal digit.
    RUN_CASES({
        {"NET::X", nullptr, -19, "", 0, 0, 0, 0, 0},
        {"X", "net::Y", -19, "", 0, 0, 0, 0, 0},
        {NAME9, nullptr, -38, "", 0, 0, 0, 0, 0},
        {"X.ABCD", nullptr, -38, "", 0, 0, 0, 0, 0},
        {"X", NAME9.c_str(), -38, "", 0, 0, 0, 0, 0},
        {"X", ".ABCD", -38, "", 0, 0, 0, 0, 0},
        {"AB:X", nullptr, -41, "", 0, 0, 0, 0, 0},
        {"X", "ABC:Y", -41, "", 0, 0, 0, 0, 0},
        {PATH65 + "N", nullptr, -42, "", 0, 0, 0, 0, 0},
        {"X", (PATH65 + "N").c_str(), -42, "", 0, 0, 0, 0, 0},
        {std::string(200, 'A'), nullptr, -38, "", 0, 0, 0, 0, 0},
        // non-printable characters in what was typed
        {"\x01:X", nullptr, -41, "", 0, 0, 0, 0, 0},
        {"A\xB3"
         "B",
         nullptr, -38, "", 0, 0, 0, 0, 0},
        {"X.\x7F", nullptr, -38, "", 0, 0, 0, 0, 0},
        {"\\\xDB\\X", nullptr, -42, "", 0, 0, 0, 0, 0},
        // the checks run device, extension, name, path
        {"AB:" + NAME9 + ".ABCDE", nullptr, -41, "", 0, 0, 0, 0, 0},
        {PATH65 + NAME9, nullptr, -38, "", 0, 0, 0, 0, 0},
        {NAME9, ".ABCDE", -38, "", 0, 0, 0, 0, 0},  // the typed name is split first
        {"NET::X", "AB:Y", -19, "", 0, 0, 0, 0, 0},
    });
}

TEST_F(SkFparse, NullRecordAndOutInTheTypedBuffer) {
    SK_SPEC out;
    EXPECT_EQ(SK_FPARSE("logo", ".pic", out, nullptr), 0);
    EXPECT_STREQ(out, "LOC::C:\\WORK\\LOGO.PIC");

    struct CASE {
        const char* SPEC;
        const char* RELATED;
        const char* OUT;
        uint8_t FLAGS;
    };
    const CASE cases[] = {
        {"foo", ".pcx", "LOC::C:\\WORK\\FOO.PCX", 0},
        {"*.p?c", nullptr, "LOC::C:\\WORK\\*.P?C", 7},
        {"LOC::C:\\A\\B.C", nullptr, "LOC::C:\\A\\B.C", 0},
        {"d:\\x\\y\\", "n*.e", "LOC::D:\\X\\Y\\N*.E", 3},
    };
    for (const auto& c : cases) {
        SK_SPEC buf;
        std::strcpy(buf, c.SPEC);
        struct SK_FPARSE r {};
        // Input and output share one buffer, and the result is often longer than the input: foo
        // grows from 3 to 20 characters. The parse must therefore not write over text it has yet
        // to read.
        ASSERT_EQ(SK_FPARSE(buf, c.RELATED, buf, &r), 0) << c.SPEC;
        EXPECT_STREQ(buf, c.OUT);
        EXPECT_EQ(r.FLAGS, c.FLAGS) << c.SPEC;
    }
    // A typed name of the longest kind, in its own buffer.
    SK_SPEC buf;
    // 2 + 64 + 12 characters make 78, and the prefix shifts them all up by five places.
    std::string longest = "Q:" + PATH64 + "ABCDEFGH.ABC";
    std::strcpy(buf, longest.c_str());
    ASSERT_EQ(SK_FPARSE(buf, nullptr, buf, nullptr), 0);
    EXPECT_EQ(std::string(buf), "LOC::" + longest);
}

TEST_F(SkFparse, CompletedSpecificationMustFitItsBuffer) {
    // A completed specification may be as long as a host path, 4,095
    // characters: 5 + 2 + 4,080 + 8 fit; one more does not.
    ASSERT_EQ(SK_SPEC_SIZE, 4096u);
    // 1 + 150 + 1 + 3927 + 1 characters make 4,080, which leaves room for the eight of ABCDEFGH
    // and no more.
    const std::string dir = "\\" + std::string(150, 'D') + "\\" + std::string(3927, 'E') + "\\";
    HOST_SET_TEST_CWD(dir.c_str());
    PARSED fits = PARSE("ABCDEFGH", nullptr);
    EXPECT_EQ(fits.RESULT, 0);
    EXPECT_EQ(fits.OUT, "LOC::C:" + dir + "ABCDEFGH");
    EXPECT_EQ(fits.OUT.size(), 4095u);
    EXPECT_EQ(fits.RECORD.PATH, dir.size());  // a path longer than a byte counts
    EXPECT_EQ(PARSE("ABCDEFGH.X", nullptr).RESULT, -42);
    // An extension filled in from the related name counts towards the length as a typed one does:
    // 4,095 + 4 is too long.
    EXPECT_EQ(PARSE("ABCDEFGH", ".ABC").RESULT, -42);
    EXPECT_EQ(PARSE("\\SHORT\\ABCDEFGH.X", nullptr).RESULT, 0);  // the directory was not needed

    // Complete specifications are held to no component limit, only to the buffer.
    EXPECT_EQ(PARSE("LOC::C:\\" + std::string(4000, 'P') + "\\X", nullptr).RESULT, 0);
    // 8 + 4,100 + 2 characters exceed 4,095, whereas the 4,010 of the row before fit.
    EXPECT_EQ(PARSE("LOC::C:\\" + std::string(4100, 'P') + "\\X", nullptr).RESULT, -42);
    EXPECT_EQ(PARSE("X", ("LOC::C:\\" + std::string(4090, 'P') + "\\").c_str()).RESULT, -42);

    // In its own buffer as well.
    SK_SPEC buf;
    // 4,095 characters in all, of which the last 4,087 are the name, far above the limit for a
    // typed one.
    std::memset(buf, 'A', 4095);
    std::memcpy(buf, "LOC::C:\\", 8);
    buf[4095] = '\0';
    EXPECT_EQ(SK_FPARSE(buf, nullptr, buf, nullptr), 0);  // exactly 4,095 characters
    // This overwrites the LOC:: prefix as well, so the text now counts as typed. The backslash at
    // index 10 leaves a path of 11 and a name of 116 characters.
    std::memset(buf, 'A', 127);
    buf[127] = '\0';
    buf[10] = '\\';
    EXPECT_EQ(SK_FPARSE(buf, nullptr, buf, nullptr), -38);  // typed: the name is too long
}

TEST_F(SkFparse, DeepAndNonAsciiWorkingDirectories) {
    // 83 characters, more than the 64 allowed in a typed path; a directory supplied by the host is
    // not held to that limit.
    const std::string deep = "\\" + std::string(40, 'a') + "\\" + std::string(40, 'b') + "\\";
    HOST_SET_TEST_CWD(deep.c_str());
    PARSED p = PARSE("logo", ".pcx");
    ASSERT_EQ(p.RESULT, 0);
    EXPECT_EQ(p.OUT, "LOC::C:\\" + std::string(40, 'A') + "\\" + std::string(40, 'B') + "\\LOGO.PCX");
    EXPECT_EQ(p.RECORD.PATH, 83);
    // What is typed keeps every limit.
    EXPECT_EQ(PARSE(NAME9, nullptr).RESULT, -38);
    EXPECT_EQ(PARSE(PATH65 + "X", nullptr).RESULT, -42);

    // Bytes above 0x7F, box-drawing ones included, are folded and accepted.
    HOST_SET_TEST_CWD("\\caf\x82\\\xB3z\\");
    p = PARSE("logo", nullptr);
    ASSERT_EQ(p.RESULT, 0);
    EXPECT_EQ(p.OUT, "LOC::C:\\CAFE\\\xB3Z\\LOGO");
    // The same byte that passed within the working directory is refused when typed.
    EXPECT_EQ(PARSE("\xB3", nullptr).RESULT, -38);

    // Components of a complete specification are folded and held to no limit.
    HOST_SET_TEST_CWD("\\WORK\\");
    // The LOC:: prefix marks a specification as complete, in the related name as well, which is
    // why LONGFILENAME may be combined with a typed .pcx. In the last row the long name is the
    // typed one, so the complete related name does not help it.
    RUN_CASES({
        {"LOC::c:\\x\\longfilename.text", nullptr, 0, "LOC::C:\\X\\LONGFILENAME.TEXT", 2, 3, 12, 5, 0},
        {".pcx", "LOC::C:\\X\\LONGFILENAME.PIC", 0, "LOC::C:\\X\\LONGFILENAME.PCX", 2, 3, 12, 4, 0},
        {"LOC::" + PATH65 + "\xB3", nullptr, 0, "LOC::C:" + PATH65 + "\xB3", 2, 65, 1, 0, 0},
        {"LOC::ABC:X", nullptr, 0, "LOC::ABC:\\WORK\\X", 4, 6, 1, 0, 0},
        {"longfilename", "LOC::C:\\X\\Y.PIC", -38, "", 0, 0, 0, 0, 0},
    });
}

TEST_F(SkFparse, CurrentDriveAndDirectory) {
    SK_SPEC buf;
    EXPECT_EQ(SK_DEFDEV(buf, 8), 0);
    EXPECT_STREQ(buf, "C:");
    EXPECT_EQ(SK_DEFDIR(buf, 8), 0);
    EXPECT_STREQ(buf, "\\WORK\\");
    HOST_SET_TEST_CWD("\\work\\pics\\");
    EXPECT_EQ(SK_DEFDIR(buf, 8), 0);
    EXPECT_STREQ(buf, "\\work\\pics\\");  // as the host gives it, not folded
    HOST_SET_TEST_CWD("\\");
    EXPECT_EQ(SK_DEFDIR(buf, 8), 0);
    EXPECT_STREQ(buf, "\\");
    PARSED root = PARSE("x", nullptr);
    EXPECT_EQ(root.OUT, "LOC::C:\\X");
    // The values 6 and 9 lie on either side of the two known modes: 8 gives an answer, and 7 is
    // recognised but has an error of its own.
    for (uint16_t mode : {0, 1, 6, 9, 0xFFFF}) {
        EXPECT_EQ(SK_DEFDEV(buf, mode), -2) << mode;
        EXPECT_EQ(SK_DEFDIR(buf, mode), -2) << mode;
    }
    EXPECT_EQ(SK_DEFDEV(buf, 7), SK_ERR_NOTSUPPORTED);
    EXPECT_EQ(SK_DEFDIR(buf, 7), SK_ERR_NOTSUPPORTED);

    // A working directory too long for the buffer fails the parse with its error.
    const std::string deepest = "\\" + std::string(4100, 'D') + "\\";
    // 4,102 characters do not fit the 4,096 bytes of SK_SPEC. The parse of a plain x needs this
    // directory, so it returns the same -42.
    HOST_SET_TEST_CWD(deepest.c_str());
    EXPECT_EQ(SK_DEFDIR(buf, 8), -42);
    EXPECT_EQ(PARSE("x", nullptr).RESULT, -42);
}

}  // namespace
