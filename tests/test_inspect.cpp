// The long options: descriptions of every kind of file (damaged ones too),
// drawings checked pixel for pixel, the split plan, and the built program
// run end to end, --split followed by -L giving back the linked file.
#include "driver/long_options.h"
#include "look/describe.h"
#include "look/draw.h"
#include "look/split.h"
#include "support/host/host.h"
#include "tests/formats.h"
#include "tests/testkit.h"

#include <gtest/gtest.h>

#if __has_include(<pty.h>)
#include <pty.h>
#else
#include <util.h>  // openpty where there is no pty.h
#endif
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A checksum as the lines show it: four capital hex digits.
std::string hex4(uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v);
    return text;
}

// What --show makes of a drawing's pixels, made from the drawing alone.
std::vector<std::string> drawing(const DRAWING& g, bool invert, bool ascii) {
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

std::vector<std::string> lines_of(const look::REPORT& report) {
    std::vector<std::string> lines;
    for (const auto& e : report.ENTRIES) lines.push_back(e.LINE);
    return lines;
}

struct DRAWN {
    std::vector<std::string> LINES;
    int32_t ROWS;
};

// Draws the only drawn bitmap of FILE (or the K-th one).
DRAWN draw_file(const std::string& name, const BYTES& file, look::STYLE style, size_t k = 0) {
    look::REPORT report = look::describe(name, look::source_of(file));
    std::vector<const look::ENTRY*> drawn;
    for (const auto& e : report.ENTRIES)
        if (e.DRAWN) drawn.push_back(&e);
    if (k >= drawn.size()) {
        ADD_FAILURE() << name << " has no drawn bitmap " << k;
        return {};
    }
    DRAWN d{{}, 0};
    d.ROWS = look::draw(drawn[k]->IMAGE, look::source_of(file), style,
                        [&](const std::string& line) { d.LINES.push_back(line); });
    return d;
}

const look::STYLE STYLES[] = {{false, false, 0}, {true, false, 0}, {false, true, 0}, {true, true, 0}};

std::string style_name(look::STYLE s) {
    return std::string(s.INVERT ? "inverted " : "") + (s.ASCII ? "ascii" : "blocks");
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
    const BYTES two_rows = {0x01, 0x80, 0xFF, 0x00};                // 16 x 2
    const BYTES zero_pix = PIX_ENCODE({BYTES(4, 0), BYTES(4, 0)});  // 32 x 2, all paper
    ASSERT_EQ(HEX(zero_pix), "00 00 02 00 00 00 02 00");
    const uint16_t crc_two = CRC(two_rows);

    // A linked file whose data lies in the reverse order of its descriptors:
    // each OFFSET counts from the end of its own descriptor.
    BYTES reversed = PIC_SIGNATURE;
    ADD16(reversed, 2);
    ADD_DESCRIPTOR(reversed, BITMAP_OF(16, 1, {0xAA, 0x55}), 12 + 4);  // behind the second bitmap's data
    ADD_DESCRIPTOR(reversed, BITMAP_OF(32, 1, {1, 2, 3, 4}), 0);
    reversed = CAT(reversed, {1, 2, 3, 4, 0xAA, 0x55});

    BYTES past_end = LINKED_FILE({BITMAP_OF(16, 1, {1, 2}), BITMAP_OF(16, 1, {3, 4})});
    past_end[8 + 12 + 8] = 0x40;  // the second OFFSET far behind the end

    const std::vector<DESCRIBED> cases = {
        {"plain picture",
         "a.pic",
         PIC_FILE(16, 2, two_rows),
         {"a.pic: picture, 16 x 2, plain storage, 4 bytes, checksum ok"},
         false},
        {".PIX in capitals: compressed storage",
         "dir.x/B.PIX",
         PIC_FILE(32, 2, zero_pix),
         {"dir.x/B.PIX: picture, 32 x 2, compressed storage, 8 bytes, checksum ok"},
         false},
        {"other version bytes",
         "v.pic",
         WITH_VERSIONS(PIC_FILE(16, 2, two_rows), '1', '2'),
         {"v.pic: picture, 16 x 2, plain storage, 4 bytes, checksum ok"},
         false},
        {"empty picture",
         "e.pic",
         PIC_FILE(0, 0, {}),
         {"e.pic: picture, 0 x 0, plain storage, 0 bytes, checksum ok"},
         false},
        {"bad checksum: four capital digits",
         "c.pic",
         PIC_FILE(BITMAP{0x00AB, 16, 2, two_rows}),
         {"c.pic: picture, 16 x 2, plain storage, 4 bytes, checksum bad (stored 00ABh, data " + hex4(crc_two) + "h)"},
         true},
        {"data ends early",
         "d.pic",
         CUT_TO(PIC_FILE(16, 2, two_rows), 21),
         {"d.pic: picture, 16 x 2, plain storage, 4 bytes, data ends early (4 bytes announced, 1 present)"},
         true},
        {"signature and part of COUNT",
         "h.pic",
         {'P', 'I', 'C', 0xDC, '0', '0', 1},
         {"h.pic: picture file, header ends early (7 of 8 bytes)"},
         true},
        // The readers test the name and its sum byte, not the version bytes.
        {"signature without its version bytes",
         "h.pic",
         {'P', 'I', 'C', 0xDC},
         {"h.pic: picture file, header ends early (4 of 8 bytes)"},
         true},
        {"signature without its sum byte",
         "h.pic",
         {'P', 'I', 'C'},
         {"h.pic: neither a picture file nor a PCX image"},
         true},
        {"descriptor cut",
         "h.pic",
         CUT_TO(PIC_FILE(16, 2, two_rows), 15),
         {"h.pic: picture, header ends early (15 of 20 bytes)"},
         true},
        {"negative width",
         "n.pic",
         PIC_FILE(-16, 2, two_rows),
         {"n.pic: picture, -16 x 2, plain storage, 4 bytes, checksum ok, negative size"},
         true},
        {"byte count not the plain size",
         "s.pic",
         PIC_FILE(16, 2, {1, 2, 3, 4, 5, 6}),
         {"s.pic: picture, 16 x 2, plain storage, 6 bytes, checksum ok, plain storage needs 4 bytes"},
         true},
        {"compressed with bytes left over",
         "l.pix",
         PIC_FILE(32, 2, CAT(zero_pix, {0, 0})),
         {"l.pix: picture, 32 x 2, compressed storage, 10 bytes, checksum ok, compressed data invalid"},
         true},
        {"compressed run of no words",
         "z.pix",
         PIC_FILE(32, 1, {0, 0, 0, 0}),
         {"z.pix: picture, 32 x 1, compressed storage, 4 bytes, checksum ok, compressed data invalid"},
         true},
        {"two bitmaps, one compressed",
         "two.pic",
         LINKED_FILE({BITMAP_OF(16, 2, two_rows), BITMAP_OF(32, 2, zero_pix)}),
         {"two.pic: picture file, 2 bitmaps", "two.pic[0]: 16 x 2, 4 bytes, checksum ok",
          "two.pic[1]: 32 x 2, 8 bytes, checksum ok"},
         false},
        {"data in reverse order",
         "r.pic",
         reversed,
         {"r.pic: picture file, 2 bitmaps", "r.pic[0]: 16 x 1, 2 bytes, checksum ok",
          "r.pic[1]: 32 x 1, 4 bytes, checksum ok"},
         false},
        {"no bitmaps, as -L makes of an empty list",
         "none.pic",
         LINKED_FILE({}),
         {"none.pic: picture file, 0 bitmaps"},
         false},
        {"descriptors past the end",
         "cut.pic",
         CUT_TO(past_end, 30),
         {"cut.pic: picture file, 2 bitmaps, header ends early (30 of 32 bytes)"},
         true},
        {"data past the end",
         "far.pic",
         past_end,
         {"far.pic: picture file, 2 bitmaps", "far.pic[0]: 16 x 1, 2 bytes, checksum ok",
          "far.pic[1]: 16 x 1, 2 bytes, data ends early (2 bytes announced, 0 present)"},
         true},
        {"linked bitmap of neither storage",
         "odd.pic",
         LINKED_FILE({BITMAP_OF(16, 1, {1, 2, 3}), BITMAP_OF(16, 1, {1, 0})}),
         {"odd.pic: picture file, 2 bitmaps",
          "odd.pic[0]: 16 x 1, 3 bytes, checksum ok, neither plain nor compressed data",
          "odd.pic[1]: 16 x 1, 2 bytes, checksum ok"},
         true},
        {"PCX read",
         "p.pcx",
         PCX_CODES(PCX_SIZE(16, 2, 2), {0xC2, 0, 0xC2, 0}),
         {"p.pcx: PCX, 16 x 2, 1 bit per pixel, 1 plane, 2 bytes per row, read by picvert"},
         false},
        {"PCX corners away from 0: 1 x 1",
         "q.pcx",
         PCX_CODES({.X0 = 10, .Y0 = 20, .X1 = 10, .Y1 = 20, .BPLIN = 1}, {0x80}),
         {"q.pcx: PCX, 1 x 1, 1 bit per pixel, 1 plane, 1 byte per row, read by picvert"},
         false},
        {"PCX width wraps in 16 bits",
         "w.pcx",
         PCX_HEAD({.X0 = -32768, .X1 = 32767, .BPLIN = 2}),
         {"w.pcx: PCX, 0 x 1, 1 bit per pixel, 1 plane, 2 bytes per row, read by picvert, data ends early (0 of 1 "
          "row)"},
         true},
        {"PCX of four planes",
         "c4.pcx",
         PCX_HEAD({.X1 = 7, .Y1 = 7, .NPLANES = 4, .BPLIN = 1}),
         {"c4.pcx: PCX, 8 x 8, 1 bit per pixel, 4 planes, 1 byte per row, not read by picvert (one bit per pixel in "
          "one plane only)"},
         false},
        {"PCX of eight bits",
         "c8.pcx",
         PCX_HEAD({.BITPX = 8, .X1 = 7, .Y1 = 7, .BPLIN = 8}),
         {"c8.pcx: PCX, 8 x 8, 8 bits per pixel, 1 plane, 8 bytes per row, not read by picvert (one bit per pixel in "
          "one plane only)"},
         false},
        {"PCX not run-length encoded, the encoding told first",
         "raw.pcx",
         PCX_HEAD({.ENCOD = 0, .BITPX = 8, .X1 = 7, .Y1 = 7, .BPLIN = 8}),
         {"raw.pcx: PCX, 8 x 8, 8 bits per pixel, 1 plane, 8 bytes per row, not read by picvert (not run-length "
          "encoded)"},
         false},
        {"PCX of negative width",
         "neg.pcx",
         PCX_HEAD({.X0 = 5, .X1 = 3, .BPLIN = 2}),
         {"neg.pcx: PCX, -1 x 1, 1 bit per pixel, 1 plane, 2 bytes per row, not read by picvert (negative size)"},
         true},
        {"PCX header cut",
         "cut.pcx",
         CUT_TO(PCX_HEAD(PCX_SIZE(8, 8, 1)), 100),
         {"cut.pcx: PCX, header ends early (100 of 128 bytes)"},
         true},
        {"PCX rows end early, a count byte last",
         "short.pcx",
         PCX_CODES(PCX_SIZE(16, 3, 2), {0xC2, 0xFF, 0xC2}),
         {"short.pcx: PCX, 16 x 3, 1 bit per pixel, 1 plane, 2 bytes per row, read by picvert, data ends early (1 of 3 "
          "rows)"},
         true},
        {"empty file", "empty", {}, {"empty: neither a picture file nor a PCX image"}, true},
        {"another image",
         "x.gif",
         {'G', 'I', 'F', '8', '9', 'a'},
         {"x.gif: neither a picture file nor a PCX image"},
         true},
        {"fourth signature byte wrong",
         "pic.txt",
         {'P', 'I', 'C', 0xDD, '0', '0', 1, 0},
         {"pic.txt: neither a picture file nor a PCX image"},
         true},
    };
    for (const DESCRIBED& c : cases) {
        look::REPORT report = look::describe(c.NAME, look::source_of(c.FILE));
        EXPECT_EQ(lines_of(report), c.LINES) << c.WHAT;
        EXPECT_EQ(report.DAMAGED, c.DAMAGED) << c.WHAT;
    }
}

TEST(InspectDescribe, OnlyReadablePicturesAndPcxAreDrawn) {
    const BYTES rows = {1, 0, 2, 0};
    struct CASE {
        std::string NAME;
        BYTES FILE;
        std::vector<bool> DRAWN;
    };
    const CASE cases[] = {
        {"a.pic", PIC_FILE(16, 2, rows), {true}},
        {"n.pic", PIC_FILE(16, -2, rows), {false}},
        {"two.pic", LINKED_FILE({BITMAP_OF(16, 2, rows), BITMAP_OF(16, 1, {1, 0})}), {false, true, true}},
        {"p.pcx", PCX_CODES(PCX_SIZE(8, 1, 1), {0x01}), {true}},
        {"c.pcx", PCX_HEAD({.X1 = 7, .NPLANES = 3, .BPLIN = 1}), {false}},
        {"x", {1, 2, 3}, {false}},
    };
    for (const CASE& c : cases) {
        std::vector<bool> drawn;
        for (const auto& e : look::describe(c.NAME, look::source_of(c.FILE)).ENTRIES) drawn.push_back(e.DRAWN);
        EXPECT_EQ(drawn, c.DRAWN) << c.NAME;
    }
}

// A file is read as far as its kind reaches, and data that bitmaps share
// is read once: the reads counted by a source that claims SIZE bytes and
// serves FILE's bytes, zeros past them.
TEST(InspectDescribe, ReadsOnlyWhatTheFormatReaches) {
    struct COUNTED {
        uint64_t BYTES_READ;
        uint64_t FURTHEST;
    };
    auto counted_source = [](const BYTES& file, uint64_t size, COUNTED& seen) {
        return look::SOURCE{size, [&file, size, &seen](uint64_t at, size_t count, std::vector<uint8_t>& out) {
                                size_t part = static_cast<size_t>(std::min<uint64_t>(count, size - at));
                                out.assign(part, 0);
                                for (size_t i = 0; i < part && at + i < file.size(); ++i) out[i] = file[at + i];
                                seen.BYTES_READ += part;
                                seen.FURTHEST = std::max(seen.FURTHEST, at + part);
                                return true;
                            }};
    };
    // 32,767 pixels a row, 16,383 rows of one run each: 537 million pixels in
    // 65,532 bytes, which 1,000 descriptors share.
    const BYTES run_rows = [] {
        BYTES rows;
        for (int y = 0; y < 16383; ++y) rows.insert(rows.end(), {0, 0, 0x00, 0x08});
        return rows;
    }();
    BYTES shared = PIC_SIGNATURE;
    ADD16(shared, 1000);
    BYTES one;
    ADD_DESCRIPTOR(one, BITMAP_OF(32767, 16383, run_rows), 0);
    for (uint32_t k = 0; k < 1000; ++k) {
        const uint32_t offset = 12u * (999u - k);
        for (int i = 0; i < 4; ++i) one[8 + i] = static_cast<uint8_t>(offset >> (8 * i));
        shared = CAT(shared, one);
    }
    shared = CAT(shared, run_rows);
    const uint64_t header = 8 + 12 * 1000;

    struct CASE {
        const char* WHAT;
        BYTES FILE;
        uint64_t SIZE;
        uint64_t MOST_READ;
        std::string FIRST_LINE;
    };
    const CASE cases[] = {
        {"3 GB of no image", {'x'}, uint64_t{3} << 30, 128, "f: neither a picture file nor a PCX image"},
        {"a PCX of one row and 3 GB behind it", PCX_CODES(PCX_SIZE(8, 1, 1), {0x81}), uint64_t{3} << 30, 128 + 65536,
         "f: PCX, 8 x 1, 1 bit per pixel, 1 plane, 1 byte per row, read by picvert"},
        {"a picture and 3 GB behind it", PIC_FILE(16, 1, {1, 2}), uint64_t{3} << 30, 128 + 22,
         "f: picture, 16 x 1, plain storage, 2 bytes, checksum ok"},
        {"1,000 descriptors of one compressed block", shared, shared.size(), 128 + header + run_rows.size(),
         "f: picture file, 1000 bitmaps"},
    };
    for (const CASE& c : cases) {
        COUNTED seen{0, 0};
        look::REPORT report = look::describe("f", counted_source(c.FILE, c.SIZE, seen));
        ASSERT_FALSE(report.ENTRIES.empty()) << c.WHAT;
        EXPECT_EQ(report.ENTRIES[0].LINE, c.FIRST_LINE) << c.WHAT;
        EXPECT_LE(seen.BYTES_READ, c.MOST_READ) << c.WHAT;
    }
    // Every bitmap is still described, its data checked as its own.
    look::REPORT report = look::describe("f", look::source_of(shared));
    ASSERT_EQ(report.ENTRIES.size(), 1001u);
    EXPECT_EQ(report.ENTRIES[1000].LINE, "f[999]: 32767 x 16383, 65532 bytes, checksum ok");
    EXPECT_FALSE(report.DAMAGED);
    // Rows the codes fall short of, counted without their pixels.
    shared[8 + 4] = 0xFF;  // bitmap 0: 32,767 rows claimed
    shared[8 + 5] = 0x7F;
    report = look::describe("f", look::source_of(shared));
    EXPECT_EQ(report.ENTRIES[1].LINE,
              "f[0]: 32767 x 32767, 65532 bytes, checksum ok, neither plain nor compressed data");
    EXPECT_EQ(report.ENTRIES[2].LINE, "f[1]: 32767 x 16383, 65532 bytes, checksum ok");
}

// ---- drawings ---------------------------------------------------------------------

// A picture and the PCX made of the same pixels look alike, in every style;
// neither shows the bits past its width.
TEST(InspectDraw, PictureAndPcxOfTheSamePixelsLookAlike) {
    for (int height : {5, 6, 1}) {
        const int width = 19;
        std::mt19937 rng(7u + static_cast<unsigned>(height));
        DRAWING g = RANDOM_DRAWING(rng, width, height);
        ROWS rows = DRAWING_ROWS(g, ROW_BYTES(width), false);
        const std::pair<std::string, BYTES> files[] = {
            {"plain.pic", PIC_FILE(width, height, JOIN(rows))},
            {"packed.pix", PIC_FILE(width, height, PIX_ENCODE(rows))},
            {"pcx.pcx", PCX_FILE(width, height, 4, DRAWING_ROWS(g, 4, true))},
        };
        for (const auto& [name, file] : files) {
            for (look::STYLE style : STYLES) {
                DRAWN d = draw_file(name, file, style);
                EXPECT_EQ(d.LINES, drawing(g, style.INVERT, style.ASCII)) << name << " " << style_name(style);
                EXPECT_EQ(d.ROWS, height) << name;
            }
        }
    }
}

TEST(InspectDraw, EachBitmapOfALinkedFile) {
    std::mt19937 rng(1);
    DRAWING a = RANDOM_DRAWING(rng, 16, 3);
    DRAWING b = RANDOM_DRAWING(rng, 40, 4);
    ROWS b_rows = DRAWING_ROWS(b, ROW_BYTES(40), false);
    b_rows[0][0] = b_rows[0][1] = 0;  // a zero word, so the compressed form differs from the plain one
    b[0].replace(0, 16, std::string(16, '.'));
    BYTES file = LINKED_FILE(
        {BITMAP_OF(16, 3, JOIN(DRAWING_ROWS(a, ROW_BYTES(16), false))), BITMAP_OF(40, 4, PIX_ENCODE(b_rows))});
    EXPECT_EQ(draw_file("l.pic", file, {false, true, 0}, 0).LINES, drawing(a, false, true));
    EXPECT_EQ(draw_file("l.pic", file, {false, true, 0}, 1).LINES, drawing(b, false, true));
}

TEST(InspectDraw, PcxRowsAsTheProgramReadsThem) {
    struct CASE {
        const char* WHAT;
        int W;
        int H;
        int BPLIN;
        BYTES CODES;
        DRAWING ROWS;  // in ASCII
    };
    const CASE cases[] = {
        // The run that completes row 0 is taken whole; its third byte is
        // dropped, not carried into row 1.
        {"a run past the row's end",
         16,
         2,
         2,
         {0xC3, 0xFF, 0x0F, 0xC1, 0xF0},
         {"################", "....########...."}},
        {"a run of no bytes produces nothing", 16, 1, 2, {0xC0, 0xAA, 0x81, 0xC1, 0xC3}, {"#......###....##"}},
        // A row's codes end with its BPLIN bytes; past what they give the
        // rest is paper (here row 0's last run gives two bytes).
        {"a row shorter than the width", 16, 2, 1, {0xC2, 0xFF, 0x81}, {"################", "#......#........"}},
        // The run that completes a row of fewer bytes than the width is kept
        // up to the picture row's end, as -P keeps it.
        {"a last run past BPLIN", 16, 1, 1, {0xC2, 0xFF}, {"################"}},
        {"a last run past BPLIN, cut at the word",
         20,
         2,
         1,
         {0xC9, 0xFF, 0xC2, 0x0F},
         {"####################", "....####....####...."}},
    };
    for (const CASE& c : cases) {
        BYTES file = PCX_CODES(PCX_SIZE(c.W, c.H, c.BPLIN), c.CODES);
        EXPECT_EQ(draw_file("p.pcx", file, {false, true, 0}).LINES, c.ROWS) << c.WHAT;
        EXPECT_EQ(draw_file("p.pcx", file, {false, false, 0}).LINES, drawing(c.ROWS, false, false)) << c.WHAT;
    }
    // Inverted, a pixel the row holds no bit for is ink.
    BYTES file = PCX_CODES(PCX_SIZE(16, 2, 1), {0xC1, 0xF0, 0xC2, 0x00});
    EXPECT_EQ(draw_file("p.pcx", file, {true, true, 0}).LINES, (DRAWING{"....############", "################"}));
}

// Columns past the most bytes any row's codes give hold no bit in any row:
// they are left out, and a line says so, so that a small file claiming a
// large image draws no more than its codes hold.
TEST(InspectDraw, ColumnsNoRowHoldsAreLeftOut) {
    struct CASE {
        const char* WHAT;
        int W;
        int H;
        int BPLIN;
        BYTES CODES;
        std::vector<std::string> LINES;  // in ASCII
    };
    const CASE cases[] = {
        {"rows of one byte in a row of two",
         16,
         2,
         1,
         {0xC1, 0xFF, 0x81},
         {"(columns 8 to 15 not drawn: no row holds their bits)", "########", "#......#"}},
        {"rows of no bytes", 4, 3, 0, {}, {"(columns 0 to 3 not drawn: no row holds their bits)"}},
        {"the widest there is, of no bytes",
         32767,
         32767,
         0,
         {},
         {"(columns 0 to 32766 not drawn: no row holds their bits)"}},
    };
    for (const CASE& c : cases) {
        BYTES file = PCX_CODES(PCX_SIZE(c.W, c.H, c.BPLIN), c.CODES);
        DRAWN d = draw_file("p.pcx", file, {false, true, 0});
        EXPECT_EQ(d.LINES, c.LINES) << c.WHAT;
        EXPECT_EQ(d.ROWS, c.H) << c.WHAT;
    }
}

// A damaged bitmap shows the rows it holds whole; an odd last one pairs with
// no ink, inverted or not.
TEST(InspectDraw, DamagedBitmapsShowTheirCompleteRows) {
    std::mt19937 rng(3);
    DRAWING g = RANDOM_DRAWING(rng, 16, 5);
    ROWS rows = DRAWING_ROWS(g, ROW_BYTES(16), false);
    DRAWING three(g.begin(), g.begin() + 3);

    BYTES cut = PIC_FILE(16, 5, JOIN(rows));
    cut.resize(cut.size() - 3);  // rows 3 and 4 incomplete
    BYTES pcx = PCX_FILE(16, 5, 2, DRAWING_ROWS(three, 2, true));
    // Row 2 of the compressed data holds a run past its end.
    BYTES bad = CAT(PIX_ENCODE({rows[0], rows[1]}), {0, 0, 9, 0});
    DRAWING two(g.begin(), g.begin() + 2);

    struct CASE {
        std::string NAME;
        BYTES FILE;
        DRAWING SHOWN;
    };
    const CASE cases[] = {
        {"cut.pic", cut, three},
        {"cut.pcx", pcx, three},
        {"bad.pix", PIC_FILE(16, 5, bad), two},
    };
    for (const CASE& c : cases) {
        EXPECT_TRUE(look::describe(c.NAME, look::source_of(c.FILE)).DAMAGED) << c.NAME;
        for (look::STYLE style : STYLES) {
            DRAWN d = draw_file(c.NAME, c.FILE, style);
            EXPECT_EQ(d.LINES, drawing(c.SHOWN, style.INVERT, style.ASCII)) << c.NAME << " " << style_name(style);
            EXPECT_EQ(d.ROWS, static_cast<int32_t>(c.SHOWN.size())) << c.NAME;
        }
    }
    // Inverted, a partnerless last row of paper is a line of upper halves.
    EXPECT_EQ(draw_file("p.pic", PIC_FILE(4, 1, {0, 0}), {true, false, 0}).LINES,
              std::vector<std::string>{"\u2580\u2580\u2580\u2580"});
}

// Wider than the columns to fit, a drawing is scaled down by the smallest
// whole factor that fits: a cell is ink where any of its pixels is.
TEST(InspectDraw, AWideBitmapIsScaledToFit) {
    std::mt19937 rng(11);
    // Sparse ink, so that cells of paper are left.
    DRAWING g = RANDOM_DRAWING(rng, 50, 9);
    for (std::string& row : g)
        for (size_t x = 0; x < row.size(); ++x)
            if (rng() % 4 != 0) row[x] = '.';
    BYTES file = PIC_FILE(50, 9, JOIN(DRAWING_ROWS(g, ROW_BYTES(50), false)));
    struct CASE {
        uint32_t COLUMNS;
        int SCALE;
    };
    for (CASE c : {CASE{8, 7}, CASE{25, 2}, CASE{49, 2}, CASE{50, 1}, CASE{1, 50}}) {
        DRAWING cells;
        for (size_t y = 0; y < g.size(); y += static_cast<size_t>(c.SCALE)) {
            std::string line;
            for (size_t x = 0; x < 50; x += static_cast<size_t>(c.SCALE)) {
                bool any = false;
                for (size_t dy = 0; dy < static_cast<size_t>(c.SCALE) && y + dy < g.size(); ++dy)
                    for (size_t dx = 0; dx < static_cast<size_t>(c.SCALE) && x + dx < 50; ++dx)
                        any = any || g[y + dy][x + dx] == '#';
                line += any ? '#' : '.';
            }
            cells.push_back(line);
        }
        for (look::STYLE style : STYLES) {
            if (style.INVERT) continue;
            style.COLUMNS = c.COLUMNS;
            std::vector<std::string> expected = drawing(cells, false, style.ASCII);
            if (c.SCALE > 1)
                expected.insert(expected.begin(), "(scaled down by " + std::to_string(c.SCALE) + ": a cell is " +
                                                      std::to_string(c.SCALE) + " x " + std::to_string(c.SCALE) +
                                                      " pixels, ink where any of them is)");
            DRAWN d = draw_file("w.pic", file, style);
            EXPECT_EQ(d.LINES, expected) << c.COLUMNS << " " << style_name(style);
            EXPECT_EQ(d.ROWS, 9);
        }
    }
}

TEST(InspectDraw, ZeroWidthGivesEmptyLines) {
    BYTES file = PIC_FILE(0, 3, {});
    EXPECT_EQ(draw_file("z.pic", file, {false, false, 0}).LINES, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(draw_file("z.pic", file, {false, true, 0}).LINES, (std::vector<std::string>{"", "", ""}));
}

// ---- the split plan -------------------------------------------------------------

namespace {

// COUNT bitmaps of 16 x 1 in a linked file whose descriptors all point at
// DATA but the last, which points AT bytes into it (a part of the others').
BYTES SHARED(uint16_t count, const BYTES& data, uint32_t at) {
    BYTES file = PIC_SIGNATURE;
    ADD16(file, count);
    for (uint16_t k = 0; k < count; ++k) {
        BITMAP p = BITMAP_OF(16, static_cast<int>(data.size() / 2), data);
        uint32_t offset = 12u * (count - 1u - k) + (k + 1u == count ? at : 0u);
        if (k + 1u == count) p = BITMAP_OF(16, 1, BYTES(data.begin() + at, data.begin() + at + 2));
        ADD_DESCRIPTOR(file, p, offset);
    }
    return CAT(file, data);
}

const std::vector<BITMAP> THREE = {BITMAP_OF(16, 2, {1, 2, 3, 4}), BITMAP_OF(48, 2, {0, 0, 3, 0, 0, 0, 3, 0}),
                                   BITMAP_OF(-3, 1, {9})};

// The header -L writes for THREE under NAMES, as text.
std::string header_text(const std::string& head, const std::vector<std::string>& names) {
    std::vector<PH_PICTURE> pictures;
    for (size_t k = 0; k < names.size(); ++k) pictures.push_back({names[k], THREE[k].WIDTH, THREE[k].HEIGHT});
    return CRLF_LINES(PH_LINES(head, pictures));
}

// A plan and the files it makes, each made from the file.
struct PIECE {
    std::string NAME;
    ::BYTES BYTES;
};
struct PLANNED : look::SPLIT_PLAN {
    std::vector<PIECE> FILES;
};

PLANNED split_of(std::string_view name, const BYTES& file, const BYTES* header) {
    const look::SOURCE source = look::source_of(file);
    static const BYTES none;
    const look::SOURCE header_source = look::source_of(header != nullptr ? *header : none);
    PLANNED split{look::plan_split(name, source, header != nullptr ? &header_source : nullptr), {}};
    for (size_t k = 0; k < split.NAMES.size(); ++k) {
        PIECE piece{split.NAMES[k], {}};
        EXPECT_TRUE(look::make_piece(split, source, k, piece.BYTES)) << split.NAMES[k];
        split.FILES.push_back(std::move(piece));
    }
    return split;
}

std::vector<std::string> names_of(const PLANNED& plan) {
    std::vector<std::string> names;
    for (const auto& f : plan.FILES) names.push_back(f.NAME);
    return names;
}

}  // namespace

TEST(InspectSplit, PiecesTakeTheHeadersNamesAndKeepTheirBytes) {
    // The version bytes go to every piece as they are.
    BYTES file = WITH_VERSIONS(LINKED_FILE(THREE), '1', '2');
    BYTES header = TEXT_BYTES(header_text("ICONS", {"ARROW", "CROSS", "B-2"}));
    PLANNED plan = split_of("Icons.PIC", file, &header);
    ASSERT_EQ(plan.REFUSAL, "");
    EXPECT_TRUE(plan.NAMES_FROM_HEADER);
    // A byte count other than the plain size is compressed storage.
    EXPECT_EQ(names_of(plan), (std::vector<std::string>{"arrow.pic", "cross.pix", "b-2.pix", "icons.plk"}));
    for (size_t k = 0; k < THREE.size(); ++k)
        EXPECT_EQ(HEX(plan.FILES[k].BYTES), HEX(WITH_VERSIONS(PIC_FILE(THREE[k]), '1', '2'))) << k;
    EXPECT_EQ(std::string(plan.FILES[3].BYTES.begin(), plan.FILES[3].BYTES.end()),
              CRLF_LINES({"arrow.pic", "cross.pix", "b-2.pix"}));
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
        {"x.y.pic", 2, "x_y_000.pic", "x_y_001.pic"},  // a dot would end the name
        {"a.pic", 2, "a_000.pic", "a_001.pic"},
    };
    for (const CASE& c : cases) {
        std::vector<BITMAP> pics(c.COUNT, BITMAP_OF(16, 1, {0x81, 0x18}));
        PLANNED plan = split_of(c.FILE_NAME, LINKED_FILE(pics), nullptr);
        ASSERT_EQ(plan.FILES.size(), c.COUNT + 1) << c.FILE_NAME;
        EXPECT_FALSE(plan.NAMES_FROM_HEADER);
        EXPECT_EQ(plan.FILES.front().NAME, c.FIRST) << c.FILE_NAME;
        EXPECT_EQ(plan.FILES[c.COUNT - 1].NAME, c.LAST) << c.FILE_NAME;
        for (size_t k = 0; k + 1 < plan.FILES.size(); ++k)
            EXPECT_LE(plan.FILES[k].NAME.size(), 12u) << plan.FILES[k].NAME;
    }
    EXPECT_EQ(split_of("set.pic", LINKED_FILE({}), nullptr).FILES.size(), 1u);
}

// A header the names are not taken from: not in the linker's form for this
// file, or naming files that could not be linked again.
TEST(InspectSplit, HeadersThatDoNotNameEveryIndex) {
    const std::vector<std::string> names = {"ARROW", "CROSS", "BOX"};
    const std::string good = header_text("ICONS", names);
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
        {"a picture missing", header_text("ICONS", {"ARROW", "CROSS"})},
        {"its index line missing", without("#define ICONS_BOX   2")},
        {"its width line missing", without("#define ICONS_CROSS_WIDTH  48")},
        {"indices out of order", replaced(good, "ICONS_CROSS   1", "ICONS_CROSS   2")},
        {"a number not in the linker's field", replaced(good, "ICONS_BOX   2", "ICONS_BOX 2")},
        {"another output's header", header_text("LOGOS", names)},
        {"no first line", replaced(good, "/* $CONVERT$ */", "")},
        {"a line after the last", good + "extra\r\n"},
        {"two pictures of one name", header_text("ICONS", {"ARROW", "BOX", "BOX"})},
        {"a name of nine characters", header_text("ICONS", {"ARROW", "CROSS", "NINECHARS"})},
        {"a name that a list cannot hold", header_text("ICONS", {"ARROW", "CR*SS", "BOX"})},
    };
    BYTES file = LINKED_FILE(THREE);
    for (const CASE& c : cases) {
        BYTES header = TEXT_BYTES(c.TEXT);
        PLANNED plan = split_of("icons.pic", file, &header);
        EXPECT_FALSE(plan.NAMES_FROM_HEADER) << c.WHAT;
        EXPECT_EQ(plan.FILES.front().NAME, "icon_000.pic") << c.WHAT;
        EXPECT_EQ(plan.CAVEATS, std::vector<std::string>{"the header beside it does not name every bitmap as -L writes "
                                                         "it, so the names were made from the file's name"})
            << c.WHAT;
    }
    // Line ends of LF alone still name them, but -L writes CR LF.
    std::string lf = good;
    for (size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
    BYTES header = TEXT_BYTES(lf);
    PLANNED plan = split_of("icons.pic", file, &header);
    EXPECT_TRUE(plan.NAMES_FROM_HEADER);
    EXPECT_EQ(plan.FILES.front().NAME, "arrow.pic");
    EXPECT_EQ(plan.CAVEATS, std::vector<std::string>{"-L writes a header unlike the one beside it"});
}

TEST(InspectSplit, RefusalsAndCaveats) {
    BYTES whole = LINKED_FILE(THREE);
    struct REFUSED {
        BYTES FILE;
        std::string REFUSAL;
    };
    const REFUSED refused[] = {
        {PCX_CODES(PCX_SIZE(8, 1, 1), {0}), "not a picture file"},
        {CUT_TO(whole, 6), "header ends early (6 of 8 bytes)"},
        {CUT_TO(whole, 40), "header ends early (40 of 44 bytes)"},
        {CUT_TO(whole, whole.size() - 1), "data of bitmap 2 ends early (1 byte announced, 0 present)"},
        {SHARED(3, {1, 2}, 0), "bitmaps 0 and 1 share their stored data (-L never writes such a file)"},
        // Bitmap 1's data begins in bitmap 0's second byte.
        {SHARED(2, {1, 2, 3, 4}, 1), "bitmaps 0 and 1 share their stored data (-L never writes such a file)"},
    };
    for (const REFUSED& r : refused) {
        PLANNED plan = split_of("icons.pic", r.FILE, nullptr);
        EXPECT_EQ(plan.REFUSAL, r.REFUSAL);
        EXPECT_TRUE(plan.FILES.empty()) << r.REFUSAL;
    }

    struct CAVEAT {
        std::string FILE_NAME;
        BYTES FILE;
        std::string CAVEAT;
    };
    BYTES gap = LINKED_FILE({BITMAP_OF(16, 1, {1, 2})});
    gap.push_back(0);  // a byte after the last data
    BYTES own = LINKED_FILE({BITMAP_OF(16, 1, {1, 2}), BITMAP_OF(16, 1, {3, 4})});
    const CAVEAT caveats[] = {
        {"icons.pic", gap, "its bitmaps are not laid out as -L lays them out"},
        {"longnames.pic", whole,
         "-L takes a list name of 1 to 8 letters, digits or _-$~!#%&'()@^{}` not beginning with -, and longnames.plk "
         "is not one"},
        {"-x.pic", whole,
         "-L takes a list name of 1 to 8 letters, digits or _-$~!#%&'()@^{}` not beginning with -, and -x.plk is not "
         "one"},
        // The made name of bitmap 0 is the linked file's own.
        {"abcd_000.pic", own,
         "bitmap 0 would be named abcd_000.pic like the linked file, and -L refuses a list naming its own output"},
    };
    for (const CAVEAT& c : caveats) {
        PLANNED plan = split_of(c.FILE_NAME, c.FILE, nullptr);
        EXPECT_EQ(plan.REFUSAL, "");
        EXPECT_EQ(plan.CAVEATS, std::vector<std::string>{c.CAVEAT}) << c.FILE_NAME;
    }
    EXPECT_TRUE(split_of("icons.pic", whole, nullptr).CAVEATS.empty());
}

// ---- the command line, run ----------------------------------------------------------

TEST(InspectRun, HelpAddsALineForEachLongOption) {
    SCRATCH s;
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"--help"}, KEEP_STDERR);
    EXPECT_EQ(r.STATUS, 0);
    std::vector<std::string> lines = USAGE_LINES;
    lines.push_back("picvert --info FILE...                                Describe picture files and PCX images");
    lines.push_back("picvert --show [--invert] [--ascii] [--full] FILE...  Describe them and draw their bitmaps");
    lines.push_back(
        "picvert --split FILE [DIR]                            One picture file per bitmap, and a list linking them");
    lines.push_back("picvert --to FORMAT [--invert] [--dir DIR | --output FILE] [--verbose] [--] FILE...");
    lines.push_back(
        "                                                      Convert to png, pbm, pcx, pic, pix, asm, fsc or char");
    EXPECT_EQ(r.STDOUT, LF_LINES(lines));
    EXPECT_EQ(r.STDERR, "");
}

