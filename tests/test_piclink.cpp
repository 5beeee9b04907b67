// Linking (-L): the list file, the multi-bitmap picture file and its C
// header, run end to end in a scratch directory.
#include "tests/formats.h"
#include "tests/inprocess.h"
#include "tests/testkit.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// A single-bitmap picture as a test writes it: its checksum is carried over
// as read, the linker does not compute it.
struct PICTURE {
    std::string FILE;  // host file name
    BITMAP PIC;
};

// Builds the picture file a run should make: descriptors and data in the order given, with a
// picture named twice staying in twice. The host file names are dropped, as the format has no
// place for them.
BYTES LINKED(const std::vector<PICTURE>& pictures) {
    std::vector<BITMAP> bitmaps;
    for (const PICTURE& p : pictures) bitmaps.push_back(p.PIC);
    return LINKED_FILE(bitmaps);
}

std::string LINE(const std::string& text) { return text + "\r\n"; }

// The data lengths follow rows of whole 16-bit words: 1 pixel takes 2 bytes, 16 pixels take 2 (8
// rows, 16 bytes), 20 pixels take 4 (3 rows, 12 bytes). The three names differ in case from each
// other and from the lists that use them, so the tests also rely on look-up without regard to
// case.
const PICTURE DOT = {"DOT.PIC", {0x1D0F, 1, 1, {0x01, 0x00}}};
const PICTURE ARROW = {"arrow.pic", {0xBEEF, 16, 8, PATTERN(16, 3)}};
const PICTURE BOX = {"Box.Pic", {0x0102, 20, 3, PATTERN(12, 90)}};

// Leaves PIC_FILE's count and offset at their defaults. Tests that need another count or OFFSET
// call PIC_FILE themselves.
void WRITE_PIC(const SCRATCH& s, const PICTURE& p) { s.WRITE(p.FILE, PIC_FILE(p.PIC)); }

}  // namespace

TEST(PicLink, EmptyListGivesAnEightByteFileAndATwoLineHeader) {
    // No bytes at all, lines of blanks only, and blanks without a line end: none of them yields an
    // entry, and none is an error.
    for (const std::string list : {"", "\r\n \t \r\n\r\n", "   "}) {
        SCRATCH s;
        s.WRITE_TEXT("icons.plk", list);
        RUN_RESULT r = RUN_PICVERT(s.DIR, {"-L", "ICONS"});
        EXPECT_EQ(r.STATUS, 0);
        EXPECT_EQ(r.STDOUT, LINE("Linking " + DOS_NAME(s, "ICONS.PIC")));
        // Six signature bytes and a 16-bit count of 0, with no descriptor behind them.
        EXPECT_EQ(HEX(s.READ("icons.pic")), "50 49 43 DC 30 30 00 00");
        EXPECT_EQ(s.READ_TEXT("icons.ph"), CRLF_LINES({PH_FIRST, PH_LAST}));
        EXPECT_EQ(s.READ_TEXT("icons.plk"), list);
    }
}

TEST(PicLink, ThreePicturesWithBlankLinesTabsAndSecondWords) {
    SCRATCH s;
    WRITE_PIC(s, DOT);
    // BOX is written before ARROW but listed after it, so the output order must come from the list
    // and not from the folder.
    WRITE_PIC(s, BOX);
    // The picture's own OFFSET field is not read: its data lies behind its header.
    s.WRITE(ARROW.FILE, PIC_FILE(ARROW.PIC, 1, 0x12345678));
    // The first word of a line is the picture's name. Blanks before it are skipped, words after it
    // are ignored, .pic is added when it has no extension, and a bare line feed ends a line as
    // well as CR LF does.
    s.WRITE_TEXT("ICONS.PLK", "\r\n\tDOT.PIC\r\n   \r\n  \t arrow the pointer\r\n\r\nbox.pic ignored words\n\n");
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-L", "icons"});
    ASSERT_EQ(r.STATUS, 0) << r.STDOUT;
    EXPECT_EQ(r.STDOUT, LINE("Linking " + DOS_NAME(s, "ICONS.PIC")));
    BYTES out = s.READ("icons.pic");
    EXPECT_EQ(HEX(out), HEX(LINKED({DOT, ARROW, BOX})));
    // Signature and count, three descriptors of 12 bytes, then the data of DOT, ARROW and BOX: 74
    // bytes.
    ASSERT_EQ(out.size(), 8u + 36 + 2 + 16 + 12);
    // Descriptor k starts at 8 + 12k and holds its OFFSET 8 bytes in, hence 16, 28 and 40. OFFSET
    // counts from the end of its own descriptor: the first ends at 20, and 20 + 24 = 44 is where
    // the data begins; the second gives 32 + 14 = 46, the third 44 + 18 = 62.
    EXPECT_EQ(AT32(out, 16), 24u);      // two descriptors to go
    EXPECT_EQ(AT32(out, 28), 12u + 2);  // one descriptor and DOT's data
    EXPECT_EQ(AT32(out, 40), 2u + 16);  // DOT's and ARROW's data
    // The index counts from 0 in list order. Names are the output's base name and the picture's,
    // in upper case without extension; each number is set right in three places after one space.
    EXPECT_EQ(
        s.READ_TEXT("icons.ph"),
        CRLF_LINES({PH_FIRST, "#define ICONS_DOT   0", "#define ICONS_DOT_WIDTH   1", "#define ICONS_DOT_HEIGHT   1",
                    "#define ICONS_ARROW   1", "#define ICONS_ARROW_WIDTH  16", "#define ICONS_ARROW_HEIGHT   8",
                    "#define ICONS_BOX   2", "#define ICONS_BOX_WIDTH  20", "#define ICONS_BOX_HEIGHT   3", PH_LAST}));
}

