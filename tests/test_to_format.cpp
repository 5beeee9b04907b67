// --to: images of every kind in, every format out, many files in one run.
// The reference for an image is what the tool that wrote it draws (the
// codec fixtures hold one drawing, written by Pillow, ImageMagick and
// netpbm), and for the DOS formats what the DOS operations make.
#include "tests/codec_fixtures.h"
#include "tests/interop/run_tool.h"
#include "tests/testkit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string EXAMPLES = std::string(PICVERT_SOURCE_DIR) + "/examples/";
const std::string INTEROP = std::string(PICVERT_SOURCE_DIR) + "/tests/fixtures/interop/";

BYTES READ_PATH(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing " << path;
    return BYTES(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void COPY_IN(const SCRATCH& s, const std::string& from, const std::string& name) { s.WRITE(name, READ_PATH(from)); }

// The entries of the folder SUB of the scratch directory, sorted.
std::vector<std::string> SCRATCH_LIST(const SCRATCH& s, const std::string& sub) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(s.PATH(sub)))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// COMMAND run by the shell in DIR, PICVERT naming the program.
RUN_RESULT SH(const std::string& dir, const std::string& command) {
    return RUN_IN_CHILD(
        [&] {
            if (::chdir(dir.c_str()) != 0) ::_exit(98);
            ::setenv("PICVERT", PICVERT_BIN, 1);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        },
        KEEP_STDERR);
}

// The drawing's lines as --show --ascii draws the picture NAME.
std::string SHOWN(const SCRATCH& s, const std::string& name) {
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"--show", "--ascii", name}, KEEP_STDERR);
    EXPECT_EQ(r.STATUS, 0) << name << ": " << r.STDERR;
    return r.STDOUT.substr(r.STDOUT.find('\n') + 1);
}

// ---- inputs of every kind

// Every PNG and netpbm fixture of the drawing, made a picture, is drawn as
// the tool drew it.
TEST(ToFormat, EveryFixtureOfTheDrawingGivesItsPicture) {
    SCRATCH s;
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CODEC_FIXTURES)) {
        const std::string name = entry.path().filename().string();
        if (name.find("noise") != std::string::npos || name.find("edge") != std::string::npos) continue;
        if (name.ends_with(".sh")) continue;
        COPY_IN(s, entry.path().string(), name);
        RUN_RESULT r = RUN_PICVERT(s.DIR, {"--to", "pic", name, "--output", "out.pic"}, KEEP_STDERR);
        ASSERT_EQ(r.STATUS, 0) << name << ": " << r.STDERR;
        EXPECT_EQ(SHOWN(s, "out.pic"), LF_LINES(DRAWING)) << name;
        ++seen;
    }
    EXPECT_GE(seen, 40);
}

// Interlaced images, every pass full, give the bits of the image they were
// made of.
TEST(ToFormat, InterlacedImagesGiveTheirBits) {
    SCRATCH s;
    COPY_IN(s, CODEC_FIXTURES + "noise.pbm", "noise.pbm");
    ASSERT_EQ(RUN_PICVERT(s.DIR, {"--to", "pic", "noise.pbm"}).STATUS, 0);
    const BYTES expected = s.READ("noise.pic");
    for (const char* name : {"im_noise_interlaced_palette1.png", "im_noise_interlaced_palette2.png",
                             "im_noise_interlaced_palette8.png", "im_noise_interlaced_rgba16.png"}) {
        COPY_IN(s, CODEC_FIXTURES + name, name);
        RUN_RESULT r = RUN_PICVERT(s.DIR, {"--to", "pic", name, "--output", "x.pic"}, KEEP_STDERR);
        ASSERT_EQ(r.STATUS, 0) << name << ": " << r.STDERR;
        EXPECT_EQ(s.READ("x.pic"), expected) << name;
    }
}