// Any other first word is the DOS command line's, as before.
TEST(InspectRun, OtherCommandLinesAreTheDosOnes) {
    SCRATCH s;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--bogus"}, {"--INFO", "x"}, {"-W", "--info", "x"}, {"-S", "--help"}}) {
        RUN_RESULT r = RUN_PICVERT(s.DIR, args, KEEP_STDERR);
        EXPECT_EQ(r.STATUS, 2) << args[0];  // a wrong DOS command line
        EXPECT_EQ(r.STDOUT, args[0] == "-S" ? "" : CRLF_LINES(USAGE_LINES)) << args[0];
        EXPECT_EQ(r.STDERR, "") << args[0];
    }
}

TEST(InspectRun, ExitStatusesOfInfoAndShow) {
    SCRATCH s;
    s.WRITE("a.pic", PIC_FILE(16, 2, {1, 0, 0, 0x80}));
    s.WRITE("c.pcx", PCX_HEAD({.X1 = 7, .NPLANES = 4, .BPLIN = 1}));
    s.WRITE("bad.pic", PIC_FILE(BITMAP{0x1234, 16, 2, {1, 0, 0, 0x80}}));
    s.WRITE("--odd", PIC_FILE(16, 1, {0, 0}));
    s.WRITE_TEXT("text", "hello");
    s.MKDIR("sub");
    ASSERT_EQ(::mkfifo(s.PATH("pipe").c_str(), 0600), 0);  // refused, never waited on
    const std::string a = "a.pic: picture, 16 x 2, plain storage, 4 bytes, checksum ok";
    const std::string c =
        "c.pcx: PCX, 8 x 1, 1 bit per pixel, 4 planes, 1 byte per row, not read by picvert (one bit per pixel in one "
        "plane only)";
    struct CASE {
        std::vector<std::string> ARGS;
        int STATUS;
        std::string OUT;
        std::string ERR;
    };
    const CASE cases[] = {
        {{"--info", "a.pic", "c.pcx"}, 0, LF_LINES({a, c}), ""},
        {{"--info", "a.pic", "gone.pic", "c.pcx"},
         1,
         LF_LINES({a, c}),
         "picvert: gone.pic: No such file or directory\n"},
        {{"--info", "sub"}, 1, "", "picvert: sub: Is a directory\n"},
        {{"--info", "pipe", "a.pic"}, 1, LF_LINES({a}), "picvert: pipe: not a regular file\n"},
        {{"--info", "text"}, 1, "text: neither a picture file nor a PCX image\n", ""},
        {{"--info", "bad.pic"},
         1,
         LF_LINES({"bad.pic: picture, 16 x 2, plain storage, 4 bytes, checksum bad (stored 1234h, data " +
                   hex4(CRC({1, 0, 0, 0x80})) + "h)"}),
         ""},
        {{"--info", "--", "--odd"}, 0, "--odd: picture, 16 x 1, plain storage, 2 bytes, checksum ok\n", ""},
        {{"--show", "--ascii", "a.pic", "--invert"}, 0, LF_LINES({a, ".###############", "###############."}), ""},
        {{"--show", "a.pic"}, 0, LF_LINES({a, "\u2580              \u2584"}), ""},
        {{"--info"}, 2, "", "picvert: --info: FILE missing\n"},
        {{"--show", "--invert"}, 2, "", "picvert: --show: FILE missing\n"},
        {{"--info", "--ascii", "a.pic"}, 2, "", "picvert: --ascii: unknown option\n"},
        {{"--show", "--bogus", "a.pic"}, 2, "", "picvert: --bogus: unknown option\n"},
        {{"--help", "a.pic"}, 2, "", "picvert: a.pic: --help takes no arguments\n"},
        {{"--split"}, 2, "", "picvert: --split: FILE missing\n"},
        {{"--split", "a.pic", "sub", "more"}, 2, "", "picvert: more: one FILE and one DIR at most\n"},
    };
    for (const CASE& k : cases) {
        RUN_RESULT r = RUN_PICVERT(s.DIR, k.ARGS, KEEP_STDERR);
        std::string what = k.ARGS[0] + (k.ARGS.size() > 1 ? " " + k.ARGS[1] : "");
        EXPECT_EQ(r.STATUS, k.STATUS) << what;
        EXPECT_EQ(r.STDOUT, k.OUT) << what;
        EXPECT_EQ(r.STDERR, k.ERR) << what;
    }
}