TEST(PicLink, SamePictureTwiceIsLinkedTwice) {
    SCRATCH s;
    WRITE_PIC(s, ARROW);
    s.WRITE_TEXT("TWICE.PLK", "arrow\r\nARROW.PIC\r\n");
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-L", "TWICE"});
    ASSERT_EQ(r.STATUS, 0) << r.STDOUT;
    // Entries are not merged: the second ARROW gets a descriptor and a copy of the data of its
    // own, 8 + 2 * 12 + 2 * 16 = 64 bytes in all.
    EXPECT_EQ(HEX(s.READ("twice.pic")), HEX(LINKED({ARROW, ARROW})));
    EXPECT_EQ(s.READ_TEXT("twice.ph"), CRLF_LINES(PH_LINES("TWICE", {{"ARROW", 16, 8}, {"ARROW", 16, 8}})));
}

// The pictures' headers are all read before any data is copied: a later
// picture's bad header is reported before an earlier picture's short data.
TEST(PicLink, AHeaderFaultComesBeforeShortDataOfAnEarlierPicture) {
    SCRATCH s;
    BYTES short_data = PIC_FILE(BITMAP{0, 16, 2, {1, 2, 3, 4}});
    // Signature, count and descriptor take 8 + 12 = 20 bytes. The descriptor still promises 4
    // bytes of data and only 2 are left.
    short_data.resize(20 + 2);
    s.WRITE("SHORT.PIC", short_data);
    // A count of 2 makes this a linked file, which the header pass refuses.
    s.WRITE("TWO.PIC", LINKED({DOT, DOT}));
    s.WRITE_TEXT("ICONS.PLK", "short\r\ntwo\r\n");
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-S", "-L", "ICONS"});
    // 254 belongs to TWO.PIC, the second entry. A linker that copied each picture as soon as it
    // had read its header would stop at SHORT.PIC with 220 instead.
    EXPECT_EQ(r.STATUS, 254);
    // The counter-check: with TWO.PIC off the list, the short data is reached and reported, so the
    // fault was there in the first run too.
    s.WRITE_TEXT("ICONS.PLK", "short\r\n");
    r = RUN_PICVERT(s.DIR, {"-S", "-L", "ICONS"});
    EXPECT_EQ(r.STATUS, 220);
}

TEST(PicLink, TwoOneRowPicturesByteForByte) {
    SCRATCH s;
    s.WRITE("A.PIC", PIC_FILE(BITMAP{0x1111, 16, 1, {0x12, 0x34}}));
    s.WRITE("B.PIC", PIC_FILE(BITMAP{0x2222, 16, 1, {0x56, 0x78}}));
    s.WRITE_TEXT("ROW.PLK", "a\r\nb\r\n");
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-L", "ROW"});
    ASSERT_EQ(r.STATUS, 0) << r.STDOUT;
    // Values are stored low byte first. The first OFFSET, 0C, skips the second descriptor; the
    // second, 02, skips the first picture's data. The checksums 1111 and 2222 do not belong to a
    // calculation by the linker but come straight from the inputs.
    EXPECT_EQ(HEX(s.READ("row.pic")),
              "50 49 43 DC 30 30 02 00 "
              "11 11 10 00 01 00 02 00 0C 00 00 00 "
              "22 22 10 00 01 00 02 00 02 00 00 00 "
              "12 34 56 78");
}

