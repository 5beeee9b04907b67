// The long options: descriptions of every kind of file (damaged ones too),
// drawings checked pixel for pixel, the split plan, and the built program
// run end to end, --split followed by -L giving back the linked file.
#include "picture/inspect.h"
#include "tests/testkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef PICVERT_BIN
#define PICVERT_BIN "build/picvert"
#endif

namespace {

namespace fs = std::filesystem;

// ---- builders -------------------------------------------------------------------

void put16(BYTES& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(BYTES& b, uint32_t v) {
    put16(b, static_cast<uint16_t>(v));
    put16(b, static_cast<uint16_t>(v >> 16));
}

BYTES cat(BYTES a, const BYTES& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The first N bytes of B.
BYTES first(BYTES b, size_t n) {
    b.resize(n);
    return b;
}

// CRC-16/XMODEM bit by bit.
uint16_t crc_of(const BYTES& data) {
    uint16_t crc = 0;
    for (uint8_t byte : data) {
        crc = static_cast<uint16_t>(crc ^ (byte << 8));
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

std::string hex4(uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v);
    return text;
}

uint16_t bytewid(int w) { return static_cast<uint16_t>(w <= 0 ? 0 : 2 * ((w + 15) / 16)); }

// One bitmap as a picture file holds it; the checksum is that of DATA
// unless one is given.
struct PIC {
    int16_t W;
    int16_t H;
    BYTES DATA;
    int32_t CHECKSUM = -1;
};

uint16_t checksum_of(const PIC& p) {
    return p.CHECKSUM >= 0 ? static_cast<uint16_t>(p.CHECKSUM) : crc_of(p.DATA);
}

void put_descriptor(BYTES& b, const PIC& p, uint32_t offset, int32_t byte_size = -1) {
    put16(b, checksum_of(p));
    put16(b, static_cast<uint16_t>(p.W));
    put16(b, static_cast<uint16_t>(p.H));
    put16(b, static_cast<uint16_t>(byte_size >= 0 ? byte_size : static_cast<int32_t>(p.DATA.size())));
    put32(b, offset);
}

BYTES signature(const char* versions = "00") { return {'P', 'I', 'C', 0xDC, uint8_t(versions[0]), uint8_t(versions[1])}; }

BYTES single(const PIC& p, const char* versions = "00") {
    BYTES b = signature(versions);
    put16(b, 1);
    put_descriptor(b, p, 0);
    return cat(b, p.DATA);
}

// A linked file laid out as the linker lays it out.
BYTES linked(const std::vector<PIC>& pics) {
    BYTES b = signature();
    put16(b, static_cast<uint16_t>(pics.size()));
    uint32_t before = 0;
    for (size_t k = 0; k < pics.size(); ++k) {
        put_descriptor(b, pics[k], static_cast<uint32_t>(12 * (pics.size() - 1 - k)) + before);
        before += static_cast<uint32_t>(pics[k].DATA.size());
    }
    for (const PIC& p : pics) b = cat(b, p.DATA);
    return b;
}

// Rows of '#' (ink) and '.'.
using GRID = std::vector<std::string>;

GRID random_grid(int w, int h, unsigned seed) {
    std::mt19937 gen(seed);
    GRID g(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '.'));
    for (auto& row : g)
        for (auto& c : row) c = gen() % 3 == 0 ? '#' : '.';
    return g;
}

// Plain picture rows, the leftmost pixel in bit 0; the bits past the width
// set, so that nothing past it may be drawn.
BYTES picture_rows(const GRID& g, int w) {
    BYTES data;
    for (const auto& row : g) {
        BYTES r(bytewid(w), 0);
        for (int x = 0; x < static_cast<int>(r.size()) * 8; ++x)
            if (x >= w || row[static_cast<size_t>(x)] == '#') r[static_cast<size_t>(x / 8)] |= uint8_t(1u << (x % 8));
        data = cat(data, r);
    }
    return data;
}

// Compressed storage: non-zero words as they are, a run of zero words as 0
// and its length, each row by itself.
BYTES compress(const BYTES& plain, uint16_t row_bytes) {
    BYTES out;
    for (size_t row = 0; row_bytes != 0 && row < plain.size() / row_bytes; ++row) {
        size_t words = row_bytes / 2;
        for (size_t i = 0; i < words;) {
            uint16_t word = static_cast<uint16_t>(plain[row * row_bytes + 2 * i] | (plain[row * row_bytes + 2 * i + 1] << 8));
            if (word != 0) {
                put16(out, word);
                ++i;
                continue;
            }
            uint16_t run = 0;
            while (i < words && plain[row * row_bytes + 2 * i] == 0 && plain[row * row_bytes + 2 * i + 1] == 0) {
                ++run;
                ++i;
            }
            put16(out, 0);
            put16(out, run);
        }
    }
    return out;
}

struct PCX_FIELDS {
    uint8_t ENCOD = 1;
    uint8_t BITPX = 1;
    uint8_t NPLANES = 1;
    int16_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    uint16_t BPLIN = 0;
};

PCX_FIELDS pcx_size(int w, int h, int bplin) {
    PCX_FIELDS f;
    f.X1 = static_cast<int16_t>(w - 1);
    f.Y1 = static_cast<int16_t>(h - 1);
    f.BPLIN = static_cast<uint16_t>(bplin);
    return f;
}

BYTES pcx_header(const PCX_FIELDS& f) {
    BYTES h(128, 0);
    auto at16 = [&](size_t at, uint16_t v) {
        h[at] = static_cast<uint8_t>(v);
        h[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    h[0] = 10;
    h[1] = 5;
    h[2] = f.ENCOD;
    h[3] = f.BITPX;
    at16(4, static_cast<uint16_t>(f.X0));
    at16(6, static_cast<uint16_t>(f.Y0));
    at16(8, static_cast<uint16_t>(f.X1));
    at16(10, static_cast<uint16_t>(f.Y1));
    h[65] = f.NPLANES;
    at16(66, f.BPLIN);
    return h;
}

// PCX rows of BPLIN bytes, the leftmost pixel in bit 7, the bits past the
// width set, each row run-length coded by itself.
BYTES pcx_rows(const GRID& g, int w, int bplin) {
    BYTES codes;
    for (const auto& row : g) {
        BYTES r(static_cast<size_t>(bplin), 0);
        for (int x = 0; x < bplin * 8; ++x)
            if (x >= w || row[static_cast<size_t>(x)] == '#') r[static_cast<size_t>(x / 8)] |= uint8_t(0x80u >> (x % 8));
        for (size_t i = 0; i < r.size();) {
            size_t n = 1;
            while (i + n < r.size() && r[i + n] == r[i] && n < 63) ++n;
            if (n > 1 || r[i] >= 0xC0) codes.push_back(static_cast<uint8_t>(0xC0 | n));
            codes.push_back(r[i]);
            i += n;
        }
    }
    return codes;
}

// The drawing of a grid, made from the grid alone.
std::vector<std::string> drawing(const GRID& g, bool invert, bool ascii) {
    std::vector<std::string> lines;
    auto ink = [&](size_t y, size_t x) { return (g[y][x] == '#') != invert; };
    for (size_t y = 0; y < g.size(); y += ascii ? 1 : 2) {
        std::string line;
        for (size_t x = 0; x < g[y].size(); ++x) {
            if (ascii) {
                line += ink(y, x) ? "#" : ".";
                continue;
            }
            bool top = ink(y, x);
            bool bottom = y + 1 < g.size() && ink(y + 1, x);
            line += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
        }
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> lines_of(const inspect::REPORT& report) {
    std::vector<std::string> lines;
    for (const auto& e : report.ENTRIES) lines.push_back(e.LINE);
    return lines;
}

struct DRAWN {
    std::vector<std::string> LINES;
    int32_t ROWS;
};

// Draws the only drawn bitmap of FILE (or the K-th one).
DRAWN draw_file(const std::string& name, const BYTES& file, inspect::STYLE style, size_t k = 0) {
    inspect::REPORT report = inspect::describe(name, file);
    std::vector<const inspect::ENTRY*> drawn;
    for (const auto& e : report.ENTRIES)
        if (e.DRAWN) drawn.push_back(&e);
    if (k >= drawn.size()) {
        ADD_FAILURE() << name << " has no drawn bitmap " << k;
        return {};
    }
    DRAWN d{{}, 0};
    d.ROWS = inspect::draw(drawn[k]->IMAGE, file, style, [&](const std::string& line) { d.LINES.push_back(line); });
    return d;
}

const inspect::STYLE STYLES[] = {{false, false}, {true, false}, {false, true}, {true, true}};

std::string style_name(inspect::STYLE s) {
    return std::string(s.INVERT ? "inverted " : "") + (s.ASCII ? "ascii" : "blocks");
}

// ---- the built program ------------------------------------------------------------

struct RUN {
    int STATUS;
    std::string OUT;
    std::string ERR;
};

// Runs the program in DIR with standard error kept apart.
RUN run(const std::string& dir, const std::vector<std::string>& args) {
    char err_name[] = "/tmp/picvert-err-XXXXXX";
    int err_fd = ::mkstemp(err_name);
    RUN_RESULT r = RUN_IN_CHILD([&] {
        ::dup2(err_fd, 2);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        std::vector<std::string> copies(args);
        std::string program = PICVERT_BIN;
        std::vector<char*> argv{program.data()};
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    });
    ::close(err_fd);
    std::ifstream in(err_name, std::ios::binary);
    std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(err_name);
    return {r.STATUS, r.STDOUT, err};
}

std::string lf_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
}

// The entry of DIR named NAME in any case (the linker's outputs may be
// written in either), or "".
std::string find_blind(const std::string& dir, const std::string& name) {
    auto fold = [](std::string s) {
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    for (const auto& entry : fs::directory_iterator(dir))
        if (fold(entry.path().filename().string()) == fold(name)) return entry.path().filename().string();
    return "";
}

}  // namespace

// ---- descriptions -----------------------------------------------------------------

struct DESCRIBED {
    const char* WHAT;
    std::string NAME;
    BYTES FILE;
    std::vector<std::string> LINES;
    bool DAMAGED;
};

TEST(InspectDescribe, EveryKindOfFileDamagedOrNot) {
    const BYTES two_rows = {0x01, 0x80, 0xFF, 0x00};    // 16 x 2
    const BYTES zero_rows(8, 0);                          // 32 x 2, all paper
    const BYTES zero_pix = compress(zero_rows, 4);        // 00 00 02 00 twice
    ASSERT_EQ(HEX(zero_pix), "00 00 02 00 00 00 02 00");
    const uint16_t crc_two = crc_of(two_rows);

    // A linked file whose data lies in the reverse order of its descriptors:
    // each OFFSET counts from the end of its own descriptor.
    BYTES reversed = signature();
    put16(reversed, 2);
    put_descriptor(reversed, {16, 1, {0xAA, 0x55}}, 12 + 4);   // behind the second bitmap's data
    put_descriptor(reversed, {32, 1, {1, 2, 3, 4}}, 0);
    reversed = cat(reversed, {1, 2, 3, 4, 0xAA, 0x55});

    BYTES past_end = linked({{16, 1, {1, 2}}, {16, 1, {3, 4}}});
    past_end[8 + 12 + 8] = 0x40;   // the second OFFSET far behind the end

    const std::vector<DESCRIBED> cases = {
        {"plain picture", "a.pic", single({16, 2, two_rows}), {"a.pic: picture, 16 x 2, plain storage, 4 bytes, checksum ok"}, false},
        {".PIX in capitals: compressed storage", "dir.x/B.PIX", single({32, 2, zero_pix}),
         {"dir.x/B.PIX: picture, 32 x 2, compressed storage, 8 bytes, checksum ok"}, false},
        {"other version bytes", "v.pic", single({16, 2, two_rows}, "12"),
         {"v.pic: picture, 16 x 2, plain storage, 4 bytes, checksum ok"}, false},
        {"empty picture", "e.pic", single({0, 0, {}}), {"e.pic: picture, 0 x 0, plain storage, 0 bytes, checksum ok"}, false},
        {"bad checksum: four capital digits", "c.pic", single({16, 2, two_rows, 0x00AB}),
         {"c.pic: picture, 16 x 2, plain storage, 4 bytes, checksum bad (stored 00ABh, data " + hex4(crc_two) + "h)"}, true},
        {"data ends early", "d.pic", first(single({16, 2, two_rows}), 21),
         {"d.pic: picture, 16 x 2, plain storage, 4 bytes, data ends early (4 bytes announced, 1 present)"}, true},
        {"signature and part of COUNT", "h.pic", {'P', 'I', 'C', 0xDC, '0', '0', 1},
         {"h.pic: picture file, header ends early (7 of 8 bytes)"}, true},
        {"descriptor cut", "h.pic", first(single({16, 2, two_rows}), 15),
         {"h.pic: picture, header ends early (15 of 20 bytes)"}, true},
        {"negative width", "n.pic", single({-16, 2, two_rows}),
         {"n.pic: picture, -16 x 2, plain storage, 4 bytes, checksum ok, negative size"}, true},
        {"byte count not the plain size", "s.pic", single({16, 2, {1, 2, 3, 4, 5, 6}}),
         {"s.pic: picture, 16 x 2, plain storage, 6 bytes, checksum ok, plain storage needs 4 bytes"}, true},
        {"compressed with bytes left over", "l.pix", single({32, 2, cat(zero_pix, {0, 0})}),
         {"l.pix: picture, 32 x 2, compressed storage, 10 bytes, checksum ok, compressed data invalid"}, true},
        {"compressed run of no words", "z.pix", single({32, 1, {0, 0, 0, 0}}),
         {"z.pix: picture, 32 x 1, compressed storage, 4 bytes, checksum ok, compressed data invalid"}, true},
        {"two bitmaps, one compressed", "two.pic", linked({{16, 2, two_rows}, {32, 2, zero_pix}}),
         {"two.pic: picture file, 2 bitmaps", "two.pic[0]: 16 x 2, 4 bytes, checksum ok",
          "two.pic[1]: 32 x 2, 8 bytes, checksum ok"}, false},
        {"data in reverse order", "r.pic", reversed,
         {"r.pic: picture file, 2 bitmaps", "r.pic[0]: 16 x 1, 2 bytes, checksum ok",
          "r.pic[1]: 32 x 1, 4 bytes, checksum ok"}, false},
        {"no bitmaps, as -L makes of an empty list", "none.pic", linked({}), {"none.pic: picture file, 0 bitmaps"}, false},
        {"descriptors past the end", "cut.pic", first(past_end, 30),
         {"cut.pic: picture file, 2 bitmaps, header ends early (30 of 32 bytes)"}, true},
        {"data past the end", "far.pic", past_end,
         {"far.pic: picture file, 2 bitmaps", "far.pic[0]: 16 x 1, 2 bytes, checksum ok",
          "far.pic[1]: 16 x 1, 2 bytes, data ends early (2 bytes announced, 0 present)"}, true},
        {"linked bitmap of neither storage", "odd.pic", linked({{16, 1, {1, 2, 3}}, {16, 1, {1, 0}}}),
         {"odd.pic: picture file, 2 bitmaps", "odd.pic[0]: 16 x 1, 3 bytes, checksum ok, neither plain nor compressed data",
          "odd.pic[1]: 16 x 1, 2 bytes, checksum ok"}, true},
        {"PCX read", "p.pcx", cat(pcx_header(pcx_size(16, 2, 2)), {0xC2, 0, 0xC2, 0}),
         {"p.pcx: PCX, 16 x 2, 1 bit per pixel, 1 plane, 2 bytes per row, read by picvert"}, false},
        {"PCX corners away from 0: 1 x 1", "q.pcx",
         [] {
             PCX_FIELDS f;
             f.X0 = f.X1 = 10;
             f.Y0 = f.Y1 = 20;
             f.BPLIN = 1;
             return cat(pcx_header(f), {0x80});
         }(),
         {"q.pcx: PCX, 1 x 1, 1 bit per pixel, 1 plane, 1 byte per row, read by picvert"}, false},
        {"PCX width wraps in 16 bits", "w.pcx",
         [] {
             PCX_FIELDS f;
             f.X0 = -32768;
             f.X1 = 32767;
             f.BPLIN = 2;
             return pcx_header(f);
         }(),
         {"w.pcx: PCX, 0 x 1, 1 bit per pixel, 1 plane, 2 bytes per row, read by picvert, data ends early (0 of 1 row)"},
         true},
        {"PCX of four planes", "c4.pcx",
         [] {
             PCX_FIELDS f = pcx_size(8, 8, 1);
             f.NPLANES = 4;
             return pcx_header(f);
         }(),
         {"c4.pcx: PCX, 8 x 8, 1 bit per pixel, 4 planes, 1 byte per row, not read by picvert (one bit per pixel in one plane only)"},
         false},
        {"PCX of eight bits", "c8.pcx",
         [] {
             PCX_FIELDS f = pcx_size(8, 8, 8);
             f.BITPX = 8;
             return pcx_header(f);
         }(),
         {"c8.pcx: PCX, 8 x 8, 8 bits per pixel, 1 plane, 8 bytes per row, not read by picvert (one bit per pixel in one plane only)"},
         false},
        {"PCX not run-length encoded, the encoding told first", "raw.pcx",
         [] {
             PCX_FIELDS f = pcx_size(8, 8, 8);
             f.ENCOD = 0;
             f.BITPX = 8;
             return pcx_header(f);
         }(),
         {"raw.pcx: PCX, 8 x 8, 8 bits per pixel, 1 plane, 8 bytes per row, not read by picvert (not run-length encoded)"},
         false},
        {"PCX of negative width", "neg.pcx",
         [] {
             PCX_FIELDS f = pcx_size(1, 1, 2);
             f.X0 = 5;
             f.X1 = 3;
             return pcx_header(f);
         }(),
         {"neg.pcx: PCX, -1 x 1, 1 bit per pixel, 1 plane, 2 bytes per row, not read by picvert (negative size)"}, true},
        {"PCX header cut", "cut.pcx", first(pcx_header(pcx_size(8, 8, 1)), 100),
         {"cut.pcx: PCX, header ends early (100 of 128 bytes)"}, true},
        {"PCX rows end early, a count byte last", "short.pcx", cat(pcx_header(pcx_size(16, 3, 2)), {0xC2, 0xFF, 0xC2}),
         {"short.pcx: PCX, 16 x 3, 1 bit per pixel, 1 plane, 2 bytes per row, read by picvert, data ends early (1 of 3 rows)"},
         true},
        {"empty file", "empty", {}, {"empty: neither a picture file nor a PCX image"}, true},
        {"another image", "x.gif", {'G', 'I', 'F', '8', '9', 'a'}, {"x.gif: neither a picture file nor a PCX image"}, true},
        {"fourth signature byte wrong", "pic.txt", {'P', 'I', 'C', 0xDD, '0', '0', 1, 0},
         {"pic.txt: neither a picture file nor a PCX image"}, true},
    };
    for (const DESCRIBED& c : cases) {
        inspect::REPORT report = inspect::describe(c.NAME, c.FILE);
        EXPECT_EQ(lines_of(report), c.LINES) << c.WHAT;
        EXPECT_EQ(report.DAMAGED, c.DAMAGED) << c.WHAT;
    }
}

TEST(InspectDescribe, OnlyReadablePicturesAndPcxAreDrawn) {
    const BYTES rows = {1, 0, 2, 0};
    PCX_FIELDS colour = pcx_size(8, 1, 1);
    colour.NPLANES = 3;
    struct CASE {
        std::string NAME;
        BYTES FILE;
        std::vector<bool> DRAWN;
    };
    const CASE cases[] = {
        {"a.pic", single({16, 2, rows}), {true}},
        {"n.pic", single({16, -2, rows}), {false}},
        {"two.pic", linked({{16, 2, rows}, {16, 1, {1, 0}}}), {false, true, true}},
        {"p.pcx", cat(pcx_header(pcx_size(8, 1, 1)), {0x01}), {true}},
        {"c.pcx", pcx_header(colour), {false}},
        {"x", {1, 2, 3}, {false}},
    };
    for (const CASE& c : cases) {
        std::vector<bool> drawn;
        for (const auto& e : inspect::describe(c.NAME, c.FILE).ENTRIES) drawn.push_back(e.DRAWN);
        EXPECT_EQ(drawn, c.DRAWN) << c.NAME;
    }
}

// ---- drawings ---------------------------------------------------------------------

// A picture and the PCX made of the same pixels look alike, in every style;
// neither shows the bits past its width.
TEST(InspectDraw, PictureAndPcxOfTheSamePixelsLookAlike) {
    for (int height : {5, 6, 1}) {
        const int width = 19;
        GRID g = random_grid(width, height, 7u + static_cast<unsigned>(height));
        BYTES plain = picture_rows(g, width);
        const std::pair<std::string, BYTES> files[] = {
            {"plain.pic", single({width, static_cast<int16_t>(height), plain})},
            {"packed.pix", single({width, static_cast<int16_t>(height), compress(plain, bytewid(width))})},
            {"pcx.pcx", cat(pcx_header(pcx_size(width, height, 4)), pcx_rows(g, width, 4))},
        };
        for (const auto& [name, file] : files) {
            for (inspect::STYLE style : STYLES) {
                DRAWN d = draw_file(name, file, style);
                EXPECT_EQ(d.LINES, drawing(g, style.INVERT, style.ASCII)) << name << " " << style_name(style);
                EXPECT_EQ(d.ROWS, height) << name;
            }
        }
    }
}

TEST(InspectDraw, EachBitmapOfALinkedFile) {
    GRID a = random_grid(16, 3, 1);
    GRID b = random_grid(40, 4, 2);
    BYTES b_rows = picture_rows(b, 40);
    b_rows[0] = b_rows[1] = 0;   // zero words, so the compressed form differs from the plain one
    b[0].replace(0, 16, std::string(16, '.'));
    BYTES file = linked({{16, 3, picture_rows(a, 16)}, {40, 4, compress(b_rows, bytewid(40))}});
    EXPECT_EQ(draw_file("l.pic", file, {false, true}, 0).LINES, drawing(a, false, true));
    EXPECT_EQ(draw_file("l.pic", file, {false, true}, 1).LINES, drawing(b, false, true));
}

TEST(InspectDraw, PcxRowsAsTheProgramReadsThem) {
    struct CASE {
        const char* WHAT;
        int W;
        int H;
        int BPLIN;
        BYTES CODES;
        GRID ROWS;   // in ASCII
    };
    const CASE cases[] = {
        // The run that completes row 0 is taken whole; its third byte is
        // dropped, not carried into row 1.
        {"a run past the row's end", 16, 2, 2, {0xC3, 0xFF, 0x0F, 0xC1, 0xF0}, {"################", "....########...."}},
        {"a run of no bytes produces nothing", 16, 1, 2, {0xC0, 0xAA, 0x81, 0xC1, 0xC3}, {"#......###....##"}},
        // The bits of a row end with its BPLIN bytes: the rest is paper.
        {"a row shorter than the width", 16, 2, 1, {0xC1, 0xFF, 0x81}, {"########........", "#......#........"}},
        {"rows of no bytes", 4, 3, 0, {}, {"....", "....", "...."}},
    };
    for (const CASE& c : cases) {
        BYTES file = cat(pcx_header(pcx_size(c.W, c.H, c.BPLIN)), c.CODES);
        EXPECT_EQ(draw_file("p.pcx", file, {false, true}).LINES, c.ROWS) << c.WHAT;
        EXPECT_EQ(draw_file("p.pcx", file, {false, false}).LINES, drawing(c.ROWS, false, false)) << c.WHAT;
    }
    // Inverted, a pixel the row holds no bit for is ink.
    BYTES file = cat(pcx_header(pcx_size(16, 1, 1)), {0xC1, 0xF0});
    EXPECT_EQ(draw_file("p.pcx", file, {true, true}).LINES, GRID{"....############"});
}

// A damaged bitmap shows the rows it holds whole; an odd last one pairs with
// no ink, inverted or not.
TEST(InspectDraw, DamagedBitmapsShowTheirCompleteRows) {
    GRID g = random_grid(16, 5, 3);
    BYTES plain = picture_rows(g, 16);
    GRID three(g.begin(), g.begin() + 3);

    BYTES cut = single({16, 5, plain});
    cut.resize(cut.size() - 3);   // rows 3 and 4 incomplete
    BYTES pcx = cat(pcx_header(pcx_size(16, 5, 2)), pcx_rows(three, 16, 2));
    // Row 2 of the compressed data holds a run past its end.
    BYTES bad = compress(BYTES(plain.begin(), plain.begin() + 4), 2);
    bad = cat(bad, {0, 0, 9, 0});
    GRID two(g.begin(), g.begin() + 2);

    struct CASE {
        std::string NAME;
        BYTES FILE;
        GRID SHOWN;
    };
    const CASE cases[] = {
        {"cut.pic", cut, three},
        {"cut.pcx", pcx, three},
        {"bad.pix", single({16, 5, bad}), two},
    };
    for (const CASE& c : cases) {
        EXPECT_TRUE(inspect::describe(c.NAME, c.FILE).DAMAGED) << c.NAME;
        for (inspect::STYLE style : STYLES) {
            DRAWN d = draw_file(c.NAME, c.FILE, style);
            EXPECT_EQ(d.LINES, drawing(c.SHOWN, style.INVERT, style.ASCII)) << c.NAME << " " << style_name(style);
            EXPECT_EQ(d.ROWS, static_cast<int32_t>(c.SHOWN.size())) << c.NAME;
        }
    }
    // Inverted, a partnerless last row of paper is a line of upper halves.
    EXPECT_EQ(draw_file("p.pic", single({4, 1, {0, 0}}), {true, false}).LINES,
              std::vector<std::string>{"\u2580\u2580\u2580\u2580"});
}

TEST(InspectDraw, ZeroWidthGivesEmptyLines) {
    BYTES file = single({0, 3, {}});
    EXPECT_EQ(draw_file("z.pic", file, {false, false}).LINES, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(draw_file("z.pic", file, {false, true}).LINES, (std::vector<std::string>{"", "", ""}));
}

// ---- the split plan -------------------------------------------------------------

namespace {

std::string crlf(const std::vector<std::string>& lines) { return CRLF_LINES(lines); }

BYTES text_bytes(const std::string& text) { return BYTES(text.begin(), text.end()); }

// A header as the linker writes it, "%3d" done by hand.
std::string header_text(const std::string& head, const std::vector<std::string>& names, const std::vector<PIC>& pics) {
    auto field = [](long v) {
        char text[32];
        std::snprintf(text, sizeof text, "%3ld", v);
        return std::string(text);
    };
    std::vector<std::string> lines = {"/* $CONVERT$ */"};
    for (size_t k = 0; k < names.size(); ++k) {
        lines.push_back("#define " + head + "_" + names[k] + " " + field(static_cast<long>(k)));
        lines.push_back("#define " + head + "_" + names[k] + "_WIDTH " + field(pics[k].W));
        lines.push_back("#define " + head + "_" + names[k] + "_HEIGHT " + field(pics[k].H));
    }
    lines.push_back("/* $END_CONVERT$ */");
    return crlf(lines);
}

std::vector<std::string> names_of(const inspect::SPLIT_PLAN& plan) {
    std::vector<std::string> names;
    for (const auto& f : plan.FILES) names.push_back(f.NAME);
    return names;
}

const std::vector<PIC> THREE = {{16, 2, {1, 2, 3, 4}}, {48, 2, {0, 0, 3, 0, 0, 0, 3, 0}}, {-3, 1, {9}}};

}  // namespace

TEST(InspectSplit, PiecesTakeTheHeadersNamesAndKeepTheirBytes) {
    BYTES file = linked(THREE);
    file[4] = '1';   // version bytes go to every piece as they are
    file[5] = '2';
    BYTES header = text_bytes(header_text("ICONS", {"ARROW", "CROSS", "B-2"}, THREE));
    inspect::SPLIT_PLAN plan = inspect::plan_split("Icons.PIC", file, &header);
    ASSERT_EQ(plan.REFUSAL, "");
    EXPECT_TRUE(plan.NAMES_FROM_HEADER);
    // A byte count other than the plain size is compressed storage.
    EXPECT_EQ(names_of(plan), (std::vector<std::string>{"arrow.pic", "cross.pix", "b-2.pix", "icons.plk"}));
    for (size_t k = 0; k < THREE.size(); ++k) {
        BYTES expected = signature("12");
        put16(expected, 1);
        put_descriptor(expected, THREE[k], 0);
        EXPECT_EQ(HEX(plan.FILES[k].BYTES), HEX(cat(expected, THREE[k].DATA))) << k;
    }
    EXPECT_EQ(std::string(plan.FILES[3].BYTES.begin(), plan.FILES[3].BYTES.end()),
              crlf({"arrow.pic", "cross.pix", "b-2.pix"}));
    EXPECT_EQ(plan.CAVEATS, std::vector<std::string>{"its version bytes are not 0 0, which -L writes"});
}

TEST(InspectSplit, NamesMadeFromTheFileName) {
    struct CASE {
        std::string FILE_NAME;
        size_t COUNT;
        std::string FIRST;
        std::string LAST;
    };
    const CASE cases[] = {
        {"icons.pic", 3, "icon_000.pic", "icon_002.pic"},
        {"ICONS", 1000, "icon_000.pic", "icon_999.pic"},
        {"Icons.pic", 1001, "ico_0000.pic", "ico_1000.pic"},
        {"x.y.pic", 2, "x_y_000.pic", "x_y_001.pic"},   // a dot would end the name
        {"a.pic", 2, "a_000.pic", "a_001.pic"},
    };
    for (const CASE& c : cases) {
        std::vector<PIC> pics(c.COUNT, PIC{16, 1, {0x81, 0x18}});
        inspect::SPLIT_PLAN plan = inspect::plan_split(c.FILE_NAME, linked(pics), nullptr);
        ASSERT_EQ(plan.FILES.size(), c.COUNT + 1) << c.FILE_NAME;
        EXPECT_FALSE(plan.NAMES_FROM_HEADER);
        EXPECT_EQ(plan.FILES.front().NAME, c.FIRST) << c.FILE_NAME;
        EXPECT_EQ(plan.FILES[c.COUNT - 1].NAME, c.LAST) << c.FILE_NAME;
        for (size_t k = 0; k + 1 < plan.FILES.size(); ++k) EXPECT_LE(plan.FILES[k].NAME.size(), 12u) << plan.FILES[k].NAME;
    }
    EXPECT_EQ(inspect::plan_split("set.pic", linked({}), nullptr).FILES.size(), 1u);
}

// A header the names are not taken from: not in the linker's form for this
// file, or naming files that could not be linked again.
TEST(InspectSplit, HeadersThatDoNotNameEveryIndex) {
    const std::vector<std::string> names = {"ARROW", "CROSS", "BOX"};
    const std::string good = header_text("ICONS", names, THREE);
    auto without = [&](const std::string& line) {
        std::string text = good;
        text.erase(text.find(line), line.size() + 2);
        return text;
    };
    auto replaced = [&](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    struct CASE {
        const char* WHAT;
        std::string TEXT;
    };
    const CASE cases[] = {
        {"a picture missing", header_text("ICONS", {"ARROW", "CROSS"}, THREE)},
        {"its index line missing", without("#define ICONS_BOX   2")},
        {"its width line missing", without("#define ICONS_CROSS_WIDTH  48")},
        {"indices out of order", replaced(good, "ICONS_CROSS   1", "ICONS_CROSS   2")},
        {"a number not in the linker's field", replaced(good, "ICONS_BOX   2", "ICONS_BOX 2")},
        {"another output's header", header_text("LOGOS", names, THREE)},
        {"no first line", replaced(good, "/* $CONVERT$ */", "")},
        {"a line after the last", good + "extra\r\n"},
        {"two pictures of one name", header_text("ICONS", {"ARROW", "BOX", "BOX"}, THREE)},
        {"a name of nine characters", header_text("ICONS", {"ARROW", "CROSS", "NINECHARS"}, THREE)},
        {"a name that a list cannot hold", header_text("ICONS", {"ARROW", "CR*SS", "BOX"}, THREE)},
    };
    BYTES file = linked(THREE);
    for (const CASE& c : cases) {
        BYTES header = text_bytes(c.TEXT);
        inspect::SPLIT_PLAN plan = inspect::plan_split("icons.pic", file, &header);
        EXPECT_FALSE(plan.NAMES_FROM_HEADER) << c.WHAT;
        EXPECT_EQ(plan.FILES.front().NAME, "icon_000.pic") << c.WHAT;
        EXPECT_EQ(plan.CAVEATS, std::vector<std::string>{"the header beside it does not name every bitmap as -L writes "
                                                         "it, so the names were made from the file's name"})
            << c.WHAT;
    }
    // Line ends of LF alone still name them, but -L writes CR LF.
    std::string lf = good;
    for (size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
    BYTES header = text_bytes(lf);
    inspect::SPLIT_PLAN plan = inspect::plan_split("icons.pic", file, &header);
    EXPECT_TRUE(plan.NAMES_FROM_HEADER);
    EXPECT_EQ(plan.FILES.front().NAME, "arrow.pic");
    EXPECT_EQ(plan.CAVEATS, std::vector<std::string>{"-L writes a header unlike the one beside it"});
}

TEST(InspectSplit, RefusalsAndCaveats) {
    BYTES whole = linked(THREE);
    struct REFUSED {
        BYTES FILE;
        std::string REFUSAL;
    };
    const REFUSED refused[] = {
        {cat(pcx_header(pcx_size(8, 1, 1)), {0}), "not a picture file"},
        {first(whole, 6), "header ends early (6 of 8 bytes)"},
        {first(whole, 40), "header ends early (40 of 44 bytes)"},
        {first(whole, whole.size() - 1), "data of bitmap 2 ends early (1 byte announced, 0 present)"},
    };
    for (const REFUSED& r : refused) {
        inspect::SPLIT_PLAN plan = inspect::plan_split("icons.pic", r.FILE, nullptr);
        EXPECT_EQ(plan.REFUSAL, r.REFUSAL);
        EXPECT_TRUE(plan.FILES.empty()) << r.REFUSAL;
    }

    struct CAVEAT {
        std::string FILE_NAME;
        BYTES FILE;
        std::string CAVEAT;
    };
    BYTES gap = linked({{16, 1, {1, 2}}});
    gap.push_back(0);   // a byte after the last data
    BYTES own = linked({{16, 1, {1, 2}}, {16, 1, {3, 4}}});
    const CAVEAT caveats[] = {
        {"icons.pic", gap, "its bitmaps are not laid out as -L lays them out"},
        {"longnames.pic", whole,
         "-L takes a list name of 1 to 8 letters, digits or _-$~!#%&'()@^{}` not beginning with -, and longnames.plk "
         "is not one"},
        {"-x.pic", whole,
         "-L takes a list name of 1 to 8 letters, digits or _-$~!#%&'()@^{}` not beginning with -, and -x.plk is not one"},
        // The made name of bitmap 0 is the linked file's own.
        {"abcd_000.pic", own,
         "bitmap 0 would be named abcd_000.pic like the linked file, and -L refuses a list naming its own output"},
    };
    for (const CAVEAT& c : caveats) {
        inspect::SPLIT_PLAN plan = inspect::plan_split(c.FILE_NAME, c.FILE, nullptr);
        EXPECT_EQ(plan.REFUSAL, "");
        EXPECT_EQ(plan.CAVEATS, std::vector<std::string>{c.CAVEAT}) << c.FILE_NAME;
    }
    EXPECT_TRUE(inspect::plan_split("icons.pic", whole, nullptr).CAVEATS.empty());
}

// ---- the command line, run ----------------------------------------------------------

TEST(InspectRun, HelpAddsALineForEachLongOption) {
    SCRATCH s;
    RUN r = run(s.DIR, {"--help"});
    EXPECT_EQ(r.STATUS, 0);
    std::vector<std::string> lines = USAGE_LINES;
    lines.push_back("picvert --info FILE...                       Describe picture files and PCX images");
    lines.push_back("picvert --show [--invert] [--ascii] FILE...  Describe them and draw their bitmaps");
    lines.push_back("picvert --split FILE [DIR]                   One picture file per bitmap, and a list linking them");
    EXPECT_EQ(r.OUT, lf_lines(lines));
    EXPECT_EQ(r.ERR, "");
}

// Any other first word is the DOS command line's, as before.
TEST(InspectRun, OtherCommandLinesAreTheDosOnes) {
    SCRATCH s;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--bogus"}, {"--INFO", "x"}, {"-W", "--info", "x"}, {"-S", "--help"}}) {
        RUN r = run(s.DIR, args);
        EXPECT_EQ(r.STATUS, 0) << args[0];
        EXPECT_EQ(r.OUT, args[0] == "-S" ? "" : CRLF_LINES(USAGE_LINES)) << args[0];
        EXPECT_EQ(r.ERR, "") << args[0];
    }
}

TEST(InspectRun, ExitStatusesOfInfoAndShow) {
    SCRATCH s;
    s.WRITE("a.pic", single({16, 2, {1, 0, 0, 0x80}}));
    s.WRITE("c.pcx", [] {
        PCX_FIELDS f = pcx_size(8, 1, 1);
        f.NPLANES = 4;
        return pcx_header(f);
    }());
    s.WRITE("bad.pic", single({16, 2, {1, 0, 0, 0x80}, 0x1234}));
    s.WRITE("--odd", single({16, 1, {0, 0}}));
    s.WRITE_TEXT("text", "hello");
    s.MKDIR("sub");
    ASSERT_EQ(::mkfifo(s.PATH("pipe").c_str(), 0600), 0);   // refused, never waited on
    const std::string a = "a.pic: picture, 16 x 2, plain storage, 4 bytes, checksum ok";
    const std::string c =
        "c.pcx: PCX, 8 x 1, 1 bit per pixel, 4 planes, 1 byte per row, not read by picvert (one bit per pixel in one plane only)";
    struct CASE {
        std::vector<std::string> ARGS;
        int STATUS;
        std::string OUT;
        std::string ERR;
    };
    const CASE cases[] = {
        {{"--info", "a.pic", "c.pcx"}, 0, lf_lines({a, c}), ""},
        {{"--info", "a.pic", "gone.pic", "c.pcx"}, 1, lf_lines({a, c}), "picvert: gone.pic: No such file or directory\n"},
        {{"--info", "sub"}, 1, "", "picvert: sub: Is a directory\n"},
        {{"--info", "pipe", "a.pic"}, 1, lf_lines({a}), "picvert: pipe: not a regular file\n"},
        {{"--info", "text"}, 1, "text: neither a picture file nor a PCX image\n", ""},
        {{"--info", "bad.pic"}, 1, lf_lines({"bad.pic: picture, 16 x 2, plain storage, 4 bytes, checksum bad (stored 1234h, data " + hex4(crc_of({1, 0, 0, 0x80})) + "h)"}), ""},
        {{"--info", "--", "--odd"}, 0, "--odd: picture, 16 x 1, plain storage, 2 bytes, checksum ok\n", ""},
        {{"--show", "--ascii", "a.pic", "--invert"}, 0, lf_lines({a, ".###############", "###############."}), ""},
        {{"--show", "a.pic"}, 0, lf_lines({a, "\u2580              \u2584"}), ""},
        {{"--info"}, 2, "", "picvert: --info: FILE missing\n"},
        {{"--show", "--invert"}, 2, "", "picvert: --show: FILE missing\n"},
        {{"--info", "--ascii", "a.pic"}, 2, "", "picvert: --ascii: unknown option\n"},
        {{"--show", "--bogus", "a.pic"}, 2, "", "picvert: --bogus: unknown option\n"},
        {{"--help", "a.pic"}, 2, "", "picvert: a.pic: --help takes no arguments\n"},
        {{"--split"}, 2, "", "picvert: --split: FILE missing\n"},
        {{"--split", "a.pic", "sub", "more"}, 2, "", "picvert: more: one FILE and one DIR at most\n"},
    };
    for (const CASE& k : cases) {
        RUN r = run(s.DIR, k.ARGS);
        std::string what = k.ARGS[0] + (k.ARGS.size() > 1 ? " " + k.ARGS[1] : "");
        EXPECT_EQ(r.STATUS, k.STATUS) << what;
        EXPECT_EQ(r.OUT, k.OUT) << what;
        EXPECT_EQ(r.ERR, k.ERR) << what;
    }
}

// Host paths as given: no 127-character limit, no DOS name rules.
TEST(InspectRun, LongPathsAndUnixNames) {
    SCRATCH s;
    std::string deep = std::string(60, 'd') + "/" + std::string(60, 'e') + "/" + std::string(60, 'f');
    s.MKDIR(deep);
    std::string name = deep + "/a picture with blanks.pic";
    s.WRITE(name, single({16, 1, {0, 0}}));
    RUN r = run(s.DIR, {"--info", name});
    EXPECT_EQ(r.STATUS, 0) << r.ERR;
    EXPECT_EQ(r.OUT, name + ": picture, 16 x 1, plain storage, 2 bytes, checksum ok\n");
}

// ---- --split, then -L ---------------------------------------------------------------

namespace {

// The pictures of a round trip: every third one in compressed storage.
std::vector<PIC> round_trip_pictures(size_t n, bool compressed) {
    std::vector<PIC> pics;
    for (size_t k = 0; k < n; ++k) {
        int w = 1 + static_cast<int>(k * 7 % 40);
        int h = 1 + static_cast<int>(k % 5);
        BYTES plain = picture_rows(random_grid(w, h, static_cast<unsigned>(k)), w);
        // Row 1 all zero words, so that compressed storage differs.
        for (size_t i = bytewid(w); i < 2u * bytewid(w) && h > 1; ++i) plain[i] = 0;
        pics.push_back({static_cast<int16_t>(w), static_cast<int16_t>(h),
                        compressed && k % 3 == 1 ? compress(plain, bytewid(w)) : plain});
    }
    return pics;
}

// Links single pictures with -L in DIR as SET; the pictures are named
// p<k>.pic, or .pix when compressed.  Returns the linked file's name.
std::string link_set(const SCRATCH& s, const std::string& dir, const std::vector<PIC>& pics) {
    std::string list;
    for (size_t k = 0; k < pics.size(); ++k) {
        bool pix = pics[k].DATA.size() != static_cast<size_t>(bytewid(pics[k].W) * pics[k].H);
        std::string name = "p" + std::to_string(k) + (pix ? ".pix" : ".pic");
        s.WRITE(dir + "/" + name, single(pics[k]));
        list += name + "\r\n";
    }
    s.WRITE_TEXT(dir + "/set.plk", list);
    RUN r = run(s.PATH(dir), {"-L", "set"});
    EXPECT_EQ(r.STATUS, 0) << r.OUT;
    return find_blind(s.PATH(dir), "set.pic");
}

}  // namespace

TEST(InspectRun, SplitThenLinkMakesTheFileAgain) {
    for (size_t n : {1, 2, 300}) {
        for (bool compressed : {false, true}) {
            for (bool with_header : {true, false}) {
                const std::string what = std::to_string(n) + (compressed ? " with compressed" : " plain") +
                                         (with_header ? ", header" : ", no header");
                SCRATCH s;
                s.MKDIR("make");
                s.MKDIR("in");
                s.MKDIR("out");
                std::vector<PIC> pics = round_trip_pictures(n, compressed);
                std::string linked_name = link_set(s, "make", pics);
                ASSERT_NE(linked_name, "") << what;
                BYTES original = s.READ("make/" + linked_name);
                ASSERT_EQ(HEX(original), HEX(linked(pics))) << what;
                std::string header_name = find_blind(s.PATH("make"), "set.ph");
                BYTES header = s.READ("make/" + header_name);
                s.WRITE("in/" + linked_name, original);
                if (with_header) s.WRITE("in/" + header_name, header);

                RUN r = run(s.DIR, {"--split", "in/" + linked_name, "out"});
                ASSERT_EQ(r.STATUS, 0) << what << ": " << r.ERR;
                EXPECT_EQ(r.OUT, "") << what;
                EXPECT_EQ(r.ERR, "") << what;
                std::vector<std::string> written;
                for (const auto& e : fs::directory_iterator(s.PATH("out"))) written.push_back(e.path().filename().string());
                EXPECT_EQ(written.size(), n + 1) << what;   // nothing else, no temporary
                std::string first = with_header ? "p0.pic" : "set_000.pic";
                EXPECT_TRUE(s.EXISTS("out/" + first)) << what;
                EXPECT_TRUE(s.EXISTS("out/set.plk")) << what;

                RUN l = run(s.PATH("out"), {"-L", "set"});
                ASSERT_EQ(l.STATUS, 0) << what << ": " << l.OUT;
                EXPECT_EQ(HEX(s.READ("out/" + find_blind(s.PATH("out"), "set.pic"))), HEX(original)) << what;
                if (with_header) {
                    EXPECT_EQ(s.READ_TEXT("out/" + find_blind(s.PATH("out"), "set.ph")),
                              std::string(header.begin(), header.end()))
                        << what;
                }
            }
        }
    }
}

// Without DIR the pieces go beside FILE, and -L there makes FILE again.
TEST(InspectRun, SplitIntoTheFilesOwnDirectory) {
    SCRATCH s;
    s.MKDIR("make");
    s.MKDIR("in");
    std::vector<PIC> pics = round_trip_pictures(4, true);
    std::string linked_name = link_set(s, "make", pics);
    BYTES original = s.READ("make/" + linked_name);
    std::string header_name = find_blind(s.PATH("make"), "set.ph");
    s.WRITE("in/" + linked_name, original);
    s.WRITE("in/" + header_name, s.READ("make/" + header_name));
    RUN r = run(s.PATH("in"), {"--split", linked_name});
    ASSERT_EQ(r.STATUS, 0) << r.ERR;
    EXPECT_TRUE(s.EXISTS("in/p1.pix"));
    ASSERT_EQ(run(s.PATH("in"), {"-L", "set"}).STATUS, 0);
    EXPECT_EQ(HEX(s.READ("in/" + find_blind(s.PATH("in"), "set.pic"))), HEX(original));
    EXPECT_EQ(s.READ("in/" + find_blind(s.PATH("in"), "set.ph")), s.READ("make/" + header_name));
}

TEST(InspectRun, SplitWritesNothingWhereAFileExists) {
    SCRATCH s;
    s.MKDIR("out");
    s.WRITE("icons.pic", linked({{16, 1, {1, 2}}, {16, 1, {3, 4}}, {16, 1, {5, 6}}}));
    s.WRITE_TEXT("out/ICON_001.PIC", "mine");
    s.WRITE_TEXT("out/Icons.Plk", "mine too");
    RUN r = run(s.DIR, {"--split", "icons.pic", "out"});
    EXPECT_EQ(r.STATUS, 1);
    EXPECT_EQ(r.ERR, "picvert: out/ICON_001.PIC: File exists\npicvert: out/Icons.Plk: File exists\n");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(s.PATH("out"))) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"ICON_001.PIC", "Icons.Plk"}));
    EXPECT_EQ(s.READ_TEXT("out/ICON_001.PIC"), "mine");
}

TEST(InspectRun, SplitFailures) {
    SCRATCH s;
    s.WRITE("icons.pic", linked({{16, 1, {1, 2}}}));
    BYTES cut = linked({{16, 1, {1, 2}}, {16, 2, {3, 4, 5, 6}}});
    cut.resize(cut.size() - 1);
    s.WRITE("cut.pic", cut);
    s.WRITE("p.pcx", cat(pcx_header(pcx_size(8, 1, 1)), {0}));
    struct CASE {
        std::vector<std::string> ARGS;
        std::string ERR;
    };
    const CASE cases[] = {
        {{"--split", "icons.pic", "nowhere"}, "picvert: nowhere: No such file or directory\n"},
        {{"--split", "icons.pic", "p.pcx"}, "picvert: p.pcx: Not a directory\n"},
        {{"--split", "gone.pic"}, "picvert: gone.pic: No such file or directory\n"},
        {{"--split", "p.pcx"}, "picvert: p.pcx: not a picture file\n"},
        {{"--split", "cut.pic"}, "picvert: cut.pic: data of bitmap 1 ends early (4 bytes announced, 3 present)\n"},
    };
    for (const CASE& c : cases) {
        std::vector<std::string> before = s.LIST();
        RUN r = run(s.DIR, c.ARGS);
        EXPECT_EQ(r.STATUS, 1) << c.ARGS[1];
        EXPECT_EQ(r.ERR, c.ERR) << c.ARGS[1];
        EXPECT_EQ(s.LIST(), before) << c.ARGS[1];
    }
}

// A file -L would not make again is split all the same, with word of why.
TEST(InspectRun, SplitSaysWhenLinkWillNotMakeTheFileAgain) {
    SCRATCH s;
    s.MKDIR("out");
    BYTES file = linked({{16, 1, {1, 2}}, {32, 1, {0, 0, 1, 0}}});
    file[4] = '2';
    file[5] = '1';
    s.WRITE("v.pic", file);
    RUN r = run(s.DIR, {"--split", "v.pic", "out"});
    EXPECT_EQ(r.STATUS, 0);
    EXPECT_EQ(r.ERR, "picvert: v.pic: -L of its list will not make it again: its version bytes are not 0 0, which -L "
                     "writes\n");
    ASSERT_EQ(run(s.PATH("out"), {"-L", "v"}).STATUS, 0);
    BYTES again = s.READ("out/" + find_blind(s.PATH("out"), "v.pic"));
    file[4] = file[5] = '0';
    EXPECT_EQ(HEX(again), HEX(file));
}