// Host paths as given: no 127-character limit, no DOS name rules.
TEST(InspectRun, LongPathsAndUnixNames) {
    SCRATCH s;
    std::string deep = std::string(60, 'd') + "/" + std::string(60, 'e') + "/" + std::string(60, 'f');
    s.MKDIR(deep);
    std::string name = deep + "/a picture with blanks.pic";
    s.WRITE(name, PIC_FILE(16, 1, {0, 0}));
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"--info", name}, KEEP_STDERR);
    EXPECT_EQ(r.STATUS, 0) << r.STDERR;
    EXPECT_EQ(r.STDOUT, name + ": picture, 16 x 1, plain storage, 2 bytes, checksum ok\n");
}

namespace {

// In a child process: the program run in DIR on ARGS, in its place.
[[noreturn]] void EXEC_PICVERT_IN(const std::string& dir, const std::vector<std::string>& args) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    std::vector<std::string> words = {PICVERT_BIN};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// The program run with its standard output on a terminal COLUMNS wide (a
// pseudo-terminal); what it wrote there, its CR LF line ends made LF.
std::string RUN_ON_TERMINAL(const std::string& dir, const std::vector<std::string>& args, uint16_t columns) {
    int master = -1;
    int slave = -1;
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = columns;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return "";
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(master);
        ::dup2(slave, 1);
        EXEC_PICVERT_IN(dir, args);
    }
    ::close(slave);
    std::string text;
    char chunk[4096];
    ssize_t n;
    // The terminal reports an error once the program has ended and closed it.
    while ((n = ::read(master, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
    ::close(master);
    ::waitpid(pid, nullptr, 0);
    std::string lf;
    for (char c : text)
        if (c != '\r') lf += c;
    return lf;
}

}  // namespace

// Files of 3 GB (sparse) are read only as far as their kind reaches: run
// with its address space held to 256 MB, the program could not hold one.
// The sanitizers' shadow memory needs more, so their builds skip this.
TEST(InspectRun, HugeFilesAreReadOnlyAsFarAsTheirKindReaches) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address space limit and AddressSanitizer do not go together";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "an address space limit and AddressSanitizer do not go together";
#endif
#endif
    SCRATCH s;
    const uintmax_t huge = uintmax_t{3} << 30;
    s.WRITE("huge.bin", {'x'});
    fs::resize_file(s.PATH("huge.bin"), huge);
    s.WRITE("row.pcx", PCX_CODES(PCX_SIZE(8, 1, 1), {0x81}));
    fs::resize_file(s.PATH("row.pcx"), huge);
    s.WRITE("icons.pic", LINKED_FILE({BITMAP_OF(16, 1, {1, 2}), BITMAP_OF(16, 1, {3, 4})}));
    s.WRITE_TEXT("icons.ph", "/* $CONVERT$ */\r\n");
    fs::resize_file(s.PATH("icons.ph"), huge);
    s.MKDIR("out");
    auto run = [&](const std::vector<std::string>& args) {
        return RUN_IN_CHILD(
            [&] {
                struct rlimit limit {
                    256u << 20, 256u << 20
                };
                if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
                EXEC_PICVERT_IN(s.DIR, args);
            },
            KEEP_STDERR);
    };
    RUN_RESULT r = run({"--info", "huge.bin", "row.pcx"});
    EXPECT_EQ(r.STATUS, 1) << r.STDERR;
    EXPECT_EQ(r.STDOUT, LF_LINES({"huge.bin: neither a picture file nor a PCX image",
                                  "row.pcx: PCX, 8 x 1, 1 bit per pixel, 1 plane, 1 byte per row, read by picvert"}));
    r = run({"--split", "huge.bin"});
    EXPECT_EQ(r.STDERR, "picvert: huge.bin: not a picture file\n");
    r = run({"--split", "icons.pic", "out"});
    EXPECT_EQ(r.STATUS, 0) << r.STDERR;
    EXPECT_EQ(r.STDERR,
              "picvert: icons.pic: -L of its list will not make it again: the header beside it does not "
              "name every bitmap as -L writes it, so the names were made from the file's name\n");
    EXPECT_EQ(s.READ_TEXT("out/icons.plk"), CRLF_LINES({"icon_000.pic", "icon_001.pic"}));
}

// On a terminal a drawing fits its width unless --full asks for every pixel.
TEST(InspectRun, ATerminalGetsADrawingThatFits) {
    SCRATCH s;
    std::mt19937 rng(5);
    DRAWING g = RANDOM_DRAWING(rng, 50, 2);
    s.WRITE("w.pic", PIC_FILE(50, 2, JOIN(DRAWING_ROWS(g, ROW_BYTES(50), false))));
    const std::string head = "w.pic: picture, 50 x 2, plain storage, 16 bytes, checksum ok";
    std::string cells;
    for (size_t x = 0; x < 50; x += 3) {
        bool any = false;
        for (size_t dx = 0; dx < 3 && x + dx < 50; ++dx) any = any || g[0][x + dx] == '#' || g[1][x + dx] == '#';
        cells += any ? '#' : '.';
    }
    EXPECT_EQ(RUN_ON_TERMINAL(s.DIR, {"--show", "--ascii", "w.pic"}, 20),
              LF_LINES({head, "(scaled down by 3: a cell is 3 x 3 pixels, ink where any of them is)", cells}));
    EXPECT_EQ(RUN_ON_TERMINAL(s.DIR, {"--show", "--ascii", "--full", "w.pic"}, 20), LF_LINES({head, g[0], g[1]}));
    EXPECT_EQ(RUN_ON_TERMINAL(s.DIR, {"--show", "--ascii", "w.pic"}, 50), LF_LINES({head, g[0], g[1]}));
    // Not on a terminal, every pixel.
    EXPECT_EQ(RUN_PICVERT(s.DIR, {"--show", "--ascii", "w.pic"}).STDOUT, LF_LINES({head, g[0], g[1]}));
}

// A control byte of a name reaches no terminal: the long options' lines
// show it as a backslash and three octal digits; the files keep their names.
TEST(InspectRun, ControlBytesOfNamesAreShownEscaped) {
    SCRATCH s;
    const std::string red = "r\033[31m\x7F.pic";  // ESC [ 3 1 m, then DEL
    s.WRITE(red, PIC_FILE(16, 1, {0, 0}));
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"--info", red, "gone\a"}, KEEP_STDERR);
    EXPECT_EQ(r.STATUS, 1);
    EXPECT_EQ(r.STDOUT, "r\\033[31m\\177.pic: picture, 16 x 1, plain storage, 2 bytes, checksum ok\n");
    EXPECT_EQ(r.STDERR, "picvert: gone\\007: No such file or directory\n");

    // The list keeps the file's name, and the line that says -L will not
    // take it shows that name escaped.
    s.MKDIR("out");
    const std::string tab = "t\tab.pic";
    s.WRITE(tab, LINKED_FILE({BITMAP_OF(16, 1, {1, 2}), BITMAP_OF(16, 1, {3, 4})}));
    r = RUN_PICVERT(s.DIR, {"--split", tab, "out"}, KEEP_STDERR);
    EXPECT_EQ(r.STATUS, 0);
    EXPECT_EQ(r.STDERR,
              "picvert: t\\011ab.pic: -L of its list will not make it again: -L takes a list name of 1 to 8 "
              "letters, digits or _-$~!#%&'()@^{}` not beginning with -, and t\\011ab.plk is not one\n");
    EXPECT_TRUE(s.EXISTS("out/t\tab.plk"));
    EXPECT_EQ(s.READ_TEXT("out/t\tab.plk"), CRLF_LINES({"t_ab_000.pic", "t_ab_001.pic"}));
}

