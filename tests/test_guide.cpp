// The guide "Getting images in and out" of README.md and docs/picvert.1, and
// the README's sessions of "Looking inside", run as a user would run them.  Every command the guide shows is kept here
// once, run through the shell in a scratch directory whose PATH finds picvert, a python3 with Pillow and ImageMagick's
// convert, and checked for its exit status, what it prints and the files it leaves.  Each command must stand verbatim
// in the README and in the formatted manual page, and the README's command blocks may hold no command that is not run
// here.  A case whose tools are missing is skipped, and fails when CI is set.  The README's table of examples is run
// here too, row by row, as it stands.
#include "tests/formats.h"
#include "tests/testkit.h"
#include "tests/interop/run_tool.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#ifndef PICVERT_SOURCE_DIR
#define PICVERT_SOURCE_DIR "."
#endif

namespace {

namespace fs = std::filesystem;

const std::string SOURCE = PICVERT_SOURCE_DIR;

std::string FILE_TEXT(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) ADD_FAILURE() << "cannot read " << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- the images the cases start from ---------------------------------------

// The drawings here: '#' black, '.' white.
const DRAWING LOGO = {"##..................#", "#.#.#.#.#.#.#.#.#.#.#", ".........#...........",
                      "#####################", "#...................#"};

// Two glyphs with a white row above and below them.
const DRAWING GLYPHS = {"............", ".##...#.....", "#..#..##....", "####..#.....",
                        "#..#..#.....", "#..#.###....", "............"};

const DRAWING CHAR = {".###.", "#...#", "#####", "#...#", "#...#"};

// A plain PBM: 1 is black.
std::string PBM(const DRAWING& d) {
    std::string text = "P1\n" + std::to_string(d[0].size()) + " " + std::to_string(d.size()) + "\n";
    for (const std::string& row : d) {
        for (char c : row) text += c == '#' ? '1' : '0';
        text += '\n';
    }
    return text;
}

DRAWING INVERSE(DRAWING d) {
    for (std::string& row : d)
        for (char& c : row) c = c == '#' ? '.' : '#';
    return d;
}

// The bits of a one-bitmap picture file as a drawing, '#' for a set bit.
DRAWING PICTURE_BITS(const BYTES& b) {
    if (b.size() < 20 || b[0] != 'P' || b[1] != 'I' || b[2] != 'C' || b[3] != 0xDC || b[6] != 1 || b[7] != 0) {
        ADD_FAILURE() << "not a one-bitmap picture file: "
                      << HEX(BYTES(b.begin(), b.begin() + std::min<size_t>(b.size(), 20)));
        return {};
    }
    int w = b[10] | (b[11] << 8), h = b[12] | (b[13] << 8), rowbytes = 2 * ((w + 15) / 16);
    if (b.size() != 20 + static_cast<size_t>(rowbytes) * h) {
        ADD_FAILURE() << "picture file of " << b.size() << " bytes for " << w << " x " << h;
        return {};
    }
    DRAWING d(h, std::string(w, '.'));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((b[20 + static_cast<size_t>(y) * rowbytes + x / 8] >> (x % 8)) & 1) d[y][x] = '#';
    return d;
}

// The character rows of a font source: '1' and '0' as '#' and '.'.
std::string FSC(const std::string& name, const std::vector<DRAWING>& glyphs, bool blank_after_each) {
    std::vector<std::string> lines = {"*name " + name, "*descent 0", "*height " + std::to_string(glyphs[0].size()),
                                      "*char 32", ""};
    for (const DRAWING& g : glyphs) {
        for (std::string row : g) {
            for (char& c : row) c = c == '#' ? '1' : '0';
            lines.push_back(row);
        }
        if (blank_after_each) lines.push_back("");
    }
    return CRLF_LINES(lines);
}

// GLYPHS as -F cuts it: each cell its glyph's ink columns and the white
// columns after them.
const std::string GLYPHS_FSC =
    FSC("glyphs",
        {{".##..", "#..#.", "####.", "#..#.", "#..#."}, {".#.....", ".##....", ".#.....", ".#.....", "###...."}}, true);

// ---- the shell -------------------------------------------------------------

enum class TOOL { NETPBM, PILLOW, MAGICK, MAKE };

// Runs shell text in a case's directory with PATH finding the programs under
// the names the guide uses.
struct SHELL {
    SCRATCH BIN;  // the links, and each run's captured output
    std::string PATH_VALUE;