// A PCX's ink is what a viewer shows dark: netpbm's palette puts black at
// index 0, so its clear bits are ink; Pillow's has none, and its black is a
// clear bit, so it comes out inverted unless --invert is given.
TEST(ToFormat, PcxInkFollowsItsPalette) {
    struct CASE {
        const char* PCX;
        bool INVERT;
        bool AS_DRAWN;
    };
    for (const char* size : {"20X3", "37X9", "70X5"}) {
        SCRATCH s;
        COPY_IN(s, INTEROP + "SRC" + size + ".PBM", "src.pbm");
        ASSERT_EQ(RUN_PICVERT(s.DIR, {"--to", "pic", "src.pbm"}).STATUS, 0);
        ASSERT_EQ(RUN_PICVERT(s.DIR, {"--to", "pic", "--invert", "src.pbm", "--output", "neg.pic"}).STATUS, 0);
        for (const CASE& c :
             {CASE{"NB", false, true}, CASE{"NB", true, false}, CASE{"PL", false, false}, CASE{"PL", true, true}}) {
            const std::string name = std::string(c.PCX) + size + ".PCX";
            COPY_IN(s, INTEROP + name, name);
            std::vector<std::string> args = {"--to", "pic", name, "--output", "x.pic"};
            if (c.INVERT) args.push_back("--invert");
            RUN_RESULT r = RUN_PICVERT(s.DIR, args, KEEP_STDERR);
            ASSERT_EQ(r.STATUS, 0) << name << ": " << r.STDERR;
            // Pixel for pixel: a PCX kept as it is keeps the bits beyond its width.
            EXPECT_EQ(SHOWN(s, "x.pic"), SHOWN(s, c.AS_DRAWN ? "src.pic" : "neg.pic")) << name << " " << c.INVERT;
        }
    }
}

// ---- outputs

// Round trips through each image format give the picture back byte for
// byte; a compressed picture through PCX too.
TEST(ToFormat, RoundTripsGiveThePictureBack) {
    SCRATCH s;
    for (const char* pic : {"arrow.pic", "bar.pic", "cross.pic", "logo.pic", "ring.pic"}) {
        COPY_IN(s, EXAMPLES + pic, pic);
        for (const char* format : {"png", "pbm", "pcx"}) {
            const std::string middle = std::string("mid.") + format;
            ASSERT_EQ(RUN_PICVERT(s.DIR, {"--to", format, pic, "--output", middle}).STATUS, 0) << pic;
            ASSERT_EQ(RUN_PICVERT(s.DIR, {"--to", "pic", middle, "--output", "back.pic"}).STATUS, 0) << pic;
            EXPECT_EQ(s.READ("back.pic"), s.READ(pic)) << pic << " through " << format;
        }
        ASSERT_EQ(RUN_PICVERT(s.DIR, {"--to", "pix", pic, "--output", "c.pix"}).STATUS, 0);
        ASSERT_EQ(RUN_PICVERT(s.DIR, {"--to", "pcx", "c.pix", "--output", "c.pcx"}).STATUS, 0);
        ASSERT_EQ(RUN_PICVERT(s.DIR, {"--to", "pix", "c.pcx", "--output", "back.pix"}).STATUS, 0);
        EXPECT_EQ(s.READ("back.pix"), s.READ("c.pix")) << pic;
    }
}

// The DOS formats of a PCX without a palette are byte for byte what the DOS
// operations make of it, CR LF lines and all.
TEST(ToFormat, DosFormatsAreWhatTheOperationsMake) {
    struct CASE {
        const char* FORMAT;
        std::vector<std::string> FLAGS;
        const char* EXT;
    };
    const std::vector<CASE> cases = {{"pic", {"-P"}, ".pic"},
                                     {"pix", {"-P", "-M2"}, ".pix"},
                                     {"asm", {"-A"}, ".asm"},
                                     {"fsc", {"-F"}, ".fsc"},
                                     {"char", {"-C"}, ".fsc"}};
    for (const char* stem : {"smile", "glyphs", "wave"}) {
        for (const CASE& c : cases) {
            SCRATCH s;
            s.MKDIR("dos");
            COPY_IN(s, EXAMPLES + stem + ".pcx", std::string(stem) + ".pcx");
            COPY_IN(s, EXAMPLES + stem + ".pcx", std::string("dos/") + stem + ".pcx");
            std::vector<std::string> args = c.FLAGS;
            args.push_back(stem);
            RUN_RESULT dos = RUN_PICVERT(s.PATH("dos"), args);
            ASSERT_EQ(dos.STATUS, 0) << stem << " " << c.FORMAT;
            RUN_RESULT r = RUN_PICVERT(s.DIR, {"--to", c.FORMAT, std::string(stem) + ".pcx"}, KEEP_STDERR);
            ASSERT_EQ(r.STATUS, 0) << r.STDERR;
            EXPECT_EQ(r.STDOUT + r.STDERR, "");
            EXPECT_EQ(s.READ(stem + std::string(c.EXT)), s.READ("dos/" + std::string(stem) + c.EXT))
                << stem << " " << c.FORMAT;
        }
    }
}