// ---- --split, then -L ---------------------------------------------------------------

namespace {

// The pictures of a round trip: every third one in compressed storage.
std::vector<BITMAP> round_trip_pictures(size_t n, bool compressed) {
    std::vector<BITMAP> pics;
    for (size_t k = 0; k < n; ++k) {
        int w = 1 + static_cast<int>(k * 7 % 40);
        int h = 1 + static_cast<int>(k % 5);
        std::mt19937 rng(static_cast<unsigned>(k));
        ROWS rows = DRAWING_ROWS(RANDOM_DRAWING(rng, w, h), ROW_BYTES(w), false);
        // Row 1 all zero words, so that compressed storage differs.
        if (h > 1) rows[1].assign(rows[1].size(), 0);
        pics.push_back(BITMAP_OF(w, h, compressed && k % 3 == 1 ? PIX_ENCODE(rows) : JOIN(rows)));
    }
    return pics;
}

// Links single pictures with -L in DIR as SET; the pictures are named
// p<k>.pic, or .pix when compressed.  Returns the linked file's name.
std::string link_set(const SCRATCH& s, const std::string& dir, const std::vector<BITMAP>& pics) {
    std::string list;
    for (size_t k = 0; k < pics.size(); ++k) {
        bool pix = pics[k].DATA.size() != static_cast<size_t>(ROW_BYTES(pics[k].WIDTH) * pics[k].HEIGHT);
        std::string name = "p" + std::to_string(k) + (pix ? ".pix" : ".pic");
        s.WRITE(dir + "/" + name, PIC_FILE(pics[k]));
        list += name + "\r\n";
    }
    s.WRITE_TEXT(dir + "/set.plk", list);
    RUN_RESULT r = RUN_PICVERT(s.PATH(dir), {"-L", "set"});
    EXPECT_EQ(r.STATUS, 0) << r.STDOUT;
    return MADE_NAME("SET.PIC");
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
                std::vector<BITMAP> pics = round_trip_pictures(n, compressed);
                std::string linked_name = link_set(s, "make", pics);
                ASSERT_TRUE(s.EXISTS("make/" + linked_name)) << what;
                BYTES original = s.READ("make/" + linked_name);
                ASSERT_EQ(HEX(original), HEX(LINKED_FILE(pics))) << what;
                std::string header_name = MADE_NAME("SET.PH");
                BYTES header = s.READ("make/" + header_name);
                s.WRITE("in/" + linked_name, original);
                if (with_header) s.WRITE("in/" + header_name, header);

                RUN_RESULT r = RUN_PICVERT(s.DIR, {"--split", "in/" + linked_name, "out"}, KEEP_STDERR);
                ASSERT_EQ(r.STATUS, 0) << what << ": " << r.STDERR;
                EXPECT_EQ(r.STDOUT, "") << what;
                EXPECT_EQ(r.STDERR, "") << what;
                std::vector<std::string> written;
                for (const auto& e : fs::directory_iterator(s.PATH("out")))
                    written.push_back(e.path().filename().string());
                EXPECT_EQ(written.size(), n + 1) << what;  // nothing else, no temporary
                std::string first = with_header ? "p0.pic" : "set_000.pic";
                EXPECT_TRUE(s.EXISTS("out/" + first)) << what;
                EXPECT_TRUE(s.EXISTS("out/set.plk")) << what;

                RUN_RESULT l = RUN_PICVERT(s.PATH("out"), {"-L", "set"});
                ASSERT_EQ(l.STATUS, 0) << what << ": " << l.STDOUT;
                EXPECT_EQ(HEX(s.READ("out/" + MADE_NAME("SET.PIC"))), HEX(original)) << what;
                if (with_header) {
                    EXPECT_EQ(s.READ_TEXT("out/" + MADE_NAME("SET.PH")), std::string(header.begin(), header.end()))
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
    std::vector<BITMAP> pics = round_trip_pictures(4, true);
    std::string linked_name = link_set(s, "make", pics);
    BYTES original = s.READ("make/" + linked_name);
    std::string header_name = MADE_NAME("SET.PH");
    s.WRITE("in/" + linked_name, original);
    s.WRITE("in/" + header_name, s.READ("make/" + header_name));
    RUN_RESULT r = RUN_PICVERT(s.PATH("in"), {"--split", linked_name}, KEEP_STDERR);
    ASSERT_EQ(r.STATUS, 0) << r.STDERR;
    EXPECT_TRUE(s.EXISTS("in/p1.pix"));
    ASSERT_EQ(RUN_PICVERT(s.PATH("in"), {"-L", "set"}).STATUS, 0);
    EXPECT_EQ(HEX(s.READ("in/" + MADE_NAME("SET.PIC"))), HEX(original));
    EXPECT_EQ(s.READ("in/" + MADE_NAME("SET.PH")), s.READ("make/" + header_name));
}

// The pieces of a split are put in place together however many there are:
// more than an output run ever holds in waiting at once.
TEST(InspectRun, ASplitOfManyPiecesPutsThemAllInPlace) {
    SCRATCH s;
    s.MKDIR("out");
    std::vector<BITMAP> pics;
    for (uint8_t k = 0; k < 40; ++k) pics.push_back(BITMAP_OF(16, 1, {k, 1}));
    s.WRITE("icons.pic", LINKED_FILE(pics));
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"--split", "icons.pic", "out"}, KEEP_STDERR);
    ASSERT_EQ(r.STATUS, 0) << r.STDERR;
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(s.PATH("out"))) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 41u);  // nothing else, no temporary
    EXPECT_EQ(s.READ("out/icon_039.pic"), PIC_FILE(16, 1, {39, 1}));
}