    SHELL() {
        LINK("picvert", PICVERT_BIN);
        LINK("python3", FIND_PILLOW_PYTHON());
        LINK("convert", FIND_IMAGEMAGICK());
        const char* path = std::getenv("PATH");
        PATH_VALUE = BIN.DIR + ":" + (path ? path : "/usr/bin:/bin");
    }
    void LINK(const std::string& name, const std::string& target) const {
        if (!target.empty() && ::symlink(target.c_str(), BIN.PATH(name).c_str()) != 0)
            ADD_FAILURE() << "cannot link " << name;
    }
    // A make that runs the tests hands its settings down; the user's shell
    // has none of them.
    RUN_RESULT RUN(const SCRATCH& s, const std::string& script) const {
        std::string text = "unset MAKEFLAGS MFLAGS MAKELEVEL MAKEFILES\n" + script;
        int status = RUN_TOOL(s.DIR, {"/bin/sh", "-c", text}, "", BIN.PATH("OUT"), BIN.PATH("ERR"),
                              {"PATH=" + PATH_VALUE, "LC_ALL=C", "SOURCE=" + SOURCE});
        return RUN_RESULT{status, BIN.READ_TEXT("OUT"), ""};
    }
    std::string ERR() const { return BIN.READ_TEXT("ERR"); }
};

// The DOS form of a case's directory, as picvert's messages show it:
// \TMP\PICVERT-TEST-AB12CD\ for /tmp/picvert-test-ab12cd.
std::string DOS_DIR(const SCRATCH& s) {
    std::string dos;
    for (char c : fs::canonical(s.DIR).string())
        dos += c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return dos + "\\";
}

// Whether the picture in FILE, as the tool reads it, is DRAWING.
void EXPECT_SHOWS(const SHELL& sh, const SCRATCH& s, TOOL tool, const std::string& file, const DRAWING& want) {
    s.WRITE_TEXT("want.pbm", PBM(want));
    std::string compare;
    if (tool == TOOL::NETPBM) compare = "ppmtoppm < want.pbm | cmp - " + file;
    if (tool == TOOL::PILLOW)
        compare =
            "python3 -c \"import sys; from PIL import Image, ImageChops; "
            "a, b = (Image.open(f).convert('L') for f in sys.argv[1:]); "
            "sys.exit(ImageChops.difference(a, b).getbbox() is not None)\" want.pbm " +
            file;
    if (tool == TOOL::MAGICK)
        compare = "convert want.pbm pbm:want.tmp && convert " + file + " pbm:seen.tmp && cmp want.tmp seen.tmp";
    EXPECT_EQ(sh.RUN(s, compare + " && rm -f want.pbm want.tmp seen.tmp").STATUS, 0)
        << file << " does not show the picture" << sh.ERR();
}

// ---- the guide's commands ----------------------------------------------------

struct STEP {
    std::string COMMAND;                   // as the guide shows it
    int STATUS = 0;                        // its exit status (a pipeline's last command's)
    std::vector<std::string> PRINTS = {};  // console lines of picvert's that it prints; {DIR} the directory
    std::string NOT_PRINTS = "";           // text its output must not hold
    std::string THEN = "";                 // shell run after it in the same shell, not shown by the guide; must succeed
};

struct GUIDE_CASE {
    std::string NAME;
    std::vector<TOOL> NEEDS;
    std::string SETUP;  // shell that makes the case's inputs, not shown by the guide
    std::vector<STEP> STEPS;
    std::function<void(const SHELL&, const SCRATCH&)> CHECK;
};

const std::string PILLOW_LOGO_IN =
    R"CMD(python3 -c "from PIL import Image; Image.open('logo.png').convert('1').save('logo.pcx')")CMD";
const std::string PILLOW_BACK_OUT =
    R"CMD(python3 -c "from PIL import Image; Image.open('back.pcx').save('back.png')")CMD";
const std::string PILLOW_GLYPHS_IN =
    R"CMD(python3 -c "from PIL import Image; Image.open('glyphs.png').convert('1').save('glyphs.pcx')")CMD";
const std::string PILLOW_PNG_OF =
    R"CMD(python3 -c "from PIL import Image; Image.open('NAME.pbm').save('NAME.png')")CMD";

std::string PNG_BY_PILLOW(const std::string& name) {
    std::string s = PILLOW_PNG_OF;
    for (size_t at; (at = s.find("NAME")) != std::string::npos;) s.replace(at, 4, name);
    return s;
}

// Deep enough that the name a run in it completes is longer than a command
// line may be.
const std::string DEEP =
    "artwork/icons/toolbar/large/2024-redesign/final/approved/printing/offset/cmyk/customer-review";
const std::string DEEP_DOS =
    "ARTWORK\\ICONS\\TOOLBAR\\LARGE\\2024-REDESIGN\\FINAL\\APPROVED\\PRINTING\\OFFSET\\CMYK\\CUSTOMER-REVIEW\\";

const std::string MAKEFILE =
    "all: logo.pic out/smile.pic\n"
    "\n"
    "%.pic: %.pcx\n"
    "\tpicvert -P $<\n"
    "\n"
    "out/%.pic: %.pcx | out\n"
    "\tpicvert -P -O$@ $<\n"
    "\n"
    "out:\n"
    "\tmkdir $@\n";

const std::string MAKEFILE_PNG =
    "%.pic: %.png\n"
    "\tpicvert --to pic $<\n";

// What ImageMagick wrote: 8 bits per pixel (header byte 3) in 3 planes (byte 65).
const std::string EIGHT_BITS_THREE_PLANES =
    "test $(od -An -tu1 -j3 -N1 logo.pcx) = 8 && test $(od -An -tu1 -j65 -N1 logo.pcx) = 3";

// The picture a producer made of LOGO, and the tool's showing of the PCX
// image picvert made of that picture: netpbm and Pillow take black for a
// clear bit, ImageMagick for a set one, so each shows LOGO as drawn.
void CHECK_ROUND_TRIP(const SHELL& sh, const SCRATCH& s, TOOL tool, const std::string& shown) {
    EXPECT_EQ(PICTURE_BITS(s.READ("logo.pic")), tool == TOOL::MAGICK ? LOGO : INVERSE(LOGO));
    EXPECT_SHOWS(sh, s, tool, shown, LOGO);
}

const std::vector<GUIDE_CASE>& CASES() {
    static const std::vector<GUIDE_CASE> cases = {
        {"Netpbm",
         {TOOL::NETPBM},
         "",
         {{"ppmtopcx logo.pbm > logo.pcx"},
          {"picvert -P logo", 0, {"Converting LOC::C:{DIR}LOGO.PCX from pcx to zarv"}},
          {"picvert -W -Oback logo", 0, {"Converting LOC::C:{DIR}LOGO.PIC from zarv to pcx"}},
          {"pcxtoppm back.pcx > back.ppm"}},
         [](const SHELL& sh, const SCRATCH& s) { CHECK_ROUND_TRIP(sh, s, TOOL::NETPBM, "back.ppm"); }},
        {"Pillow",
         {TOOL::PILLOW},
         PNG_BY_PILLOW("logo"),
         {{PILLOW_LOGO_IN},
          {"picvert -P logo", 0, {"Converting LOC::C:{DIR}LOGO.PCX from pcx to zarv"}},
          {"picvert -W -Oback logo"},
          {PILLOW_BACK_OUT}},
         [](const SHELL& sh, const SCRATCH& s) { CHECK_ROUND_TRIP(sh, s, TOOL::PILLOW, "back.png"); }},
        {"ImageMagick",
         {TOOL::MAGICK},
         "convert logo.pbm logo.png",
         {{"convert logo.png -monochrome logo.pcx", 0, {}, "", EIGHT_BITS_THREE_PLANES},
          {"picvert -P logo", 255, {"Incompatible header information"}},
          {"convert logo.png -type bilevel logo.pcx", 0, {}, "", EIGHT_BITS_THREE_PLANES},
          {"picvert -P logo", 255, {"Incompatible header information"}},
          {"convert logo.png -depth 1 logo.pcx", 0, {}, "", EIGHT_BITS_THREE_PLANES},
          {"picvert -P logo", 255, {"Incompatible header information"}},
          {"convert logo.png gif:- | convert gif:- logo.pcx"},
          {"picvert -P logo", 0, {"Converting LOC::C:{DIR}LOGO.PCX from pcx to zarv"}},
          {"picvert -W -Oback logo"},
          {"convert back.pcx back.png"}},
         [](const SHELL& sh, const SCRATCH& s) { CHECK_ROUND_TRIP(sh, s, TOOL::MAGICK, "back.png"); }},
        {"NetpbmPictureShownByImageMagick",
         {TOOL::NETPBM, TOOL::MAGICK},
         "",
         {{"ppmtopcx logo.pbm > logo.pcx"},
          {"picvert -P logo"},
          {"picvert -W -I logo", 0, {"Converting LOC::C:{DIR}LOGO.PIC from zarv to pcx"}},
          {"convert logo.pcx logo.png"}},
         [](const SHELL& sh, const SCRATCH& s) { EXPECT_SHOWS(sh, s, TOOL::MAGICK, "logo.png", LOGO); }},
        // ppmtopcx writes the one colour of an all-white image as a clear bit.
        {"NetpbmOneColour",
         {TOOL::NETPBM},
         "",
         {{R"CMD(printf 'P1\n4 1\n0 0 0 0\n' | ppmtopcx > white.pcx)CMD"},
          {"picvert -P white"},
          {"picvert -W -Oback white"},
          {"pcxtoppm back.pcx > back.ppm"},
          {"picvert -P -I white"}},
         [](const SHELL& sh, const SCRATCH& s) {
             EXPECT_SHOWS(sh, s, TOOL::NETPBM, "back.ppm", {"####"});
             EXPECT_EQ(PICTURE_BITS(s.READ("white.pic")), DRAWING{"####"});
         }},
        {"PillowStripNeedsI",
         {TOOL::PILLOW},
         PNG_BY_PILLOW("glyphs"),
         {{PILLOW_GLYPHS_IN},
          {"picvert -F glyphs", 254, {"Error read past end of file, or too big buffer"}},
          {"picvert -F -I glyphs", 0, {"Converting LOC::C:{DIR}GLYPHS.PCX from pcx to fsc"}}},
         [](const SHELL&, const SCRATCH& s) { EXPECT_EQ(s.READ_TEXT("glyphs.fsc"), GLYPHS_FSC); }},
        {"ImageMagickStripNeedsNoI",
         {TOOL::MAGICK},
         "convert glyphs.pbm glyphs.png",
         {{"convert glyphs.png gif:- | convert gif:- glyphs.pcx"},
          {"picvert -F glyphs", 0, {"Converting LOC::C:{DIR}GLYPHS.PCX from pcx to fsc"}}},
         [](const SHELL&, const SCRATCH& s) { EXPECT_EQ(s.READ_TEXT("glyphs.fsc"), GLYPHS_FSC); }},
        {"NetpbmCharacterInvertedFirst",
         {TOOL::NETPBM},
         "",
         {{"pnminvert char.pbm | ppmtopcx > char.pcx"},
          {"picvert -C char", 0, {"Converting LOC::C:{DIR}CHAR.PCX from pcx to 01"}}},
         [](const SHELL&, const SCRATCH& s) { EXPECT_EQ(s.READ_TEXT("char.fsc"), FSC("char", {CHAR}, false)); }},
        {"TypedNameLimits",
         {},
         "mkdir -p " + DEEP + " && cp \"$SOURCE/examples/smile.pcx\" " + DEEP +
             "/logo.pcx && cp \"$SOURCE/examples/smile.pcx\" background.pcx && "
             "cp \"$SOURCE/examples/smile.pcx\" 'my logo.pcx'",
         {{"picvert -P " + DEEP + "/logo", 254, {"Error parsing input file name"}},
          {"cd " + DEEP + " && picvert -P logo",
           0,
           {"Converting LOC::C:{DIR}" + DEEP_DOS + "LOGO.PCX from pcx to zarv"}},
          {"picvert -P background", 254, {"Error parsing input file name"}},
          {"ln -s background.pcx backgrnd.pcx && picvert -P backgrnd",
           0,
           {"Converting LOC::C:{DIR}BACKGRND.PCX from pcx to zarv"}},
          {"picvert -P backgrnd -Obackground", 255, {"Error parsing output file name"}},
          {R"CMD(picvert -P "my logo")CMD", 2, {"Zarv bitmap and PCX file conversion utility version 2.11D"}},
          {R"CMD(ln -s "my logo.pcx" mylogo.pcx && picvert -P mylogo)CMD",
           0,
           {"Converting LOC::C:{DIR}MYLOGO.PCX from pcx to zarv"}}},
         [](const SHELL&, const SCRATCH& s) {
             EXPECT_GT(("LOC::C:" + DOS_DIR(s) + DEEP_DOS + "LOGO.PCX").size(), 127u);
             EXPECT_TRUE(s.EXISTS(DEEP + "/logo.pic"));
             EXPECT_TRUE(s.EXISTS("backgrnd.pic"));
             EXPECT_FALSE(s.EXISTS("background.pic"));
             EXPECT_TRUE(s.EXISTS("mylogo.pic"));
             EXPECT_FALSE(s.EXISTS("my.pic"));
         }},
        {"ConsoleLinesEndInCrLf",
         {},
         "cp \"$SOURCE/examples/logo.pic\" logo.pic",
         {{"out=$(picvert -W logo)", 0, {}, "", "printf '%s' \"$out\" > out.txt"},
          {"msg=$(picvert -W logo | tr -d '\\r')", 0, {}, "", "printf '%s' \"$msg\" > msg.txt"},
          {"picvert -W logo | tr -d '\\r' >> picvert.log"}},
         [](const SHELL&, const SCRATCH& s) {
             std::string line = "Converting LOC::C:" + DOS_DIR(s) + "LOGO.PIC from zarv to pcx";
             EXPECT_EQ(s.READ_TEXT("out.txt"), line + "\r");
             EXPECT_EQ(s.READ_TEXT("msg.txt"), line);
             EXPECT_EQ(s.READ_TEXT("picvert.log"), line + "\n");
         }},
        // The output goes through the descriptor the shell opened, after what
        // it holds already.
        {"StandardOutput",
         {TOOL::NETPBM},
         "cp \"$SOURCE/examples/logo.pic\" logo.pic && echo before > all.bin",
         {{"picvert -S -W -O/dev/stdout. logo | pcxtoppm > logo.ppm"},
          {"picvert -S -W -O/dev/stdout. logo >> all.bin"},
          {"{ echo header; picvert -S -W -O/dev/stdout. logo; echo trailer; } > combo.bin"}},
         [](const SHELL& sh, const SCRATCH& s) {
             ASSERT_EQ(sh.RUN(s, "picvert -S -W -Oref logo").STATUS, 0);
             std::string image = s.READ_TEXT("ref.pcx");
             EXPECT_EQ(s.READ_TEXT("all.bin"), "before\n" + image);
             EXPECT_EQ(s.READ_TEXT("combo.bin"), "header\n" + image + "trailer\n");
             EXPECT_SHOWS(sh, s, TOOL::NETPBM, "logo.ppm", INVERSE(PICTURE_BITS(s.READ("logo.pic"))));
         }},
        {"ToFormat",
         {TOOL::PILLOW},
         PNG_BY_PILLOW("logo") + " && cp \"$SOURCE/examples/smile.pcx\" smile.pcx && picvert -S -P smile && mkdir out",
         {{"picvert --to pic logo.png", 0, {}, "logo"},
          {"picvert --to png logo.pic --output back.png", 0, {}, "logo"},
          {"picvert --to pic - --output - < logo.png > piped.pic", 0, {}, "", "cmp piped.pic logo.pic"},
          {"picvert --to png --dir out --verbose logo.pic smile.pic", 0, {}, "", "test -f out/smile.png"}},
         [](const SHELL& sh, const SCRATCH& s) {
             // The drawing is the ink, whichever tool drew it, and the PNG shows it again.
             EXPECT_EQ(PICTURE_BITS(s.READ("logo.pic")), LOGO);
             EXPECT_SHOWS(sh, s, TOOL::PILLOW, "back.png", LOGO);
             EXPECT_SHOWS(sh, s, TOOL::PILLOW, "out/logo.png", LOGO);
             EXPECT_EQ(sh.RUN(s, "picvert --to png --dir out --verbose logo.pic").STDOUT, "logo.pic -> out/logo.png\n");
         }},
        {"MakeRulePng",
         {TOOL::MAKE, TOOL::PILLOW},
         PNG_BY_PILLOW("logo") + " && cat > Makefile <<'END'\n" + MAKEFILE_PNG + "END",
         {{"make logo.pic", 0}, {"make -q logo.pic", 0}},
         [](const SHELL&, const SCRATCH& s) { EXPECT_EQ(PICTURE_BITS(s.READ("logo.pic")), LOGO); }},
        {"MakeRule",
         {TOOL::MAKE},
         "cp \"$SOURCE/examples/smile.pcx\" smile.pcx && cp \"$SOURCE/examples/glyphs.pcx\" logo.pcx && "
         "cat > Makefile <<'END'\n" +
             MAKEFILE + "END",
         {{"make",
           0,
           {"Converting LOC::C:{DIR}LOGO.PCX from pcx to zarv", "Converting LOC::C:{DIR}SMILE.PCX from pcx to zarv"}},
          {"make", 0, {}, "picvert -P"},
          {"make -q", 0}},
         [](const SHELL& sh, const SCRATCH& s) {
             EXPECT_TRUE(s.EXISTS("logo.pic"));
             EXPECT_TRUE(s.EXISTS("out/smile.pic"));
             // A newer image makes the picture out of date again.
             fs::last_write_time(s.PATH("smile.pcx"), fs::file_time_type::clock::now() + std::chrono::minutes(1));
             EXPECT_EQ(sh.RUN(s, "make -q").STATUS, 1);
         }},
    };
    return cases;
}

// Every entry of DIR and below it, by its path from DIR.
std::vector<std::string> ALL_NAMES(const SCRATCH& s) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(s.DIR))
        names.push_back(fs::relative(e.path(), s.DIR).string());
    return names;
}