// netpbm and ImageMagick show the ink of --to pcx black: what they make of
// it is the picture again.
TEST(ToFormat, PcxIsShownInkBlackByTheTools) {
    const std::string pcxtoppm = FIND_PROGRAM("pcxtoppm");
    const std::string magick = EXECUTABLE("/usr/bin/convert") ? "/usr/bin/convert" : FIND_PROGRAM("convert");
    if (pcxtoppm.empty() || magick.empty()) {
        if (IN_CI()) FAIL() << "pcxtoppm or ImageMagick missing";
        GTEST_SKIP() << "pcxtoppm or ImageMagick missing";
    }
    SCRATCH s;
    COPY_IN(s, EXAMPLES + "logo.pic", "logo.pic");
    ASSERT_EQ(RUN_PICVERT(s.DIR, {"--to", "pcx", "logo.pic"}).STATUS, 0);
    ASSERT_EQ(RUN_TOOL(s.DIR, {pcxtoppm, "logo.pcx"}, "", "nb.ppm"), 0);
    ASSERT_EQ(RUN_TOOL(s.DIR, {magick, "logo.pcx", "im.ppm"}), 0);
    for (const char* ppm : {"nb.ppm", "im.ppm"}) {
        ASSERT_EQ(RUN_PICVERT(s.DIR, {"--to", "pic", ppm, "--output", "back.pic"}).STATUS, 0) << ppm;
        EXPECT_EQ(s.READ("back.pic"), s.READ("logo.pic")) << ppm;
    }
}

// The examples' pictures in S, linked by icons.plk into icons.pic (three
// bitmaps: arrow, cross, bar) with icons.ph beside it.
void LINK_ICONS(const SCRATCH& s) {
    for (const char* name : {"arrow.pic", "bar.pic", "cross.pic", "logo.pic", "ring.pic", "icons.plk"})
        COPY_IN(s, EXAMPLES + name, name);
    ASSERT_EQ(RUN_PICVERT(s.DIR, {"-L", "icons"}).STATUS, 0);
}

// A linked file gives one image per bitmap, each named as --split names it.
TEST(ToFormat, LinkedFileGivesAnImagePerBitmap) {
    SCRATCH s;
    ASSERT_NO_FATAL_FAILURE(LINK_ICONS(s));
    s.MKDIR("split");
    s.MKDIR("png");
    ASSERT_EQ(RUN_PICVERT(s.DIR, {"--split", "icons.pic", "split"}).STATUS, 0);
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"--to", "png", "--dir", "png", "icons.pic"}, KEEP_STDERR);
    ASSERT_EQ(r.STATUS, 0) << r.STDERR;
    std::vector<std::string> expected;
    for (const std::string& piece : SCRATCH_LIST(s, "split"))
        if (!piece.ends_with(".plk")) expected.push_back(piece.substr(0, piece.rfind('.')) + ".png");
    EXPECT_EQ(SCRATCH_LIST(s, "png"), expected);
    for (const std::string& png : expected) {
        const std::string stem = png.substr(0, png.size() - 4);
        ASSERT_EQ(RUN_PICVERT(s.DIR, {"--to", "pic", "png/" + png, "--output", "back.pic"}).STATUS, 0);
        EXPECT_EQ(s.READ("back.pic"), s.READ("split/" + stem + ".pic")) << png;
    }
}