// Steps below 0 for bitmaps under 12 bytes, and data of several copy chunks.
TEST(PicLink, OffsetsOfSmallAndLargeBitmaps) {
    SCRATCH s;
    // A picture without data still takes a descriptor and an index, and leaves the next picture's
    // data at the same place as its own.
    const PICTURE empty = {"EMPTY.PIC", {0, 0, 0, {}}};
    // 1400 bytes is far more than 20 rows of 100 pixels need, so the copy must go by the
    // descriptor's byte count and not by width and height.
    const PICTURE big = {"BIG.PIC", {0x4242, 100, 20, PATTERN(1400, 7)}};  // 512 + 512 + 376
    WRITE_PIC(s, DOT);
    WRITE_PIC(s, empty);
    WRITE_PIC(s, big);
    s.WRITE_TEXT("MIX.PLK", "dot\r\nempty\r\nbig\r\ndot\r\n");
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-L", "MIX"});
    ASSERT_EQ(r.STATUS, 0) << r.STDOUT;
    BYTES out = s.READ("mix.pic");
    EXPECT_EQ(HEX(out), HEX(LINKED({DOT, empty, big, DOT})));
    // From one descriptor to the next, OFFSET changes by the picture's data size less 12: 36 to 26
    // after DOT (2 - 12), 26 to 14 after the empty one (0 - 12), 14 to 1402 after the big one
    // (1400 - 12). The difference must therefore be able to go negative.
    EXPECT_EQ(AT32(out, 16), 36u);
    EXPECT_EQ(AT32(out, 28), 24u + 2);
    EXPECT_EQ(AT32(out, 40), 12u + 2);
    EXPECT_EQ(AT32(out, 52), 0u + 2 + 1400);
}

// A name is completed from the output's device and directory, not the list's.
TEST(PicLink, NamesAreCompletedFromTheOutputsDirectory) {
    SCRATCH s;
    s.MKDIR("SUB");
    // Shares its name with DOT but differs in checksum, size and data, so taking the wrong file
    // would show in both the picture and the header.
    const PICTURE other = {"DOT.PIC", {0x9999, 32, 1, {1, 2, 3, 4}}};
    WRITE_PIC(s, other);  // beside the list: not taken
    s.WRITE("SUB/DOT.PIC", PIC_FILE(DOT.PIC));
    s.WRITE_TEXT("ICONS.PLK", "dot\r\n");
    // The -O name has no extension: the run adds .PIC for the picture and .PH for the header, and
    // looks up "dot" in SUB.
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-L", "-OSUB/OUT", "ICONS"});
    ASSERT_EQ(r.STATUS, 0) << r.STDOUT;
    EXPECT_EQ(r.STDOUT, LINE("Linking LOC::C:SUB\\OUT.PIC"));
    EXPECT_EQ(HEX(s.READ("SUB/out.pic")), HEX(LINKED({DOT})));
    EXPECT_EQ(s.READ_TEXT("SUB/out.ph"), CRLF_LINES(PH_LINES("OUT", {{"DOT", 1, 1}})));
    // With -O given, nothing is made under the list's own name.
    EXPECT_FALSE(s.EXISTS("icons.pic"));
}

// Numbers of four and more digits are written whole.
TEST(PicLink, LargeIndexWidthAndHeightAreNotCut) {
    SCRATCH s;
    const PICTURE wide = {"WIDE.PIC", {0x7777, 1000, 12, PATTERN(12 * ROW_BYTES(1000), 1)}};
    // 12345 rows of 2 bytes are 24,690 bytes, which still fits the descriptor's 16-bit byte count.
    const PICTURE tall = {"TALL.PIC", {0x8888, 16, 12345, PATTERN(2 * 12345, 2)}};
    const PICTURE p = {"P.PIC", {0x0001, 3, 1, {0xE0, 0x00}}};
    WRITE_PIC(s, wide);
    WRITE_PIC(s, tall);
    WRITE_PIC(s, p);
    std::string list = "wide\r\ntall\r\n";
    std::vector<PICTURE> pics = {wide, tall};
    // Entries 0 and 1 are WIDE and TALL, so k is the index of each P. The last one is 1000, which
    // takes the index from three digits to four.
    for (int k = 2; k <= 1000; ++k) {
        list += "p\r\n";
        pics.push_back(p);
    }
    s.WRITE_TEXT("BIG.PLK", list);
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-L", "BIG"});
    ASSERT_EQ(r.STATUS, 0) << r.STDOUT;
    EXPECT_EQ(s.READ("big.pic"), LINKED(pics));
    std::string ph = s.READ_TEXT("big.ph");
    // Three places are a minimum: 12 is padded to " 12", while 1000 and 12345 run past the field
    // in full.
    EXPECT_NE(
        ph.find(CRLF_LINES({"#define BIG_WIDE   0", "#define BIG_WIDE_WIDTH 1000", "#define BIG_WIDE_HEIGHT  12",
                            "#define BIG_TALL   1", "#define BIG_TALL_WIDTH  16", "#define BIG_TALL_HEIGHT 12345"})),
        std::string::npos);
    EXPECT_NE(ph.find(CRLF_LINES({"#define BIG_P 999", "#define BIG_P_WIDTH   3"})), std::string::npos);
    // PH_LAST in the searched text shows that index 1000 is the last entry and that nothing
    // follows it.
    EXPECT_NE(
        ph.find(CRLF_LINES({"#define BIG_P 1000", "#define BIG_P_WIDTH   3", "#define BIG_P_HEIGHT   1", PH_LAST})),
        std::string::npos);
}