// The first of the tools that is missing, "" when all are there.
std::string MISSING_TOOL(const std::vector<TOOL>& needs) {
    std::string missing;
    for (TOOL t : needs) {
        if (t == TOOL::NETPBM)
            for (const char* p : {"ppmtopcx", "pcxtoppm", "ppmtoppm", "pnminvert"})
                if (FIND_PROGRAM(p).empty()) missing = std::string("netpbm's ") + p;
        if (t == TOOL::PILLOW && FIND_PILLOW_PYTHON().empty()) missing = "a python3 that can import PIL";
        if (t == TOOL::MAGICK && FIND_IMAGEMAGICK().empty()) missing = "ImageMagick";
        if (t == TOOL::MAKE && FIND_PROGRAM("make").empty()) missing = "make";
    }
    return missing;
}

void PrintTo(const GUIDE_CASE& c, std::ostream* os) { *os << c.NAME; }

class Guide : public ::testing::TestWithParam<GUIDE_CASE> {};

TEST_P(Guide, CommandsDoWhatTheGuideSays) {
    const GUIDE_CASE& c = GetParam();
    std::string missing = MISSING_TOOL(c.NEEDS);
    std::string found = missing.empty() ? "all" : "";
    REQUIRE_TOOL(found, missing);
    SHELL sh;
    SCRATCH s;
    s.WRITE_TEXT("logo.pbm", PBM(LOGO));
    s.WRITE_TEXT("glyphs.pbm", PBM(GLYPHS));
    s.WRITE_TEXT("char.pbm", PBM(CHAR));
    if (!c.SETUP.empty()) {
        ASSERT_EQ(sh.RUN(s, c.SETUP).STATUS, 0) << sh.ERR();
    }
    std::vector<std::string> before = ALL_NAMES(s);
    for (const STEP& step : c.STEPS) {
        SCOPED_TRACE(step.COMMAND);
        std::string script = step.COMMAND;
        if (!step.THEN.empty()) script += "\nstatus=$?\n{ " + step.THEN + "\n} || exit 99\nexit $status";
        RUN_RESULT r = sh.RUN(s, script);
        EXPECT_EQ(r.STATUS, step.STATUS) << r.STDOUT << sh.ERR();
        for (std::string line : step.PRINTS) {
            for (size_t at; (at = line.find("{DIR}")) != std::string::npos;) line.replace(at, 5, DOS_DIR(s));
            EXPECT_NE(r.STDOUT.find(line + "\r\n"), std::string::npos) << "no line '" << line << "' in\n" << r.STDOUT;
        }
        if (!step.NOT_PRINTS.empty()) {
            EXPECT_EQ(r.STDOUT.find(step.NOT_PRINTS), std::string::npos) << r.STDOUT;
        }
    }
    // Every file the commands made, picvert's among them, has a lower-case name.
    for (const std::string& name : ALL_NAMES(s)) {
        bool upper = false;
        for (char ch : name) upper = upper || std::isupper(static_cast<unsigned char>(ch));
        bool made = std::find(before.begin(), before.end(), name) == before.end();
        EXPECT_FALSE(made && upper) << name;
    }
    c.CHECK(sh, s);
}