TEST(InspectRun, SplitWritesNothingWhereAFileExists) {
    SCRATCH s;
    s.MKDIR("out");
    s.WRITE("icons.pic", LINKED_FILE({BITMAP_OF(16, 1, {1, 2}), BITMAP_OF(16, 1, {3, 4}), BITMAP_OF(16, 1, {5, 6})}));
    s.WRITE_TEXT("out/ICON_001.PIC", "mine");
    s.WRITE_TEXT("out/Icons.Plk", "mine too");
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"--split", "icons.pic", "out"}, KEEP_STDERR);
    EXPECT_EQ(r.STATUS, 1);
    EXPECT_EQ(r.STDERR, "picvert: out/ICON_001.PIC: File exists\npicvert: out/Icons.Plk: File exists\n");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(s.PATH("out"))) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"ICON_001.PIC", "Icons.Plk"}));
    EXPECT_EQ(s.READ_TEXT("out/ICON_001.PIC"), "mine");
}

// Bitmaps that share their data are refused before anything is written:
// their pieces would outgrow the file without bound.
TEST(InspectRun, SplitRefusesBitmapsThatShareTheirData) {
    SCRATCH s;
    s.MKDIR("out");
    s.WRITE("shared.pic", SHARED(1000, BYTES(64, 0x5A), 0));
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"--split", "shared.pic", "out"}, KEEP_STDERR);
    EXPECT_EQ(r.STATUS, 1);
    EXPECT_EQ(r.STDERR, "picvert: shared.pic: bitmaps 0 and 1 share their stored data (-L never writes such a file)\n");
    EXPECT_TRUE(fs::is_empty(s.PATH("out")));
}