// Sizes below 0 are linked as they stand and written signed, each in a
// field of three places at least.
TEST(PicLink, SizesBelowZeroAreWrittenSigned) {
    SCRATCH s;
    // Both pictures carry no data. The byte count of 0 decides how much is copied, so negative
    // sizes lead to no negative length.
    const PICTURE neg = {"NEG.PIC", {0x0102, -5, -1000, {}}};
    const PICTURE one = {"ONE.PIC", {0x0304, -1, 1, {}}};
    WRITE_PIC(s, neg);
    WRITE_PIC(s, one);
    s.WRITE_TEXT("SET.PLK", "neg\r\none\r\n");
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-S", "-L", "SET"});
    ASSERT_EQ(r.STATUS, 0) << r.STDOUT;
    EXPECT_EQ(s.READ("set.pic"), LINKED({neg, one}));
    // The sign counts as one of the three places: -5 becomes " -5", and -1000 is wider than the
    // field and written whole.
    EXPECT_EQ(s.READ_TEXT("set.ph"), CRLF_LINES({"/* $CONVERT$ */", "#define SET_NEG   0", "#define SET_NEG_WIDTH  -5",
                                                 "#define SET_NEG_HEIGHT -1000", "#define SET_ONE   1",
                                                 "#define SET_ONE_WIDTH  -1", "#define SET_ONE_HEIGHT   1", PH_LAST}));
}

TEST(PicLink, LastLineWithoutLineEndIsLinked) {
    struct CASE {
        std::string LIST;
        std::vector<PICTURE> PICS;
    };
    // The end of the file closes a line as a line end does, whether it falls in the name or in the
    // words after it. A 1A byte, the DOS end-of-file mark, ends the list: alone on a line it makes
    // no entry, and right after a name it is not part of that name.
    for (const CASE& c : std::vector<CASE>{{"dot\r\narrow", {DOT, ARROW}},
                                           {"arrow", {ARROW}},
                                           {"dot\r\narrow  second", {DOT, ARROW}},
                                           {"dot\r\n\x1A", {DOT}},
                                           {"dot\r\narrow\x1A", {DOT, ARROW}}}) {
        SCRATCH s;
        WRITE_PIC(s, DOT);
        WRITE_PIC(s, ARROW);
        s.WRITE_TEXT("L.PLK", c.LIST);
        RUN_RESULT r = RUN_PICVERT(s.DIR, {"-L", "L"});
        ASSERT_EQ(r.STATUS, 0) << c.LIST << "\n" << r.STDOUT;
        EXPECT_EQ(HEX(s.READ("l.pic")), HEX(LINKED(c.PICS))) << c.LIST;
    }
}

TEST(PicLink, EightyCharacterLineIsAcceptedEightyOneRefused) {
    // The padding puts an x at positions 7, 14 and so on up to 77 and spaces elsewhere. The first
    // word stays "dot", and the line reaches 80 characters with words that are ignored.
    std::string line80 = "dot";
    while (line80.size() < 80) line80 += line80.size() % 7 ? ' ' : 'x';
    ASSERT_EQ(line80.size(), 80u);
    SCRATCH s;
    WRITE_PIC(s, DOT);
    s.WRITE_TEXT("L.PLK", line80 + "\r\n");
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-L", "L"});
    ASSERT_EQ(r.STATUS, 0) << r.STDOUT;
    EXPECT_EQ(HEX(s.READ("l.pic")), HEX(LINKED({DOT})));
    // Kept for comparison with what the failing run below leaves behind.
    const BYTES picture = s.READ("l.pic");
    const BYTES header = s.READ("l.ph");

    // The failure keeps both earlier outputs whole.
    s.WRITE_TEXT("L.PLK", "dot\r\n" + line80 + "y\r\n");
    r = RUN_PICVERT(s.DIR, {"-L", "L"});
    EXPECT_EQ(r.STATUS, 213);
    EXPECT_EQ(r.STDOUT, LINE("Linking " + DOS_NAME(s, "L.PIC")) + LINE("Error -43 reading link file"));
    EXPECT_EQ(s.READ("l.pic"), picture);
    EXPECT_EQ(s.READ("l.ph"), header);
}