INSTANTIATE_TEST_SUITE_P(Cases, Guide, ::testing::ValuesIn(CASES()),
                         [](const ::testing::TestParamInfo<GUIDE_CASE>& info) { return info.param.NAME; });

// ---- the guide's text ----------------------------------------------------------

std::vector<std::string> COMMANDS() {
    std::vector<std::string> commands;
    for (const GUIDE_CASE& c : CASES())
        for (const STEP& step : c.STEPS)
            if (std::find(commands.begin(), commands.end(), step.COMMAND) == commands.end())
                commands.push_back(step.COMMAND);
    return commands;
}

std::string README_SECTION(const std::string& title = "Getting images in and out") {
    std::string readme = FILE_TEXT(SOURCE + "/README.md");
    size_t start = readme.find("\n## " + title + "\n");
    if (start == std::string::npos) {
        ADD_FAILURE() << "README.md has no section \"" << title << "\"";
        return "";
    }
    return readme.substr(start, readme.find("\n## ", start + 1) - start);
}

std::vector<std::string> LINES_OF(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Blanks and tabs folded into single blanks, none at either end.
std::string SQUEEZED(const std::string& text) {
    std::string out;
    for (char c : text) {
        bool blank = c == ' ' || c == '\t';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

TEST(GuideText, ReadmeShowsEveryCommandVerbatim) {
    std::string section = README_SECTION();
    for (const std::string& command : COMMANDS()) EXPECT_NE(section.find(command), std::string::npos) << command;
    EXPECT_NE(section.find("```make\n" + MAKEFILE + "```\n"), std::string::npos) << "the makefile differs";
    EXPECT_NE(section.find("```make\n" + MAKEFILE_PNG + "```\n"), std::string::npos) << "the PNG rule differs";
}

// A line of a shell block is a command, with a comment after two blanks.
TEST(GuideText, ReadmeShellBlocksHoldOnlyCommandsRunHere) {
    std::vector<std::string> commands = COMMANDS();
    bool in_block = false;
    int shown = 0;
    for (std::string line : LINES_OF(README_SECTION())) {
        if (line.rfind("```", 0) == 0) {
            in_block = line == "```sh";
            continue;
        }
        if (!in_block) continue;
        line = SQUEEZED(line.substr(0, line.find("  #")));
        if (line.empty()) continue;
        ++shown;
        EXPECT_NE(std::find(commands.begin(), commands.end(), line), commands.end())
            << "the README shows a command that no test runs: " << line;
    }
    EXPECT_GT(shown, 10);
}

TEST(GuideText, ManualPageShowsEveryCommandVerbatim) {
    std::string man = FIND_PROGRAM("man");
    REQUIRE_TOOL(man, "man");
    SCRATCH s;
    // In a UTF-8 locale a hyphen or quote that the page does not escape
    // comes out as a typographic one, which a shell does not take.
    ASSERT_EQ(
        RUN_TOOL(s.DIR, {man, "-l", SOURCE + "/docs/picvert.1"}, "", "PAGE.TXT", "", {"MANWIDTH=80", "LC_ALL=C.UTF-8"}),
        0);
    std::vector<std::string> page;
    for (const std::string& line : LINES_OF(s.READ_TEXT("PAGE.TXT"))) page.push_back(SQUEEZED(line));
    EXPECT_NE(std::find(page.begin(), page.end(), "GETTING IMAGES IN AND OUT"), page.end());
    std::vector<std::string> wanted = COMMANDS();
    for (const std::string& line : LINES_OF(MAKEFILE + MAKEFILE_PNG))
        if (!line.empty()) wanted.push_back(line);
    for (const std::string& command : wanted) {
        std::string squeezed = SQUEEZED(command);
        bool found = false;
        for (const std::string& line : page) found = found || line.find(squeezed) != std::string::npos;
        EXPECT_TRUE(found) << "the manual page does not show: " << command;
    }
}

// ---- the README's table of examples ---------------------------------------------

struct EXAMPLE_ROW {
    std::vector<std::string> ARGS;  // after "picvert"
    std::string PRINTS;             // as the README shows it, in /home/me/pics
    std::string MAKES;              // the first file the row names
};

// "| `picvert -W logo` | `Converting ...` | logo.pcx |" rows.
std::vector<EXAMPLE_ROW> README_EXAMPLES() {
    std::string readme = FILE_TEXT(SOURCE + "/README.md");
    size_t start = readme.find("\n### One example of each operation\n");
    if (start == std::string::npos) return {};
    std::vector<EXAMPLE_ROW> rows;
    for (const std::string& line : LINES_OF(readme.substr(start, readme.find("\n#", start + 1) - start))) {
        if (line.rfind("| `picvert ", 0) != 0) continue;
        std::vector<std::string> cells;
        for (size_t at = 2, bar; (bar = line.find(" | ", at)) != std::string::npos || at < line.size(); at = bar + 3) {
            if (bar == std::string::npos) bar = line.size();
            cells.push_back(line.substr(at, bar - at));
        }
        if (cells.size() != 3) {
            ADD_FAILURE() << "not a row of three cells: " << line;
            continue;
        }
        auto quoted = [](const std::string& cell) { return cell.substr(1, cell.find('`', 1) - 1); };
        EXAMPLE_ROW row;
        std::istringstream words(quoted(cells[0]).substr(std::string("picvert ").size()));
        for (std::string word; words >> word;) row.ARGS.push_back(word);
        row.PRINTS = quoted(cells[1]);
        row.MAKES = cells[2].substr(0, cells[2].find_first_of(" ,("));
        rows.push_back(row);
    }
    return rows;
}

// The bundled examples' pictures and images, copied into S.
void COPY_EXAMPLES(const SCRATCH& s) {
    for (const auto& e : fs::directory_iterator(SOURCE + "/examples"))
        if (e.path().extension() != ".sh") fs::copy_file(e.path(), s.PATH(e.path().filename().string()));
}

// The rows run in order on the bundled examples, the scratch directory in
// place of /home/me/pics, with the logo.tmp that -W -U -T needs.
TEST(GuideText, ReadmeExamplesPrintAndMakeWhatTheyShow) {
    SCRATCH s;
    COPY_EXAMPLES(s);
    s.MKDIR("pics");
    fs::copy_file(s.PATH("logo.pic"), s.PATH("pics/logo.pic"));
    fs::copy_file(s.PATH("logo.pic"), s.PATH("logo.tmp"));
    std::vector<EXAMPLE_ROW> rows = README_EXAMPLES();
    EXPECT_GE(rows.size(), 10u);
    for (const EXAMPLE_ROW& row : rows) {
        SCOPED_TRACE(row.PRINTS);
        std::string prints = row.PRINTS;
        const std::string shown = "\\HOME\\ME\\PICS\\";
        if (prints.find(shown) != std::string::npos) prints.replace(prints.find(shown), shown.size(), DOS_DIR(s));
        BYTES before = s.EXISTS(row.MAKES) ? s.READ(row.MAKES) : BYTES{};
        RUN_RESULT r = RUN_PICVERT(s.DIR, row.ARGS);
        EXPECT_EQ(r.STATUS, 0);
        EXPECT_EQ(r.STDOUT, prints + "\r\n");
        ASSERT_TRUE(s.EXISTS(row.MAKES)) << row.MAKES;
        EXPECT_NE(s.READ(row.MAKES), before) << row.MAKES << " is as it was";
    }
}

// ---- the README's section "Looking inside" ------------------------------------

// A terminal session of a "console" block: its commands ("$ " lines) and
// the lines they print, standard error in the flow of standard output.
struct SESSION {
    std::string SCRIPT;
    std::string PRINTS;
};

// The line without the CR of a CR LF.
std::string WITHOUT_CR(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::vector<SESSION> README_SESSIONS() {
    std::vector<SESSION> sessions;
    bool in_block = false;
    for (const std::string& line : LINES_OF(README_SECTION("Looking inside"))) {
        if (line.rfind("```", 0) == 0) {
            in_block = line == "```console";
            if (in_block) sessions.push_back({"exec 2>&1\n", ""});
            continue;
        }
        if (!in_block) continue;
        if (line.rfind("$ ", 0) == 0) sessions.back().SCRIPT += line.substr(2) + "\n";
        else sessions.back().PRINTS += line + "\n";
    }
    return sessions;
}

// Each session run as one shell script on a copy of the bundled examples,
// what it prints compared line by line, the blanks that end a line of half
// blocks included.
TEST(GuideText, ReadmeLookingInsideSessionsPrintWhatTheyShow) {
    std::vector<SESSION> sessions = README_SESSIONS();
    EXPECT_GE(sessions.size(), 3u);
    SHELL sh;
    SCRATCH s;
    COPY_EXAMPLES(s);
    for (const SESSION& session : sessions) {
        SCOPED_TRACE(session.SCRIPT);
        RUN_RESULT r = sh.RUN(s, session.SCRIPT);
        std::string shown;
        for (const std::string& line : LINES_OF(r.STDOUT)) shown += WITHOUT_CR(line) + "\n";
        EXPECT_EQ(shown, session.PRINTS);
    }
    // The pieces --split wrote, linked again, made the linked file and its header.
    EXPECT_EQ(s.READ("parts/icons.pic"), s.READ("icons.pic"));
    EXPECT_EQ(s.READ("parts/icons.ph"), s.READ("icons.ph"));
}

}  // namespace