// A linked file's images are named by its content, yet every output is
// checked against every other input's before anything is written: both
// inputs of a shared output are refused, in either order, and the others
// converted; verbose lines name each bitmap as --info does.
TEST(ToFormat, ALinkedFilesImagesCollideBeforeAnythingIsWritten) {
    SCRATCH s;
    ASSERT_NO_FATAL_FAILURE(LINK_ICONS(s));
    s.MKDIR("png");
    struct CASE {
        std::vector<std::string> FILES;
        std::string MESSAGES;
    };
    const std::vector<CASE> cases = {
        {{"arrow.pic", "icons.pic", "ring.pic"},
         "picvert: arrow.pic: would make png/arrow.png, as icons.pic does\n"
         "picvert: icons.pic: would make png/arrow.png, as arrow.pic does\n"},
        {{"ring.pic", "icons.pic", "arrow.pic"},
         "picvert: icons.pic: would make png/arrow.png, as arrow.pic does\n"
         "picvert: arrow.pic: would make png/arrow.png, as icons.pic does\n"},
    };
    for (const CASE& c : cases) {
        std::vector<std::string> args = {"--to", "png", "--dir", "png", "--verbose"};
        args.insert(args.end(), c.FILES.begin(), c.FILES.end());
        RUN_RESULT r = RUN_PICVERT(s.DIR, args, KEEP_STDERR);
        EXPECT_EQ(r.STATUS, 1);
        EXPECT_EQ(r.STDERR, c.MESSAGES);
        EXPECT_EQ(r.STDOUT, "ring.pic -> png/ring.png\n");
        EXPECT_EQ(SCRATCH_LIST(s, "png"), (std::vector<std::string>{"ring.png"}));
        std::filesystem::remove(s.PATH("png/ring.png"));
    }
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"--to", "png", "--dir", "png", "--verbose", "icons.pic"}, KEEP_STDERR);
    EXPECT_EQ(r.STATUS, 0) << r.STDERR;
    EXPECT_EQ(r.STDOUT, "icons.pic[0] -> png/arrow.png\nicons.pic[1] -> png/cross.png\nicons.pic[2] -> png/bar.png\n");
}

// ---- pipes, names, batches

TEST(ToFormat, StandardInputAndOutputThroughPipes) {
    SCRATCH s;
    COPY_IN(s, CODEC_FIXTURES + "pil_rgb8.png", "icon.png");
    ASSERT_EQ(RUN_PICVERT(s.DIR, {"--to", "pic", "icon.png"}).STATUS, 0);
    RUN_RESULT r = SH(s.DIR, "\"$PICVERT\" --to pic - --output - < icon.png > piped.pic");
    ASSERT_EQ(r.STATUS, 0) << r.STDERR;
    EXPECT_EQ(s.READ("piped.pic"), s.READ("icon.pic"));
    r = SH(s.DIR,
           "cat icon.pic | \"$PICVERT\" --to png - --output - --verbose | \"$PICVERT\" --to pic - --output again.pic");
    ASSERT_EQ(r.STATUS, 0) << r.STDERR;
    EXPECT_EQ(s.READ("again.pic"), s.READ("icon.pic"));
    EXPECT_EQ(r.STDERR, "- -> -\n");  // the line kept off the images' way
}

TEST(ToFormat, BlanksLongNamesAndDeepFolders) {
    SCRATCH s;
    std::string dir;
    for (int depth = 0; depth < 12; ++depth) {
        dir += (dir.empty() ? "" : "/") + std::string("a folder with a long name number ") + std::to_string(depth);
        s.MKDIR(dir);
    }
    const std::string stem = dir + "/My Icon, drawn in a paint program on a long winter evening";
    COPY_IN(s, CODEC_FIXTURES + "pil_grey8.png", stem + ".png");
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"--to", "pic", "--verbose", stem + ".png"}, KEEP_STDERR);
    ASSERT_EQ(r.STATUS, 0) << r.STDERR;
    EXPECT_EQ(r.STDOUT, stem + ".png -> " + stem + ".pic\n");
    EXPECT_EQ(SHOWN(s, stem + ".pic"), LF_LINES(DRAWING));
}

// A blank in the name, which no DOS name holds, becomes "_" in the labels
// and names of the source text, which it would otherwise cut.
TEST(ToFormat, BlanksInANameMakeWholeLabels) {
    SCRATCH s;
    COPY_IN(s, EXAMPLES + "smile.pcx", "my icon.pcx");
    COPY_IN(s, EXAMPLES + "smile.pcx", "my_icon.pcx");
    for (const char* format : {"asm", "fsc"}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(RUN_PICVERT(s.DIR, {"--to", format, "my icon.pcx", "my_icon.pcx"}).STATUS, 0);
        const std::string ext = std::string(".") + format;
        EXPECT_EQ(s.READ_TEXT("my icon" + ext), s.READ_TEXT("my_icon" + ext));
        EXPECT_EQ(s.READ_TEXT("my icon" + ext).find("my icon"), std::string::npos);
    }
}

