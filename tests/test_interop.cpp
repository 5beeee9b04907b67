// Interoperability with common PCX tools.  PCX images written by netpbm and
// by Pillow go through -P, -A, -C and -F; PCX images written by -W are read
// by netpbm, Pillow and ImageMagick.  The reference for a file is always the
// tool's own reading of it.  Producer-made files under tests/fixtures/interop
// keep the core of these tests running where the tools are missing; a test
// that needs a missing tool says so, and fails when CI is set.
#include "tests/formats.h"
#include "tests/interop/run_tool.h"
#include "tests/testkit.h"

#include "picture/pcx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#ifndef PICVERT_SOURCE_DIR
#define PICVERT_SOURCE_DIR "."
#endif

namespace {

const std::string FIXTURES = std::string(PICVERT_SOURCE_DIR) + "/tests/fixtures/interop/";

// ---- the tools -------------------------------------------------------------

struct TOOLS {
    std::string PPMTOPCX, PCXTOPPM, PYTHON, MAGICK;
};

const TOOLS& FIND_TOOLS() {
    static const TOOLS tools = [] {
        TOOLS t;
        t.PPMTOPCX = FIND_PROGRAM("ppmtopcx");
        t.PCXTOPPM = FIND_PROGRAM("pcxtoppm");
        // Debian's python3-pil belongs to Debian's own python3, which need
        // not be the first python3 on PATH.
        for (const std::string& py : {std::string("/usr/bin/python3"), FIND_PROGRAM("python3")}) {
            if (!py.empty() && EXECUTABLE(py) && RUN_TOOL("/", {py, "-c", "import PIL.Image"}, "", "", "") == 0) {
                t.PYTHON = py;
                break;
            }
        }
        // ImageMagick under the names of its own binaries first.
        for (const char* name : {"convert-im6.q16", "magick", "convert-im7.q16"}) {
            t.MAGICK = FIND_PROGRAM(name);
            if (!t.MAGICK.empty()) break;
        }
        if (t.MAGICK.empty() && EXECUTABLE("/usr/bin/convert")) t.MAGICK = "/usr/bin/convert";
        return t;
    }();
    return tools;
}

// Pillow, driven by one fixed script.  "make" saves every I*.PBM of the
// directory as L*.PCX; then every *.PCX and *.pcx is dumped as *.PIL, a PBM
// text of the pixels as Pillow reads them (1 for black).
const char* const PIL_SCRIPT = R"(import glob, sys
from PIL import Image
if sys.argv[1] == 'make':
    for src in sorted(glob.glob('I*.PBM')):
        Image.open(src).save('L' + src[1:-4] + '.PCX')
for src in sorted(glob.glob('*.PCX') + glob.glob('*.pcx')):
    im = Image.open(src)
    if im.mode != '1':
        sys.exit(src + ': mode ' + im.mode)
    w, h = im.size
    px = im.load()
    with open(src[:-4] + '.PIL', 'w') as f:
        f.write('P1\n%d %d\n' % (w, h))
        for y in range(h):
            f.write(''.join('0' if px[x, y] else '1' for x in range(w)) + '\n')
)";

int RUN_PIL(const SCRATCH& s, const std::string& mode) {
    s.WRITE_TEXT("PIL.PY", PIL_SCRIPT);
    return RUN_TOOL(s.DIR, {FIND_TOOLS().PYTHON, "PIL.PY", mode});
}

std::string TOOL_ERR(const SCRATCH& s) { return s.EXISTS("TOOL.ERR") ? s.READ_TEXT("TOOL.ERR") : ""; }

// ---- images ----------------------------------------------------------------

constexpr uint32_t BLACK = 0x000000;
constexpr uint32_t WHITE = 0xFFFFFF;

struct BITS {  // one 0/1 value per pixel
    int W = 0, H = 0;
    std::vector<uint8_t> B;
    uint8_t AT(int x, int y) const { return B[static_cast<size_t>(y) * W + x]; }
    void SET(int x, int y, uint8_t v) { B[static_cast<size_t>(y) * W + x] = v; }
};

BITS NEW_BITS(int w, int h) { return BITS{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h, 0)}; }

struct IMAGE {  // one colour per pixel, as a reader shows it
    int W = 0, H = 0;
    std::vector<uint32_t> RGB;
    uint32_t AT(int x, int y) const { return RGB[static_cast<size_t>(y) * W + x]; }
};