// The names in DIR, sorted, each removed, so that the next run finds it empty.
std::vector<std::string> TAKE_ALL(const std::string& dir) {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    for (const std::string& name : left) fs::remove(dir + "/" + name);
    return left;
}

// A split stopped by SIGINT at any file it creates or renames takes back
// every piece it made, then ends by that signal; stopped at the rename of
// its last piece, it ends by the signal with every piece in place.
TEST(InspectRun, AnInterruptedSplitTakesBackWhatItMade) {
    SCRATCH s;
    s.MKDIR("out");
    s.WRITE("icons.pic", LINKED_FILE({BITMAP_OF(16, 1, {1, 2}), BITMAP_OF(16, 1, {3, 4}), BITMAP_OF(16, 1, {5, 6})}));
    const std::vector<std::string> pieces = {"icon_000.pic", "icon_001.pic", "icon_002.pic", "icons.plk"};
    for (HOST_FAULT_KIND kind : {HOST_FAULT_OPEN, HOST_FAULT_RENAME}) {
        uint32_t call = 1;
        for (;; ++call) {
            SCOPED_TRACE(std::string(kind == HOST_FAULT_OPEN ? "open " : "rename ") + std::to_string(call));
            RUN_RESULT r = RUN_IN_CHILD([&] {
                if (::chdir(s.DIR.c_str()) != 0) ::_exit(126);
                HOST_FAULT_ARM_SIGNAL(kind, call, SIGINT);
                char* argv[] = {const_cast<char*>("picvert"), const_cast<char*>("--split"),
                                const_cast<char*>("icons.pic"), const_cast<char*>("out"), nullptr};
                ::_exit(run_long_option(4, argv));
            });
            std::vector<std::string> left = TAKE_ALL(s.PATH("out"));
            if (r.STATUS == 0) break;  // no such call: every one was tried
            EXPECT_EQ(r.STATUS, 128 + SIGINT);
            if (!left.empty()) {
                EXPECT_EQ(kind, HOST_FAULT_RENAME);
                EXPECT_EQ(left, pieces);
            }
        }
        EXPECT_GT(call, kind == HOST_FAULT_OPEN ? 4u : 3u);  // each piece's creation or rename was tried
    }
}