// A chunk beside the image whose CRC fails is passed over, and nothing is
// said of it.
TEST(ToFormat, ADamagedChunkBesideTheImageIsPassedOverQuietly) {
    SCRATCH s;
    BYTES png = READ_FIXTURE("im_palette4.png");
    ASSERT_EQ(std::string(png.begin() + 37, png.begin() + 41), "gAMA");
    png[41] ^= 1;
    s.WRITE("a.png", png);
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"--to", "pic", "a.png"}, KEEP_STDERR);
    EXPECT_EQ(r.STATUS, 0);
    EXPECT_EQ(r.STDERR, "");
    EXPECT_EQ(SHOWN(s, "a.pic"), LF_LINES(DRAWING));
}

// Damaged files fail, each with its reason, and the others are converted.
TEST(ToFormat, BatchWithDamagedFiles) {
    SCRATCH s;
    BYTES png = READ_FIXTURE("pil_grey1.png");
    s.WRITE("good1.png", png);
    s.WRITE("cut.png", BYTES(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2)));
    s.WRITE_TEXT("text.png", "hello\n");
    COPY_IN(s, EXAMPLES + "arrow.pic", "good2.pic");
    BYTES pic = s.READ("good2.pic");
    s.WRITE("short.pic", BYTES(pic.begin(), pic.end() - 3));
    BYTES none(pic.begin(), pic.begin() + 8);  // a picture file of no bitmap
    none[6] = none[7] = 0;
    s.WRITE("none.pic", none);
    RUN_RESULT r = RUN_PICVERT(s.DIR,
                               {"--to", "png", "good1.png", "cut.png", "text.png", "missing.pcx", "short.pic",
                                "none.pic", "good2.pic", "--dir", "out"},
                               KEEP_STDERR);
    EXPECT_EQ(r.STATUS, 1);
    EXPECT_NE(r.STDERR.find("picvert: out: "), std::string::npos);  // no such folder yet
    s.MKDIR("out");
    r = RUN_PICVERT(s.DIR,
                    {"--to", "png", "good1.png", "cut.png", "text.png", "missing.pcx", "short.pic", "none.pic",
                     "good2.pic", "--dir", "out"},
                    KEEP_STDERR);
    EXPECT_EQ(r.STATUS, 1);
    EXPECT_EQ(r.STDOUT, "");
    for (const char* bad : {"picvert: cut.png: ", "picvert: text.png: neither a picture file nor a PCX image",
                            "picvert: missing.pcx: No such file or directory", "picvert: short.pic: picture, ",
                            "picvert: none.pic: picture file of no bitmap"})
        EXPECT_NE(r.STDERR.find(bad), std::string::npos) << bad << " in " << r.STDERR;
    EXPECT_EQ(std::count(r.STDERR.begin(), r.STDERR.end(), '\n'), 5) << r.STDERR;
    EXPECT_EQ(SCRATCH_LIST(s, "out"), (std::vector<std::string>{"good1.png", "good2.png"}));
}