// Any PNM (P1 to P6, maxval up to 65535) into colours.
bool READ_PNM(const BYTES& b, IMAGE& img, std::string& why) {
    size_t p = 0;
    auto skip = [&] {
        while (p < b.size()) {
            if (b[p] == '#')
                while (p < b.size() && b[p] != '\n') ++p;
            else if (std::isspace(b[p])) ++p;
            else break;
        }
    };
    auto number = [&](long& v) {
        skip();
        if (p >= b.size() || !std::isdigit(b[p])) return false;
        v = 0;
        while (p < b.size() && std::isdigit(b[p])) v = v * 10 + (b[p++] - '0');
        return true;
    };
    if (b.size() < 2 || b[0] != 'P' || b[1] < '1' || b[1] > '6') {
        why = "not a PNM file";
        return false;
    }
    int kind = b[1] - '0';
    p = 2;
    long w, h, maxval = 1;
    if (!number(w) || !number(h) || (kind != 1 && kind != 4 && !number(maxval)) || maxval < 1 || maxval > 65535) {
        why = "bad PNM header";
        return false;
    }
    img.W = static_cast<int>(w);
    img.H = static_cast<int>(h);
    img.RGB.assign(static_cast<size_t>(w) * h, 0);
    auto level = [&](long v) { return static_cast<uint32_t>((v * 255 + maxval / 2) / maxval); };
    auto gray = [](uint32_t g) { return g * 0x010101u; };
    if (kind == 4 || kind == 5 || kind == 6) ++p;  // the one blank before the raster
    size_t n = static_cast<size_t>(w) * h;
    int planes = (kind == 3 || kind == 6) ? 3 : 1;
    for (size_t i = 0; i < n; ++i) {
        long v[3] = {0, 0, 0};
        bool ok = true;
        if (kind == 1) {
            skip();
            ok = p < b.size();
            if (ok) v[0] = b[p++] == '1';
        } else if (kind == 4) {
            size_t x = i % w, y = i / w, rowbytes = (w + 7) / 8;
            size_t at = p + y * rowbytes + x / 8;
            ok = at < b.size();
            if (ok) v[0] = (b[at] >> (7 - x % 8)) & 1;
        } else {
            for (int c = 0; c < planes && ok; ++c) {
                if (kind == 2 || kind == 3) {
                    ok = number(v[c]);
                } else if (maxval < 256) {
                    ok = p < b.size();
                    if (ok) v[c] = b[p++];
                } else {
                    ok = p + 1 < b.size();
                    if (ok) v[c] = (b[p] << 8) | b[p + 1];
                    p += 2;
                }
            }
        }
        if (!ok) {
            why = "PNM raster ends early";
            return false;
        }
        if (kind == 1 || kind == 4) img.RGB[i] = v[0] ? BLACK : WHITE;
        else if (planes == 1) img.RGB[i] = gray(level(v[0]));
        else img.RGB[i] = (level(v[0]) << 16) | (level(v[1]) << 8) | level(v[2]);
    }
    return true;
}