// A split whose hangup and interrupt were ignored when it started (nohup, a
// script's background job) goes on to its end when either comes, whichever
// step it comes at.
TEST(InspectRun, ASplitWithIgnoredSignalsGoesOnToItsEnd) {
    SCRATCH s;
    s.MKDIR("out");
    s.WRITE("icons.pic", LINKED_FILE({BITMAP_OF(16, 1, {1, 2}), BITMAP_OF(16, 1, {3, 4}), BITMAP_OF(16, 1, {5, 6})}));
    const std::vector<std::string> pieces = {"icon_000.pic", "icon_001.pic", "icon_002.pic", "icons.plk"};
    for (int sig : {SIGHUP, SIGINT}) {
        for (HOST_FAULT_KIND kind : {HOST_FAULT_OPEN, HOST_FAULT_RENAME}) {
            for (uint32_t call = 1; call <= 4; ++call) {
                SCOPED_TRACE(std::string(strsignal(sig)) + (kind == HOST_FAULT_OPEN ? " at open " : " at rename ") +
                             std::to_string(call));
                RUN_RESULT r = RUN_IN_CHILD([&] {
                    if (::chdir(s.DIR.c_str()) != 0) ::_exit(126);
                    ::signal(SIGHUP, SIG_IGN);
                    ::signal(SIGINT, SIG_IGN);
                    HOST_FAULT_ARM_SIGNAL(kind, call, sig);
                    char* argv[] = {const_cast<char*>("picvert"), const_cast<char*>("--split"),
                                    const_cast<char*>("icons.pic"), const_cast<char*>("out"), nullptr};
                    ::_exit(run_long_option(4, argv));
                });
                std::vector<std::string> left = TAKE_ALL(s.PATH("out"));
                EXPECT_EQ(r.STATUS, 0);
                EXPECT_EQ(left, pieces);
            }
        }
    }
}