// Refused before anything is written: two inputs making one output, an
// output that is the input, a wrong command line (status 2).
TEST(ToFormat, RefusalsWriteNothing) {
    SCRATCH s;
    COPY_IN(s, CODEC_FIXTURES + "pil_grey1.png", "a.png");
    COPY_IN(s, CODEC_FIXTURES + "nb_p4.pbm", "a.pbm");
    COPY_IN(s, EXAMPLES + "arrow.pic", "arrow.pic");
    struct CASE {
        std::vector<std::string> ARGS;
        int STATUS;
        std::string MESSAGE;
    };
    const std::vector<CASE> cases = {
        {{"--to", "pic", "a.png", "a.pbm"},
         1,
         "picvert: a.png: would make a.pic, as a.pbm does\n"
         "picvert: a.pbm: would make a.pic, as a.png does\n"},
        {{"--to", "pic", "arrow.pic"}, 1, "picvert: arrow.pic: is the input\n"},
        {{"--to", "gif", "a.png"}, 2, "picvert: gif: not a format of --to (png, pbm, pcx, pic, pix, asm, fsc, char)\n"},
        {{"--to"}, 2, "picvert: --to: FORMAT missing (png, pbm, pcx, pic, pix, asm, fsc, char)\n"},
        {{"--to", "pic"}, 2, "picvert: --to: FILE missing\n"},
        {{"--to", "pic", "-"}, 2, "picvert: -: standard input needs --output\n"},
        {{"--to", "pic", "a.png", "a.pbm", "--output", "x.pic"},
         2,
         "picvert: --output: names one file: give one FILE\n"},
        {{"--to", "pic", "--fast", "a.png"}, 2, "picvert: --fast: unknown option\n"},
    };
    const std::vector<std::string> before = s.LIST();
    const BYTES arrow = s.READ("arrow.pic");
    for (const CASE& c : cases) {
        RUN_RESULT r = RUN_PICVERT(s.DIR, c.ARGS, KEEP_STDERR);
        EXPECT_EQ(r.STATUS, c.STATUS) << c.MESSAGE;
        EXPECT_EQ(r.STDERR, c.MESSAGE);
        EXPECT_EQ(s.LIST(), before) << c.MESSAGE;
    }
    EXPECT_EQ(s.READ("arrow.pic"), arrow);
}

// An existing output is replaced whole and keeps its permission bits; a
// name that leads to the input is the input.
TEST(ToFormat, ExistingOutputsReplacedWholeNeverTheInput) {
    SCRATCH s;
    COPY_IN(s, CODEC_FIXTURES + "pil_grey1.png", "a.png");
    COPY_IN(s, EXAMPLES + "arrow.pic", "arrow.pic");
    s.WRITE_TEXT("a.pic", "an older picture");
    ASSERT_EQ(::chmod(s.PATH("a.pic").c_str(), 0640), 0);
    ASSERT_EQ(RUN_PICVERT(s.DIR, {"--to", "pic", "a.png", "--output", "fresh.pic"}).STATUS, 0);
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"--to", "pic", "a.png"}, KEEP_STDERR);
    ASSERT_EQ(r.STATUS, 0) << r.STDERR;
    EXPECT_EQ(s.READ("a.pic"), s.READ("fresh.pic"));
    EXPECT_EQ(std::filesystem::status(s.PATH("a.pic")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0640));
    ASSERT_EQ(::symlink("arrow.pic", s.PATH("alias.pic").c_str()), 0);
    const BYTES arrow = s.READ("arrow.pic");
    r = RUN_PICVERT(s.DIR, {"--to", "pic", "arrow.pic", "--output", "alias.pic"}, KEEP_STDERR);
    EXPECT_EQ(r.STATUS, 1);
    EXPECT_EQ(r.STDERR, "picvert: alias.pic: is the input\n");
    EXPECT_EQ(s.READ("arrow.pic"), arrow);
}

// A picture too large for plain storage names the limit and the way out.
TEST(ToFormat, PlainStorageLimitNamesPix) {
    SCRATCH s;
    std::string pbm = "P1\n1100 480\n";
    for (int i = 0; i < 1100 * 480; ++i) pbm += (i / 1100) % 2 ? "1 " : "0 ";
    s.WRITE_TEXT("big.pbm", pbm);
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"--to", "pic", "big.pbm"}, KEEP_STDERR);
    EXPECT_EQ(r.STATUS, 1);
    EXPECT_EQ(r.STDERR,
              "picvert: big.pbm: plain storage holds at most 65,535 bytes of data, and this picture needs "
              "66,240: --to pix can hold it compressed\n");
    EXPECT_FALSE(s.EXISTS("big.pic"));
    r = RUN_PICVERT(s.DIR, {"--to", "pix", "big.pbm"}, KEEP_STDERR);
    EXPECT_EQ(r.STATUS, 0) << r.STDERR;
    ASSERT_EQ(RUN_PICVERT(s.DIR, {"--to", "pbm", "big.pix", "--output", "back.pbm"}).STATUS, 0);
    ASSERT_EQ(RUN_PICVERT(s.DIR, {"--to", "pbm", "big.pbm", "--output", "raw.pbm"}).STATUS, 0);
    EXPECT_EQ(s.READ("back.pbm"), s.READ("raw.pbm"));
}