// Every failure prints its one line (nothing under -S), leaves neither the
// output picture nor the header file, and keeps the list and the pictures.
TEST(PicLink, FailuresRemoveBothOutputs) {
    struct CASE {
        const char* WHAT;
        // Empty when the case writes no picture; "%s" then stands for NOPE.PIC.
        std::string FILE;  // the bad picture
        BYTES BYTES_;      // its content
        std::string LIST;
        std::string MESSAGE;  // "%s" is the bad picture's specification
        int STATUS;
    };
    BYTES linked = LINKED({DOT, DOT});
    BYTES short_data = PIC_FILE(BITMAP{0, 16, 2, {1, 2, 3, 4}});
    short_data.resize(20 + 2);
    BYTES header_only = PIC_FILE(BITMAP{0, 16, 1, {1, 2}});
    // Cut exactly behind the descriptor, so the header reads well and the first read of data finds
    // nothing.
    header_only.resize(20);
    BYTES long_data = PIC_FILE(BITMAP{0, 160, 50, PATTERN(1000, 4)});
    // 600 of 1000 data bytes remain: the first chunk of 512 is complete, and the second ends after
    // 88 bytes.
    long_data.resize(20 + 600);
    BYTES in_descriptor = PIC_FILE(DOT.PIC);
    // Cut 4 bytes into the 12-byte descriptor.
    in_descriptor.resize(12);
    BYTES bad_sig = PIC_FILE(DOT.PIC);
    bad_sig[3] = 0xDD;
    // For a numbered error the status is 256 less that number: -33 gives 223, -36 gives 220, -38
    // gives 218. A bare name may have eight characters and its extension three, so "toolongname9"
    // and "picxy" are refused. A count of 0 gets the same answer as a linked file.
    const std::vector<CASE> cases = {
        {"linked picture", "TWO.PIC", linked, "dot\r\ntwo\r\n", "Error in %s, linked .pic files not allowed", 254},
        {"count 0", "ZERO.PIC", PIC_FILE(DOT.PIC, 0), "zero\r\n", "Error in %s, linked .pic files not allowed", 254},
        {"missing picture", "", {}, "dot\r\nnope\r\n", "Error -33 opening file %s", 223},
        {"bad signature", "BAD.PIC", bad_sig, "dot\r\nbad\r\n", "Error, file is not a valid .PIC file ", 255},
        {"empty picture file", "E.PIC", {}, "dot\r\ne\r\n", "Error -36 reading %s", 220},
        {"ends in the signature", "S.PIC", {'P', 'I', 'C'}, "dot\r\ns\r\n", "Error -36 reading %s", 220},
        {"ends in the descriptor", "H.PIC", in_descriptor, "h\r\n", "Error -36 reading %s", 220},
        {"no data behind the header", "N.PIC", header_only, "dot\r\nn\r\n", "Error -36 reading %s", 220},
        {"data ends early", "D.PIC", short_data, "dot\r\nd\r\n", "Error -36 reading %s", 220},
        {"data ends in a later chunk", "D.PIC", long_data, "d\r\ndot\r\n", "Error -36 reading %s", 220},
        {"name too long", "", {}, "dot\r\n  toolongname9 x\r\n", "Error -38 parsing file \"toolongname9\"", 218},
        {"bad extension", "", {}, "dot.picxy\r\n", "Error -38 parsing file \"dot.picxy\"", 218},
    };
    for (const CASE& c : cases) {
        for (bool silent : {false, true}) {
            // A new folder for each run, so no output exists beforehand and one found afterwards
            // could only be the run's own.
            SCRATCH s;
            WRITE_PIC(s, DOT);
            if (!c.FILE.empty()) s.WRITE(c.FILE, c.BYTES_);
            s.WRITE_TEXT("ICONS.PLK", c.LIST);
            std::vector<std::string> args = {"-L", "ICONS"};
            if (silent) args.insert(args.begin(), "-S");
            RUN_RESULT r = RUN_PICVERT(s.DIR, args);
            std::string message = c.MESSAGE;
            size_t at = message.find("%s");
            // Messages without "%s" stay as they are.
            if (at != std::string::npos) message.replace(at, 2, DOS_NAME(s, c.FILE.empty() ? "NOPE.PIC" : c.FILE));
            EXPECT_EQ(r.STATUS, c.STATUS) << c.WHAT;
            // The progress line comes first even when the run fails. -S drops both lines but
            // changes neither the status nor the files left.
            EXPECT_EQ(r.STDOUT, silent ? "" : LINE("Linking " + DOS_NAME(s, "ICONS.PIC")) + LINE(message)) << c.WHAT;
            EXPECT_FALSE(s.EXISTS("icons.pic")) << c.WHAT;
            EXPECT_FALSE(s.EXISTS("icons.ph")) << c.WHAT;
            EXPECT_EQ(s.READ_TEXT("ICONS.PLK"), c.LIST) << c.WHAT;
            if (!c.FILE.empty()) {
                EXPECT_EQ(s.READ(c.FILE), c.BYTES_) << c.WHAT;
            }
        }
    }
}

// A header file that cannot be created: the output goes, the entry in its
// way stays (only what the run opened is removed).
TEST(PicLink, HeaderFileThatCannotBeCreated) {
    SCRATCH s;
    WRITE_PIC(s, DOT);
    s.WRITE_TEXT("ICONS.PLK", "dot\r\n");
    // A directory of the header's name makes its open for writing fail with -39, status 217.
    s.MKDIR("ICONS.PH");
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-L", "ICONS"});
    EXPECT_EQ(r.STATUS, 217);
    EXPECT_EQ(r.STDOUT, LINE("Linking " + DOS_NAME(s, "ICONS.PIC")) + LINE("Error -39 opening file header file"));
    EXPECT_FALSE(s.EXISTS("icons.pic"));
    EXPECT_TRUE(std::filesystem::is_directory(s.PATH("ICONS.PH")));
}