// A raw PBM (P4) of BLACKS, 1 for black.
BYTES MAKE_PBM(const BITS& blacks) {
    std::string head = "P4\n" + std::to_string(blacks.W) + " " + std::to_string(blacks.H) + "\n";
    BYTES out(head.begin(), head.end());
    size_t rowbytes = (blacks.W + 7) / 8;
    for (int y = 0; y < blacks.H; ++y) {
        BYTES row(rowbytes, 0);
        for (int x = 0; x < blacks.W; ++x)
            if (blacks.AT(x, y)) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// ---- picture files ---------------------------------------------------------

struct PICTURE {
    int W = 0, H = 0, BW = 0;
    BYTES DATA;  // H rows of BW bytes; pixel x at bit x % 8 of byte x / 8
    uint8_t BIT(int x, int y) const { return (DATA[static_cast<size_t>(y) * BW + x / 8] >> (x % 8)) & 1; }
};

bool READ_PICTURE(const BYTES& b, PICTURE& pic, std::string& why) {
    if (b.size() < 20 || b[0] != 'P' || b[1] != 'I' || b[2] != 'C' || b[3] != 0xDC) {
        why = "no picture signature";
        return false;
    }
    if (AT16(b, 6) != 1) {
        why = "count is not 1";
        return false;
    }
    pic.W = static_cast<int16_t>(AT16(b, 10));
    pic.H = static_cast<int16_t>(AT16(b, 12));
    pic.BW = ROW_BYTES(pic.W);
    size_t size = AT16(b, 14);
    if (size != static_cast<size_t>(pic.H) * pic.BW || b.size() != 20 + size || AT16(b, 16) != 0 || AT16(b, 18) != 0) {
        why = "sizes or offset do not match the data";
        return false;
    }
    pic.DATA.assign(b.begin() + 20, b.end());
    if (AT16(b, 8) != CRC(pic.DATA)) {
        why = "checksum does not match the data";
        return false;
    }
    return true;
}

// ---- PCX -------------------------------------------------------------------

struct PCX_INFO {
    int W = 0, H = 0, BPLIN = 0;
    uint32_t PAL0 = 0, PAL1 = 0;  // colour map entries 0 and 1
};

bool READ_PCX_INFO(const BYTES& b, PCX_INFO& info) {
    if (b.size() < 128 || b[0] != 10) return false;
    info.W = static_cast<int16_t>(AT16(b, 8) - AT16(b, 4) + 1);
    info.H = static_cast<int16_t>(AT16(b, 10) - AT16(b, 6) + 1);
    info.BPLIN = static_cast<int16_t>(AT16(b, 66));
    info.PAL0 = (b[16] << 16) | (b[17] << 8) | b[18];
    info.PAL1 = (b[19] << 16) | (b[20] << 8) | b[21];
    return true;
}

// The PCX of known pixels: 21 x 3, a palette-less 1-bit image with the
// header that -W writes; '1' is a set bit.
const std::vector<std::string> KNOWN_ROWS = {"110000000000000000001", "101010101010101010101", "000000000100000000000"};

BITS KNOWN_BITS() {
    BITS k = NEW_BITS(21, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 21; ++x) k.SET(x, y, KNOWN_ROWS[y][x] == '1');
    return k;
}

// Each byte is coded by itself, runs or not.
BYTES KNOWN_PCX() {
    BYTES b = PCX_HEAD(21, 3, 4);
    BITS k = KNOWN_BITS();
    for (int y = 0; y < k.H; ++y)
        for (int i = 0; i < 4; ++i) {
            uint8_t v = 0;
            for (int x = 8 * i; x < 8 * i + 8 && x < k.W; ++x)
                if (k.AT(x, y)) v |= static_cast<uint8_t>(0x80 >> (x % 8));
            if (v >= PCX_COUNT_MARK) b.push_back(PCX_COUNT_MARK | 1);
            b.push_back(v);
        }
    return b;
}

// ---- polarity: the colours in which a reader shows clear and set bits -------

struct POLARITY {
    uint32_t CLEAR = 0, SET = 0;
};

// From a reader's showing of pixels whose bits are known.
std::optional<POLARITY> POLARITY_FROM(const IMAGE& seen, const BITS& known, std::string& why) {
    if (seen.W != known.W || seen.H != known.H) {
        why = "the reader shows " + std::to_string(seen.W) + " x " + std::to_string(seen.H);
        return std::nullopt;
    }
    std::optional<uint32_t> colour[2];
    for (int y = 0; y < known.H; ++y)
        for (int x = 0; x < known.W; ++x) {
            auto& c = colour[known.AT(x, y)];
            if (c && *c != seen.AT(x, y)) {
                why = "the reader shows bits of one value in two colours";
                return std::nullopt;
            }
            c = seen.AT(x, y);
        }
    if (!colour[0] || !colour[1] || *colour[0] == *colour[1]) {
        why = "the reader does not tell set bits from clear ones";
        return std::nullopt;
    }
    return POLARITY{*colour[0], *colour[1]};
}

// The bits behind a reader's showing of an image.
bool BITS_SEEN(const IMAGE& seen, const POLARITY& pol, BITS& bits, std::string& why) {
    bits = NEW_BITS(seen.W, seen.H);
    for (int y = 0; y < seen.H; ++y)
        for (int x = 0; x < seen.W; ++x) {
            uint32_t c = seen.AT(x, y);
            if (c != pol.CLEAR && c != pol.SET) {
                why = "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") has a third colour";
                return false;
            }
            bits.SET(x, y, c == pol.SET && c != pol.CLEAR);
        }
    return true;
}

// ---- what the operations wrote -----------------------------------------------

std::vector<std::string> CRLF_SPLIT(const std::string& text, bool& clean) {
    std::vector<std::string> lines;
    clean = true;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            clean = false;
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::string FIRST_DIFFERENCE(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    for (size_t i = 0; i < got.size() || i < want.size(); ++i) {
        std::string g = i < got.size() ? "'" + got[i] + "'" : "(no line)";
        std::string w = i < want.size() ? "'" + want[i] + "'" : "(no line)";
        if (g != w) return "line " + std::to_string(i + 1) + ": got " + g + ", want " + w;
    }
    return "";
}

std::string LOWER(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Checks rows of picture bytes against the bits a reader saw: every pixel
// inside the width, and zero bytes where the PCX row held none (BPLIN below
// the picture's row length).  "" when they agree.
std::string CHECK_ROWS(const BYTES& rows, int rowbytes, int bplin, const BITS& want) {
    if (rows.size() != static_cast<size_t>(want.H) * rowbytes)
        return std::to_string(rows.size()) + " bytes, want " + std::to_string(want.H * rowbytes);
    for (int y = 0; y < want.H; ++y) {
        for (int x = 0; x < want.W; ++x) {
            int bit = (rows[static_cast<size_t>(y) * rowbytes + x / 8] >> (x % 8)) & 1;
            if (bit != want.AT(x, y))
                return "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") is " + std::to_string(bit);
        }
        for (int i = std::max(bplin, 0); i < rowbytes; ++i)
            if (rows[static_cast<size_t>(y) * rowbytes + i] != 0)
                return "row " + std::to_string(y) + " byte " + std::to_string(i) + " beyond BPLIN is not 0";
    }
    return "";
}

// The values of the data lines of an .ASM file, and its width lines.
bool READ_ASM(const std::string& text, BYTES& values, std::string& dw_lines, std::string& why) {
    bool clean;
    std::vector<std::string> lines = CRLF_SPLIT(text, clean);
    if (!clean || lines.size() < 20) {
        why = "not a file of CR LF lines";
        return false;
    }
    dw_lines = lines[14] + "|" + lines[15];
    size_t i = 0;
    while (i < lines.size() && lines[i] != "pic     label   byte") ++i;
    for (++i; i < lines.size() && lines[i] != "        ENDDS"; ++i) {
        if (lines[i].empty()) continue;
        const std::string lead = "    db      ";
        if (lines[i].compare(0, lead.size(), lead) != 0) {
            why = "unexpected line '" + lines[i] + "'";
            return false;
        }
        std::string rest = lines[i].substr(lead.size());
        size_t at = 0;
        while (at < rest.size()) {
            size_t comma = rest.find(',', at);
            std::string v = rest.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
            if (v.size() != 4 || v[0] != '0' || v[3] != 'h') {
                why = "value '" + v + "'";
                return false;
            }
            values.push_back(static_cast<uint8_t>(std::stoi(v.substr(1, 2), nullptr, 16)));
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
    }
    if (i == lines.size()) {
        why = "no ENDDS line";
        return false;
    }
    return true;
}

std::vector<std::string> FSC_HEADER(const std::string& name, int height) {
    return {"*name " + LOWER(name), "*descent 0", "*height " + std::to_string(height), "*char 32", ""};
}

// A PCX that a producer wrote, with the bits its own reader sees in it,
// through -P, -A and -C.
void CHECK_P_A_C(const SCRATCH& s, const std::string& name, const BITS& want, int bplin) {
    SCOPED_TRACE(name + ".PCX, " + std::to_string(want.W) + " x " + std::to_string(want.H) + ", BPLIN " +
                 std::to_string(bplin));
    int rowbytes = ROW_BYTES(want.W);

    RUN_RESULT p = RUN_PICVERT(s.DIR, {"-P", name});
    ASSERT_EQ(p.STATUS, 0) << "-P: " << p.STDOUT;
    PICTURE pic;
    std::string why;
    ASSERT_TRUE(READ_PICTURE(s.READ(MADE_NAME(name + ".PIC")), pic, why)) << "-P: " << why;
    ASSERT_EQ(pic.W, want.W);
    ASSERT_EQ(pic.H, want.H);
    EXPECT_EQ(CHECK_ROWS(pic.DATA, rowbytes, bplin, want), "") << "-P";

    RUN_RESULT a = RUN_PICVERT(s.DIR, {"-A", name});
    ASSERT_EQ(a.STATUS, 0) << "-A: " << a.STDOUT;
    BYTES values;
    std::string dw;
    ASSERT_TRUE(READ_ASM(s.READ_TEXT(MADE_NAME(name + ".ASM")), values, dw, why)) << "-A: " << why;
    EXPECT_EQ(dw, "    dw      " + std::to_string(rowbytes) + "|    dw      " + std::to_string(want.W) + "," +
                      std::to_string(want.H));
    EXPECT_EQ(CHECK_ROWS(values, rowbytes, bplin, want), "") << "-A";
    EXPECT_EQ(values, pic.DATA) << "-A and -P disagree";

    RUN_RESULT c = RUN_PICVERT(s.DIR, {"-C", name});
    ASSERT_EQ(c.STATUS, 0) << "-C: " << c.STDOUT;
    int rows = std::min(want.H, 64), cols = std::min(want.W, 64);
    std::vector<std::string> expect = FSC_HEADER(name, rows);
    for (int y = 0; y < rows; ++y) {
        std::string line;
        for (int x = 0; x < cols; ++x) line += want.AT(x, y) ? '1' : '0';
        expect.push_back(line);
    }
    bool clean;
    std::vector<std::string> got = CRLF_SPLIT(s.READ_TEXT(MADE_NAME(name + ".FSC")), clean);
    EXPECT_TRUE(clean) << "-C: the file does not end in CR LF";
    EXPECT_EQ(FIRST_DIFFERENCE(got, expect), "") << "-C";
}

// -F on a PCX whose reader shows ink in INK colour, against the expected
// character cells.  The flags follow the producer's polarity: -I when the
// ink is its clear bits.
void CHECK_F(const SCRATCH& s, const std::string& name, const POLARITY& pol, uint32_t ink, int height,
             const std::vector<std::string>& cells) {
    SCOPED_TRACE(name + ".PCX through -F");
    ASSERT_TRUE(pol.SET == ink || pol.CLEAR == ink);
    std::vector<std::string> args = {"-F", name};
    if (pol.SET != ink) args.insert(args.begin() + 1, "-I");
    RUN_RESULT f = RUN_PICVERT(s.DIR, args);
    ASSERT_EQ(f.STATUS, 0) << f.STDOUT;
    std::vector<std::string> expect = FSC_HEADER(name, height);
    expect.insert(expect.end(), cells.begin(), cells.end());
    bool clean;
    std::vector<std::string> got = CRLF_SPLIT(s.READ_TEXT(MADE_NAME(name + ".FSC")), clean);
    EXPECT_TRUE(clean);
    EXPECT_EQ(FIRST_DIFFERENCE(got, expect), "") << (args.size() == 3 ? "with -I" : "without -I");
}

// ---- images to convert ---------------------------------------------------------

struct SIZE_CASE {
    int W, H;
};

// Widths 1 to 70 and a few larger, heights from 1 up, two of them above the
// 64 rows that -C writes.
std::vector<SIZE_CASE> SIZES() {
    std::vector<SIZE_CASE> sizes;
    for (int w = 1; w <= 70; ++w) sizes.push_back({w, 1 + (w * 5) % 9});
    for (SIZE_CASE c : {SIZE_CASE{100, 13},
                        {127, 5},
                        {128, 4},
                        {129, 6},
                        {255, 3},
                        {257, 7},
                        {640, 4},
                        {1000, 3},
                        {1024, 2},
                        {33, 70},
                        {70, 66}})
        sizes.push_back(c);
    return sizes;
}

struct RNG {
    uint32_t STATE;
    uint32_t NEXT() {
        STATE = STATE * 1664525u + 1013904223u;
        return STATE >> 8;
    }
};

// Blank rows, full rows (long runs, also past 63 bytes) and rows of short
// random runs.
BITS PATTERN(int w, int h, uint32_t seed) {
    BITS b = NEW_BITS(w, h);
    RNG rng{seed * 2654435761u + 1};
    for (int y = 0; y < h; ++y) {
        int kind = static_cast<int>((y + seed) % 6);
        uint8_t v = rng.NEXT() & 1;
        for (int x = 0; x < w; ++x) {
            if (kind == 1) v = 0;
            else if (kind == 4) v = 1;
            else if (rng.NEXT() % 5 == 0) v ^= 1;
            b.SET(x, y, v);
        }
    }
    return b;
}

// A glyph strip: blank rows above, STRIP_ROWS rows of glyphs whose every
// column has ink, split by blank gaps, one blank row below and then a row of
// ink that -F must never reach.  CELLS are the lines of the expected
// character cells: a glyph with the gap that follows it, the last reaching to
// the right edge, each followed by an empty line.
struct STRIP {
    BITS INK;
    int ROWS = 0;
    std::vector<std::string> CELLS;
};

STRIP MAKE_STRIP(int w, int strip_rows, uint32_t seed) {
    RNG rng{seed};
    STRIP s;
    s.ROWS = strip_rows;
    const int top = 2;
    s.INK = NEW_BITS(w, top + strip_rows + 2);
    for (int x = 0; x < w; ++x) s.INK.SET(x, top + strip_rows + 1, 1);
    std::vector<int> starts, ink_cols;
    int x = 1 + static_cast<int>(rng.NEXT() % 3);
    while (x < w) {
        int glyph = std::min(1 + static_cast<int>(rng.NEXT() % 6), w - x);
        starts.push_back(x);
        for (int c = x; c < x + glyph; ++c) {
            ink_cols.push_back(c);
            s.INK.SET(c, top + static_cast<int>(rng.NEXT() % strip_rows), 1);
            for (int r = 0; r < strip_rows; ++r)
                if (rng.NEXT() % 3 == 0) s.INK.SET(c, top + r, 1);
        }
        x += glyph + 1 + static_cast<int>(rng.NEXT() % 3);
    }
    for (int r = 0; r < strip_rows; ++r) s.INK.SET(ink_cols[rng.NEXT() % ink_cols.size()], top + r, 1);
    for (size_t g = 0; g < starts.size(); ++g) {
        int end = g + 1 < starts.size() ? starts[g + 1] : w;
        for (int r = 0; r < strip_rows; ++r) {
            std::string line;
            for (int c = starts[g]; c < end; ++c) line += s.INK.AT(c, top + r) ? '1' : '0';
            s.CELLS.push_back(line);
        }
        s.CELLS.push_back("");
    }
    return s;
}

struct STRIP_CASE {
    int W, ROWS;
};
const std::vector<STRIP_CASE> STRIP_SIZES = {{21, 5}, {37, 9}, {70, 12}, {129, 20}, {300, 63}};

BITS BLACKS_OF(const BITS& ink, bool ink_is_black) {
    BITS b = ink;
    if (!ink_is_black)
        for (auto& v : b.B) v ^= 1;
    return b;
}

bool SAME_COLOURS(const IMAGE& seen, const BITS& blacks) {
    if (seen.W != blacks.W || seen.H != blacks.H) return false;
    for (int y = 0; y < seen.H; ++y)
        for (int x = 0; x < seen.W; ++x)
            if (seen.AT(x, y) != (blacks.AT(x, y) ? BLACK : WHITE)) return false;
    return true;
}

IMAGE PNM_OF(const SCRATCH& s, const std::string& file) {
    IMAGE img;
    std::string why;
    if (!READ_PNM(s.READ(file), img, why)) ADD_FAILURE() << file << ": " << why;
    return img;
}

BYTES FILE_BYTES(const std::string& path) {
    BYTES b;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        ADD_FAILURE() << "missing fixture " << path;
        return b;
    }
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return b;
}

IMAGE PNM_FILE(const std::string& path) {
    IMAGE img;
    std::string why;
    if (!READ_PNM(FILE_BYTES(path), img, why)) ADD_FAILURE() << path << ": " << why;
    return img;
}

// ---- fixtures: producer-made files, committed ----------------------------------

// The readers' showing of the known PCX, committed beside it, gives each
// reader's polarity; the committed K.PCX is the one built here.
TEST(InteropFixtures, KnownPcxAndTheReadersPolarities) {
    EXPECT_EQ(FILE_BYTES(FIXTURES + "K.PCX"), KNOWN_PCX());
    std::string why;
    auto netpbm = POLARITY_FROM(PNM_FILE(FIXTURES + "K_NETPBM.PBM"), KNOWN_BITS(), why);
    ASSERT_TRUE(netpbm) << why;
    auto pil = POLARITY_FROM(PNM_FILE(FIXTURES + "K_PIL.PBM"), KNOWN_BITS(), why);
    ASSERT_TRUE(pil) << why;
    auto magick = POLARITY_FROM(PNM_FILE(FIXTURES + "K_MAGICK.PBM"), KNOWN_BITS(), why);
    ASSERT_TRUE(magick) << why;
    // The readers differ: netpbm and Pillow show a set bit as white,
    // ImageMagick as black.
    EXPECT_EQ(netpbm->SET, WHITE);
    EXPECT_EQ(pil->SET, WHITE);
    EXPECT_EQ(magick->SET, BLACK);
}

// netpbm files carry a colour map that pcxtoppm applies; Pillow's carry none
// and Pillow shows them by its own polarity.
POLARITY FIXTURE_POLARITY(const std::string& name, const BYTES& pcx) {
    POLARITY pol;
    if (name.compare(0, 2, "NB") == 0) {
        PCX_INFO info;
        EXPECT_TRUE(READ_PCX_INFO(pcx, info));
        pol = {info.PAL0, info.PAL1};
    } else {
        std::string why;
        auto p = POLARITY_FROM(PNM_FILE(FIXTURES + "K_PIL.PBM"), KNOWN_BITS(), why);
        EXPECT_TRUE(p) << why;
        if (p) pol = *p;
    }
    return pol;
}

TEST(InteropFixtures, ProducerFilesThroughPAndAAndC) {
    for (const char* name : {"NB20X3", "NB37X9", "NB70X5", "PL20X3", "PL37X9", "PL70X5"}) {
        SCRATCH s;
        BYTES pcx = FILE_BYTES(FIXTURES + name + ".PCX");
        s.WRITE(std::string(name) + ".PCX", pcx);
        PCX_INFO info;
        ASSERT_TRUE(READ_PCX_INFO(pcx, info)) << name;
        BITS want;
        std::string why;
        ASSERT_TRUE(BITS_SEEN(PNM_FILE(FIXTURES + name + ".PBM"), FIXTURE_POLARITY(name, pcx), want, why))
            << name << ": " << why;
        CHECK_P_A_C(s, name, want, info.BPLIN);
    }
}

std::vector<std::string> LF_LINES(const BYTES& b) {
    std::vector<std::string> lines;
    std::string line;
    for (uint8_t c : b) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    return lines;
}

// The hand-drawn strip STRIP.PBM (black ink) and its complement, written by
// both producers; STRIP.FSC holds its character cells.
TEST(InteropFixtures, ProducerStripsThroughF) {
    std::vector<std::string> cells = LF_LINES(FILE_BYTES(FIXTURES + "STRIP.FSC"));
    ASSERT_FALSE(cells.empty());
    IMAGE drawn = PNM_FILE(FIXTURES + "STRIP.PBM");
    for (const char* name : {"NBSTRIPB", "NBSTRIPW", "PLSTRIPB", "PLSTRIPW"}) {
        SCRATCH s;
        BYTES pcx = FILE_BYTES(FIXTURES + name + ".PCX");
        s.WRITE(std::string(name) + ".PCX", pcx);
        bool black_ink = name[7] == 'B';
        IMAGE seen = PNM_FILE(FIXTURES + name + ".PBM");
        ASSERT_EQ(seen.W, drawn.W);
        ASSERT_EQ(seen.H, drawn.H);
        for (size_t i = 0; i < seen.RGB.size(); ++i)
            ASSERT_EQ(seen.RGB[i], black_ink ? drawn.RGB[i] : drawn.RGB[i] ^ WHITE) << name << " is not the strip";
        CHECK_F(s, name, FIXTURE_POLARITY(name, pcx), black_ink ? BLACK : WHITE, 7, cells);
    }
}

// ---- (a) PCX written by the producers ------------------------------------------

TEST(InteropProducers, NetpbmFilesThroughPAndAAndC) {
    const TOOLS& t = FIND_TOOLS();
    REQUIRE_TOOL(t.PPMTOPCX, "netpbm's ppmtopcx");
    REQUIRE_TOOL(t.PCXTOPPM, "netpbm's pcxtoppm");
    SCRATCH s;
    std::vector<SIZE_CASE> sizes = SIZES();
    int short_rows = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        std::string n = "N" + std::to_string(i);
        BITS blacks = PATTERN(sizes[i].W, sizes[i].H, static_cast<uint32_t>(i));
        s.WRITE("I" + std::to_string(i) + ".PBM", MAKE_PBM(blacks));
        ASSERT_EQ(RUN_TOOL(s.DIR, {t.PPMTOPCX, "I" + std::to_string(i) + ".PBM"}, "", n + ".PCX"), 0) << TOOL_ERR(s);
        ASSERT_EQ(RUN_TOOL(s.DIR, {t.PCXTOPPM, n + ".PCX"}, "", n + ".PPM"), 0) << TOOL_ERR(s);
        PCX_INFO info;
        ASSERT_TRUE(READ_PCX_INFO(s.READ(n + ".PCX"), info));
        ASSERT_LE(info.BPLIN, ROW_BYTES(sizes[i].W));  // netpbm writes the smallest row
        short_rows += info.BPLIN < ROW_BYTES(sizes[i].W);
        IMAGE seen = PNM_OF(s, n + ".PPM");
        ASSERT_TRUE(SAME_COLOURS(seen, blacks)) << n << ": netpbm does not read back its own file";
        BITS want;
        std::string why;
        ASSERT_TRUE(BITS_SEEN(seen, POLARITY{info.PAL0, info.PAL1}, want, why)) << n << ": " << why;
        CHECK_P_A_C(s, n, want, info.BPLIN);
    }
    EXPECT_GT(short_rows, 30) << "netpbm no longer writes rows shorter than the picture's";
}

TEST(InteropProducers, PillowFilesThroughPAndAAndC) {
    const TOOLS& t = FIND_TOOLS();
    REQUIRE_TOOL(t.PYTHON, "a python3 that can import PIL");
    SCRATCH s;
    std::vector<SIZE_CASE> sizes = SIZES();
    std::vector<BITS> blacks;
    for (size_t i = 0; i < sizes.size(); ++i) {
        blacks.push_back(PATTERN(sizes[i].W, sizes[i].H, static_cast<uint32_t>(i + 1000)));
        s.WRITE("I" + std::to_string(i) + ".PBM", MAKE_PBM(blacks.back()));
    }
    s.WRITE("K.PCX", KNOWN_PCX());
    ASSERT_EQ(RUN_PIL(s, "make"), 0) << TOOL_ERR(s);
    std::string why;
    auto pol = POLARITY_FROM(PNM_OF(s, "K.PIL"), KNOWN_BITS(), why);
    ASSERT_TRUE(pol) << "Pillow's polarity: " << why;
    for (size_t i = 0; i < sizes.size(); ++i) {
        std::string n = "L" + std::to_string(i);
        PCX_INFO info;
        ASSERT_TRUE(READ_PCX_INFO(s.READ(n + ".PCX"), info));
        EXPECT_EQ(info.BPLIN % 2, 0) << n << ": Pillow pads its rows to even";
        IMAGE seen = PNM_OF(s, n + ".PIL");
        ASSERT_TRUE(SAME_COLOURS(seen, blacks[i])) << n << ": Pillow does not read back its own file";
        BITS want;
        ASSERT_TRUE(BITS_SEEN(seen, *pol, want, why)) << n << ": " << why;
        CHECK_P_A_C(s, n, want, info.BPLIN);
    }
}

// Strips with black ink and with white ink, from both producers.
TEST(InteropProducers, NetpbmStripsThroughF) {
    const TOOLS& t = FIND_TOOLS();
    REQUIRE_TOOL(t.PPMTOPCX, "netpbm's ppmtopcx");
    REQUIRE_TOOL(t.PCXTOPPM, "netpbm's pcxtoppm");
    SCRATCH s;
    for (size_t i = 0; i < STRIP_SIZES.size(); ++i)
        for (bool black_ink : {true, false}) {
            STRIP strip = MAKE_STRIP(STRIP_SIZES[i].W, STRIP_SIZES[i].ROWS, static_cast<uint32_t>(i + 7));
            std::string n = std::string(black_ink ? "B" : "W") + std::to_string(i);
            s.WRITE(n + ".PBM", MAKE_PBM(BLACKS_OF(strip.INK, black_ink)));
            ASSERT_EQ(RUN_TOOL(s.DIR, {t.PPMTOPCX, n + ".PBM"}, "", n + ".PCX"), 0) << TOOL_ERR(s);
            ASSERT_EQ(RUN_TOOL(s.DIR, {t.PCXTOPPM, n + ".PCX"}, "", n + ".PPM"), 0) << TOOL_ERR(s);
            ASSERT_TRUE(SAME_COLOURS(PNM_OF(s, n + ".PPM"), BLACKS_OF(strip.INK, black_ink))) << n;
            PCX_INFO info;
            ASSERT_TRUE(READ_PCX_INFO(s.READ(n + ".PCX"), info));
            CHECK_F(s, n, POLARITY{info.PAL0, info.PAL1}, black_ink ? BLACK : WHITE, strip.ROWS, strip.CELLS);
        }
}

TEST(InteropProducers, PillowStripsThroughF) {
    const TOOLS& t = FIND_TOOLS();
    REQUIRE_TOOL(t.PYTHON, "a python3 that can import PIL");
    SCRATCH s;
    std::vector<STRIP> strips;
    for (size_t i = 0; i < STRIP_SIZES.size(); ++i) {
        strips.push_back(MAKE_STRIP(STRIP_SIZES[i].W, STRIP_SIZES[i].ROWS, static_cast<uint32_t>(i + 70)));
        s.WRITE("I" + std::to_string(2 * i) + ".PBM", MAKE_PBM(BLACKS_OF(strips.back().INK, true)));
        s.WRITE("I" + std::to_string(2 * i + 1) + ".PBM", MAKE_PBM(BLACKS_OF(strips.back().INK, false)));
    }
    s.WRITE("K.PCX", KNOWN_PCX());
    ASSERT_EQ(RUN_PIL(s, "make"), 0) << TOOL_ERR(s);
    std::string why;
    auto pol = POLARITY_FROM(PNM_OF(s, "K.PIL"), KNOWN_BITS(), why);
    ASSERT_TRUE(pol) << "Pillow's polarity: " << why;
    for (size_t k = 0; k < 2 * strips.size(); ++k) {
        const STRIP& strip = strips[k / 2];
        bool black_ink = k % 2 == 0;
        std::string n = "L" + std::to_string(k);
        ASSERT_TRUE(SAME_COLOURS(PNM_OF(s, n + ".PIL"), BLACKS_OF(strip.INK, black_ink))) << n;
        CHECK_F(s, n, *pol, black_ink ? BLACK : WHITE, strip.ROWS, strip.CELLS);
    }
}

// ---- (b) PCX written by -W, read by the tools -------------------------------------

// Pictures of every size, each converted by -W (w*.pcx) and by -W -I
// (v*.pcx), and the known PCX beside them.  Bits beyond the width are
// random: the readers must not show them.
struct WRITTEN {
    std::vector<PICTURE> PICS;
};

WRITTEN WRITE_WITH_W(const SCRATCH& s) {
    WRITTEN w;
    std::vector<SIZE_CASE> sizes = SIZES();
    for (size_t i = 0; i < sizes.size(); ++i) {
        PICTURE pic;
        pic.W = sizes[i].W;
        pic.H = sizes[i].H;
        pic.BW = ROW_BYTES(pic.W);
        pic.DATA.assign(static_cast<size_t>(pic.H) * pic.BW, 0);
        BITS bits = PATTERN(pic.W, pic.H, static_cast<uint32_t>(i + 2000));
        RNG rng{static_cast<uint32_t>(i)};
        for (int y = 0; y < pic.H; ++y)
            for (int x = 0; x < pic.BW * 8; ++x)
                if (x < pic.W ? bits.AT(x, y) != 0 : (rng.NEXT() & 1) != 0)
                    pic.DATA[static_cast<size_t>(y) * pic.BW + x / 8] |= static_cast<uint8_t>(1 << (x % 8));
        BYTES file = PIC_FILE(pic.W, pic.H, pic.DATA);
        s.WRITE("W" + std::to_string(i) + ".PIC", file);
        s.WRITE("V" + std::to_string(i) + ".PIC", file);
        RUN_RESULT plain = RUN_PICVERT(s.DIR, {"-W", "W" + std::to_string(i)});
        EXPECT_EQ(plain.STATUS, 0) << "-W: " << plain.STDOUT;
        RUN_RESULT inverted = RUN_PICVERT(s.DIR, {"-W", "-I", "V" + std::to_string(i)});
        EXPECT_EQ(inverted.STATUS, 0) << "-W -I: " << inverted.STDOUT;
        w.PICS.push_back(pic);
    }
    s.WRITE("K.PCX", KNOWN_PCX());
    return w;
}

// NAME without its four-character extension.
std::string STEM(const std::string& name) { return name.substr(0, name.size() - 4); }

// The reader's showing SEEN_OF(file) of every written PCX against the
// picture under the reader's own polarity, complemented for -W -I (for
// every INVERTED_STEP-th size: a slow reader reads fewer).
template <typename SEEN_OF>
void CHECK_READER(const WRITTEN& w, const std::string& reader, SEEN_OF seen_of, size_t inverted_step = 1) {
    std::string why;
    auto pol = POLARITY_FROM(seen_of("K.PCX"), KNOWN_BITS(), why);
    ASSERT_TRUE(pol) << reader << " on the known PCX: " << why;
    for (size_t i = 0; i < w.PICS.size(); ++i)
        for (bool inverted : {false, true}) {
            if (inverted && i % inverted_step != 0) continue;
            const PICTURE& pic = w.PICS[i];
            std::string n = MADE_NAME((inverted ? "V" : "W") + std::to_string(i) + ".PCX");
            SCOPED_TRACE(reader + " reading " + n + ", " + std::to_string(pic.W) + " x " + std::to_string(pic.H));
            IMAGE seen = seen_of(n);
            ASSERT_EQ(seen.W, pic.W);
            ASSERT_EQ(seen.H, pic.H);
            bool same = true;
            for (int y = 0; y < pic.H && same; ++y)
                for (int x = 0; x < pic.W && same; ++x) {
                    int bit = pic.BIT(x, y) ^ (inverted ? 1 : 0);
                    if (seen.AT(x, y) != (bit ? pol->SET : pol->CLEAR)) {
                        ADD_FAILURE() << "pixel (" << x << "," << y << ") differs";
                        same = false;
                    }
                }
        }
}

TEST(InteropReaders, NetpbmReadsW) {
    const TOOLS& t = FIND_TOOLS();
    REQUIRE_TOOL(t.PCXTOPPM, "netpbm's pcxtoppm");
    SCRATCH s;
    WRITTEN w = WRITE_WITH_W(s);
    CHECK_READER(w, "pcxtoppm", [&](const std::string& pcx) {
        EXPECT_EQ(RUN_TOOL(s.DIR, {t.PCXTOPPM, pcx}, "", STEM(pcx) + ".PPM"), 0) << TOOL_ERR(s);
        return PNM_OF(s, STEM(pcx) + ".PPM");
    });
}

TEST(InteropReaders, PillowReadsW) {
    const TOOLS& t = FIND_TOOLS();
    REQUIRE_TOOL(t.PYTHON, "a python3 that can import PIL");
    SCRATCH s;
    WRITTEN w = WRITE_WITH_W(s);
    ASSERT_EQ(RUN_PIL(s, "read"), 0) << TOOL_ERR(s);
    CHECK_READER(w, "Pillow", [&](const std::string& pcx) { return PNM_OF(s, STEM(pcx) + ".PIL"); });
}

TEST(InteropReaders, ImageMagickReadsW) {
    const TOOLS& t = FIND_TOOLS();
    REQUIRE_TOOL(t.MAGICK, "ImageMagick");
    SCRATCH s;
    WRITTEN w = WRITE_WITH_W(s);
    // Each run of ImageMagick takes a good part of a second here.
    CHECK_READER(
        w, "ImageMagick",
        [&](const std::string& pcx) {
            EXPECT_EQ(RUN_TOOL(s.DIR, {t.MAGICK, pcx, "pbm:" + STEM(pcx) + "_IM.PBM"}), 0) << TOOL_ERR(s);
            return PNM_OF(s, STEM(pcx) + "_IM.PBM");
        },
        4);
}

}  // namespace