TEST(InspectRun, SplitFailures) {
    SCRATCH s;
    s.WRITE("icons.pic", LINKED_FILE({BITMAP_OF(16, 1, {1, 2})}));
    BYTES cut = LINKED_FILE({BITMAP_OF(16, 1, {1, 2}), BITMAP_OF(16, 2, {3, 4, 5, 6})});
    cut.resize(cut.size() - 1);
    s.WRITE("cut.pic", cut);
    s.WRITE("p.pcx", PCX_CODES(PCX_SIZE(8, 1, 1), {0}));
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
        RUN_RESULT r = RUN_PICVERT(s.DIR, c.ARGS, KEEP_STDERR);
        EXPECT_EQ(r.STATUS, 1) << c.ARGS[1];
        EXPECT_EQ(r.STDERR, c.ERR) << c.ARGS[1];
        EXPECT_EQ(s.LIST(), before) << c.ARGS[1];
    }
}

// A file -L would not make again is split all the same, with word of why.
TEST(InspectRun, SplitSaysWhenLinkWillNotMakeTheFileAgain) {
    SCRATCH s;
    s.MKDIR("out");
    const BYTES linked = LINKED_FILE({BITMAP_OF(16, 1, {1, 2}), BITMAP_OF(32, 1, {0, 0, 1, 0})});
    s.WRITE("v.pic", WITH_VERSIONS(linked, '2', '1'));
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"--split", "v.pic", "out"}, KEEP_STDERR);
    EXPECT_EQ(r.STATUS, 0);
    EXPECT_EQ(r.STDERR,
              "picvert: v.pic: -L of its list will not make it again: its version bytes are not 0 0, which -L "
              "writes\n");
    ASSERT_EQ(RUN_PICVERT(s.PATH("out"), {"-L", "v"}).STATUS, 0);
    EXPECT_EQ(HEX(s.READ("out/" + MADE_NAME("V.PIC"))), HEX(linked));
}