// A list that names its own output or header file, and a header file that is
// the list or the output, are refused before anything is opened for writing.
TEST(PicLink, ListNamingItsOwnOutputIsRefused) {
    struct CASE {
        std::string LIST_FILE;
        std::string LIST;
        std::vector<std::string> ARGS;
    };
    // In turn: the bare name completes to the output ICONS.PIC; the same name in full, after a
    // blank line and a tab; the header file, on a last line without a line end; the output under
    // its -O name; a list LIST.PH that -OLIST would overwrite with its header; and -OOUT.PH, where
    // the picture and its header would be one file.
    const std::vector<CASE> cases = {
        {"ICONS.PLK", "ICONS\r\n", {"-L", "ICONS"}},
        {"ICONS.PLK", "dot\r\n\r\n\t icons.pic second\r\n", {"-L", "ICONS"}},
        {"ICONS.PLK", "dot\r\nicons.ph", {"-L", "ICONS"}},
        {"ICONS.PLK", "dot\r\nout\r\n", {"-L", "-OOUT", "ICONS"}},
        {"LIST.PH", "dot\r\n", {"-L", "LIST.PH", "-OLIST"}},
        {"LIST.PLK", "dot\r\n", {"-L", "LIST", "-OOUT.PH"}},
    };
    // Earlier outputs with known content, so that opening either for writing would show as a lost
    // or shortened file.
    const BYTES old_pic = {1, 2, 3};
    const std::string old_ph = "old header\r\n";
    for (const CASE& c : cases) {
        for (bool silent : {false, true}) {
            SCRATCH s;
            WRITE_PIC(s, DOT);
            s.WRITE("ICONS.PIC", old_pic);
            s.WRITE_TEXT("ICONS.PH", old_ph);
            s.WRITE_TEXT(c.LIST_FILE, c.LIST);
            std::vector<std::string> args = c.ARGS;
            if (silent) args.push_back("-S");
            std::vector<std::string> before = s.LIST();
            RUN_RESULT r = RUN_PICVERT(s.DIR, args);
            EXPECT_EQ(r.STATUS, 255) << c.LIST;
            // No "Linking" line comes first: the check is over before the linker starts.
            EXPECT_EQ(r.STDOUT, silent ? "" : LINE("Error, output file is the same as input file")) << c.LIST;
            EXPECT_EQ(s.LIST(), before) << c.LIST;
            EXPECT_EQ(s.READ("ICONS.PIC"), old_pic);
            EXPECT_EQ(s.READ_TEXT(c.LIST_FILE), c.LIST);
            EXPECT_EQ(s.READ_TEXT("ICONS.PH"), old_ph);
            EXPECT_EQ(HEX(s.READ("DOT.PIC")), HEX(PIC_FILE(DOT.PIC)));
        }
    }
}

// A bad line does not hide a later line that names the output: the list is
// refused before the output's open could destroy that picture.  A bad line
// in a list that does not name its output gets the linker's own message.
TEST(PicLink, BadLinesNeitherHideTheOutputNorLoseTheirMessage) {
    SCRATCH s;
    WRITE_PIC(s, DOT);
    // A valid picture under the output's name: were the check to miss it, the output's open would
    // destroy one of the run's own inputs.
    s.WRITE("ICONS.PIC", s.READ("DOT.PIC"));
    const BYTES picture = s.READ("ICONS.PIC");
    // A line one character over the limit of 80, one far over it, and a name one character over
    // the limit of eight. The check must read past each of them to reach ICONS on the next line.
    for (const std::string& bad : {std::string(81, 'a'), std::string(300, 'a'), std::string("nine45678")}) {
        s.WRITE_TEXT("ICONS.PLK", "dot\r\n" + bad + "\r\nICONS\r\n");
        RUN_RESULT r = RUN_PICVERT(s.DIR, {"-L", "ICONS"});
        EXPECT_EQ(r.STATUS, 255) << bad;
        EXPECT_EQ(r.STDOUT, LINE("Error, output file is the same as input file")) << bad;
        EXPECT_EQ(s.READ("ICONS.PIC"), picture) << bad;
        EXPECT_FALSE(s.EXISTS("icons.ph"));
    }

    s.WRITE_TEXT("ICONS.PLK", "dot\r\n" + std::string(81, 'a') + "\r\ndot\r\n");
    // -OOUT moves the output away from ICONS.PIC, which still lies in the folder, and this list
    // names neither OUT file, so the bad line itself decides the result.
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-L", "-OOUT", "ICONS"});
    EXPECT_EQ(r.STATUS, 213);
    EXPECT_EQ(r.STDOUT, LINE("Linking " + DOS_NAME(s, "OUT.PIC")) + LINE("Error -43 reading link file"));

    s.WRITE_TEXT("ICONS.PLK", "dot\r\nnine45678\r\ndot\r\n");
    r = RUN_PICVERT(s.DIR, {"-L", "-OOUT", "ICONS"});
    EXPECT_EQ(r.STATUS, 218);
    EXPECT_EQ(r.STDOUT, LINE("Linking " + DOS_NAME(s, "OUT.PIC")) + LINE("Error -38 parsing file \"nine45678\""));
    EXPECT_FALSE(s.EXISTS("out.pic"));
    EXPECT_FALSE(s.EXISTS("out.ph"));
}