// On a terminal, a batch longer than a second shows how far it is on one
// line of standard error, gone at the end; never when standard error is no
// terminal.
TEST(ToFormat, ProgressLineOnATerminalOnly) {
    const std::string script = FIND_PROGRAM("script");
    if (script.empty()) {
        if (IN_CI()) FAIL() << "script (util-linux) missing";
        GTEST_SKIP() << "script (util-linux) missing";
    }
    SCRATCH s;
    // Images large enough that eight take well over a second (about 0.3 s each).
    std::string pbm = "P4\n4000 4000\n";
    // Sparse ink in no pattern: slow to compress.
    constexpr uint8_t BYTES_OF_INK[] = {0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, 128, 0x18, 0x3C};
    uint32_t state = 22;
    for (int i = 0; i < 500 * 4000; ++i) {
        state = state * 1664525u + 1013904223u;
        pbm += static_cast<char>(BYTES_OF_INK[(state >> 16) % sizeof BYTES_OF_INK]);
    }
    std::string files;
    std::vector<std::string> args = {"--to", "png"};
    for (int i = 0; i < 8; ++i) {
        s.WRITE_TEXT("d" + std::to_string(i) + ".pbm", pbm);
        files += " d" + std::to_string(i) + ".pbm";
        args.push_back("d" + std::to_string(i) + ".pbm");
    }
    RUN_RESULT plain = RUN_PICVERT(s.DIR, args, KEEP_STDERR);
    EXPECT_EQ(plain.STATUS, 0);
    EXPECT_EQ(plain.STDOUT + plain.STDERR, "");
    RUN_RESULT r = SH(s.DIR, script + " -qec '\"$PICVERT\" --to png" + files + "' /dev/null");
    EXPECT_EQ(r.STATUS, 0) << r.STDERR;
    EXPECT_NE(r.STDOUT.find("\rpicvert: 8 of 8 files"), std::string::npos) << r.STDOUT;
    // Blanked at the end: the last thing on the line is a return.
    const size_t last = r.STDOUT.rfind("files");
    ASSERT_NE(last, std::string::npos);
    const std::string tail = r.STDOUT.substr(last + 5);
    EXPECT_EQ(tail.front(), '\r');
    EXPECT_EQ(tail.find_first_not_of(" \r\n"), std::string::npos) << tail;
}

// A batch ended by a signal leaves each output old or new, whole, and no
// temporary.
TEST(ToFormat, InterruptedBatchLeavesWholeFiles) {
    SCRATCH s;
    // Large enough that the batch is still running when the signal comes.
    std::string pbm = "P4\n1000 480\n";
    for (int i = 0; i < 125 * 480; ++i) pbm += static_cast<char>((i * 37) % 251);
    std::string files;
    const int count = 600;
    for (int i = 0; i < count; ++i) {
        s.WRITE_TEXT("i" + std::to_string(i) + ".pbm", pbm);
        s.WRITE_TEXT("i" + std::to_string(i) + ".pic", "old");
        files += " i" + std::to_string(i) + ".pbm";
    }
    ASSERT_EQ(RUN_PICVERT(s.DIR, {"--to", "pic", "i0.pbm", "--output", "new.pic"}).STATUS, 0);
    const BYTES made = s.READ("new.pic");
    RUN_RESULT r = SH(s.DIR, "\"$PICVERT\" --to pic" + files +
                                 " & while [ \"$(cat i20.pic)\" = old ]; do :; done; kill -TERM $!; wait $!; echo $?");
    EXPECT_EQ(r.STDOUT, "143\n") << "the batch ended before the signal: make it longer";
    int converted = 0;
    for (const std::string& name : s.LIST()) {
        EXPECT_EQ(name.rfind(".picvert-", 0), std::string::npos) << name;
        if (!name.ends_with(".pic") || name == "new.pic") continue;
        BYTES bytes = s.READ(name);
        if (bytes == made) ++converted;
        else EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old") << name;
    }
    EXPECT_GT(converted, 20);
    EXPECT_LT(converted, count);
}

}  // namespace