// With the heap too small for the list's entries.
TEST(PicLink, OutOfAllocSpace) {
    SCRATCH s;
    WRITE_PIC(s, DOT);
    std::string list;
    for (int k = 0; k < 2000; ++k) list += "dot\r\n";
    s.WRITE_TEXT("ICONS.PLK", list);
    RUN_RESULT r;
    {
        // 64 KB shared by 2000 entries leaves less than 33 bytes for each. The limit holds only
        // within this block, so the run after it has the full heap again.
        HEAP_LIMIT limit(64 * 1024);
        r = RUN_INPROCESS(s.DIR, {"-L", "ICONS"});
    }
    EXPECT_EQ(r.STATUS, 246);
    EXPECT_EQ(r.STDOUT, LINE("Linking " + DOS_NAME(s, "ICONS.PIC")) + LINE("Out of alloc space"));
    EXPECT_FALSE(s.EXISTS("icons.pic"));
    EXPECT_FALSE(s.EXISTS("icons.ph"));

    // Enough heap: the same list links.
    r = RUN_INPROCESS(s.DIR, {"-L", "ICONS"});
    EXPECT_EQ(r.STATUS, 0) << r.STDOUT;
    // 2000 descriptors of 12 bytes with 2 bytes of data each, behind the 8-byte header: 28,008
    // bytes.
    EXPECT_EQ(s.READ("icons.pic").size(), 8u + 2000 * 14);
}

// Lists of random pictures: each descriptor is the picture's own with its
// OFFSET, the data found through it is the picture's data, and the header
// lines follow the list.
TEST(PicLink, RandomListsReadBackDescriptorByDescriptor) {
    // A fixed seed, so that a failing trial comes up again on the next run.
    std::mt19937 rng(20240607);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Mixed case checks that the header's names are put in upper case; LONGNAM5 has the full eight
    // characters.
    const char* const names[] = {"P0", "p1", "PIC2", "shape3", "I4", "LONGNAM5"};
    for (int trial = 0; trial < 25; ++trial) {
        SCRATCH s;
        std::vector<PICTURE> pool;
        for (const char* n : names) {
            PICTURE p;
            p.FILE = std::string(n) + ".PIC";
            p.PIC.CHECKSUM = static_cast<uint16_t>(pick(0, 0xFFFF));
            p.PIC.WIDTH = static_cast<int16_t>(pick(0, 200));
            p.PIC.HEIGHT = static_cast<int16_t>(pick(0, 30));
            size_t size = static_cast<size_t>(ROW_BYTES(p.PIC.WIDTH)) * p.PIC.HEIGHT;
            // In about one picture of five the data size has nothing to do with width and height.
            // Below 12 bytes, it makes the next OFFSET smaller than this one.
            if (pick(0, 4) == 0) size = static_cast<size_t>(pick(0, 11));  // under one descriptor
            p.PIC.DATA.resize(size);
            for (auto& b : p.PIC.DATA) b = static_cast<uint8_t>(pick(0, 255));
            WRITE_PIC(s, p);
            pool.push_back(p);
        }
        // None to nine entries, each drawn freely from the pool: empty lists and repeated pictures
        // both occur.
        std::vector<size_t> order(static_cast<size_t>(pick(0, 9)));
        std::string list;
        for (size_t& i : order) {
            i = static_cast<size_t>(pick(0, static_cast<int>(pool.size()) - 1));
            if (pick(0, 2) == 0) list += pick(0, 1) ? "\r\n" : " \t\r\n";
            list += std::string(static_cast<size_t>(pick(0, 3)), pick(0, 1) ? ' ' : '\t');
            list += pick(0, 1) ? names[i] : std::string(names[i]) + ".pic";
            if (pick(0, 2) == 0) list += " words after";
            // The address comparison finds the last entry, which goes without its line end half
            // the time.
            list += &i == &order.back() && pick(0, 1) ? "" : "\r\n";
        }
        s.WRITE_TEXT("R.PLK", list);
        RUN_RESULT r = RUN_PICVERT(s.DIR, {"-L", "R"});
        ASSERT_EQ(r.STATUS, 0) << list << "\n" << r.STDOUT;

        BYTES out = s.READ("r.pic");
        ASSERT_GE(out.size(), 8u);
        EXPECT_EQ(BYTES(out.begin(), out.begin() + 6), PIC_SIGNATURE);
        ASSERT_EQ(AT16(out, 6), order.size());
        size_t total = 8 + 12 * order.size();
        std::vector<std::string> lines = {PH_FIRST};
        for (size_t k = 0; k < order.size(); ++k) {
            const BITMAP& p = pool[order[k]].PIC;
            size_t d = 8 + 12 * k;
            EXPECT_EQ(AT16(out, d), p.CHECKSUM);
            EXPECT_EQ(static_cast<int16_t>(AT16(out, d + 2)), p.WIDTH);
            EXPECT_EQ(static_cast<int16_t>(AT16(out, d + 4)), p.HEIGHT);
            ASSERT_EQ(AT16(out, d + 6), p.DATA.size());
            // The data's place in the file: the end of descriptor k plus its OFFSET.
            size_t at = 8 + 12 * (k + 1) + AT32(out, d + 8);
            // Must hold before the next check, which would otherwise build iterators past the end
            // of the output.
            ASSERT_LE(at + p.DATA.size(), out.size()) << "trial " << trial << " picture " << k;
            EXPECT_EQ(BYTES(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + p.DATA.size())),
                      p.DATA)
                << "trial " << trial << " picture " << k;
            total += p.DATA.size();
            std::string upper = names[order[k]];
            for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            for (const auto& l : PH_DEFINES("R", upper, static_cast<long>(k), p.WIDTH, p.HEIGHT)) lines.push_back(l);
        }
        // With each picture found at its place, an exact total rules out padding and stray bytes
        // at the end.
        EXPECT_EQ(out.size(), total);
        lines.push_back(PH_LAST);
        EXPECT_EQ(s.READ_TEXT("r.ph"), CRLF_LINES(lines)) << list;
    }
}

// The index is a count: above 32,767 it is still written as a positive number.
TEST(PicLink, IndexAbove32767StaysPositive) {
    SCRATCH s;
    s.WRITE("P.PIC", PIC_FILE(BITMAP{0, 1, 1, {1, 0}}));
    std::string list;
    // The indexes run from 0 to 32769, across the largest signed 16-bit value; 32768 held in such
    // a type would print as -32768.
    for (int k = 0; k < 32770; ++k) list += "p\n";
    s.WRITE_TEXT("MANY.PLK", list);
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-L", "MANY"});
    ASSERT_EQ(r.STATUS, 0) << r.STDOUT;
    std::string ph = s.READ_TEXT("many.ph");
    EXPECT_NE(ph.find(LINE("#define MANY_P 32767")), std::string::npos);
    EXPECT_NE(ph.find(LINE("#define MANY_P 32768")), std::string::npos);
    EXPECT_NE(
        ph.find(CRLF_LINES({"#define MANY_P 32769", "#define MANY_P_WIDTH   1", "#define MANY_P_HEIGHT   1", PH_LAST})),
        std::string::npos);
    // No name or size here contains a minus sign, so a single one anywhere would mean an index
    // written as negative.
    EXPECT_EQ(ph.find("-"), std::string::npos);
    BYTES out = s.READ("many.pic");
    ASSERT_EQ(out.size(), 8u + 32770 * 14);
    EXPECT_EQ(AT16(out, 6), 32770);
}

// The file's count is 16 bits: a list of more pictures cannot be held.
TEST(PicLink, MoreThan65535PicturesAreRefused) {
    SCRATCH s;
    s.WRITE("P.PIC", PIC_FILE(BITMAP{0, 1, 1, {1, 0}}));
    std::string list;
    // One more than 16 bits can count: 65536 would be stored as 0.
    for (int k = 0; k < 65536; ++k) list += "p\n";
    s.WRITE_TEXT("MANY.PLK", list);
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-L", "MANY"});
    // Answered with the same status and message as a heap that is too small, and both outputs are
    // removed.
    EXPECT_EQ(r.STATUS, 246);
    EXPECT_EQ(r.STDOUT, LINE("Linking " + DOS_NAME(s, "MANY.PIC")) + LINE("Out of alloc space"));
    EXPECT_FALSE(s.EXISTS("many.pic"));
    EXPECT_FALSE(s.EXISTS("many.ph"));
}

// A name given as a complete specification is held to no length, in the list
// and in -O: the header names it whole.
TEST(PicLink, CompleteSpecificationsWithLongNames) {
    SCRATCH s;
    s.WRITE("LONGPICTURENAME.PIC", PIC_FILE(ARROW.PIC));
    // The name has 15 characters. As a bare name it would be over the limit of eight and fail with
    // -38; with device and directory in front it is accepted.
    s.WRITE_TEXT("L.PLK", DOS_NAME(s, "LONGPICTURENAME.PIC") + "\r\n");
    // Only the length rule is lifted: the -O name still gets its .PIC and .PH extensions.
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-L", "-O" + DOS_NAME(s, "LINKEDICONS"), "L"});
    ASSERT_EQ(r.STATUS, 0) << r.STDOUT;
    EXPECT_EQ(HEX(s.READ("linkedicons.pic")), HEX(LINKED({ARROW})));
    EXPECT_EQ(s.READ_TEXT("linkedicons.ph"), CRLF_LINES(PH_LINES("LINKEDICONS", {{"LONGPICTURENAME", 16, 8}})));
}
