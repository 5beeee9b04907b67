// The netpbm codec: images that netpbm wrote in every kind read as the
// drawing they hold; the header's rules (comments, white space, maxval); the
// ink threshold; the P4 writer read back and by netpbm; damaged and cut
// files give a reason.
#include "codecs/netpbm.h"

#include "tests/codec_fixtures.h"
#include "tests/interop/run_tool.h"
#include "tests/testkit.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using codecs::ink_row_bytes;

DECODED DECODE(const std::vector<uint8_t>& file) {
    return DECODE_WITH<codecs::netpbm_reader>(file, codecs::netpbm_open, codecs::netpbm_read_row);
}

std::vector<uint8_t> BYTES_OF(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

DECODED DECODE_TEXT(const std::string& text) { return DECODE(BYTES_OF(text)); }

const char* const DRAWN[] = {
    "nb_p1.pbm", "nb_p4.pbm", "nb_p2.pgm",    "nb_p5.pgm",    "nb_p5_16.pgm",
    "nb_p3.ppm", "nb_p6.ppm", "nb_p6_16.ppm", "nb_p3_16.ppm",
};

TEST(NetpbmReader, EveryKindNetpbmWritesReadsAsTheDrawing) {
    for (const char* name : DRAWN) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file = READ_FIXTURE(name);
        EXPECT_TRUE(codecs::is_netpbm(file));
        const DECODED d = DECODE(file);
        EXPECT_EQ(d.REASON, "");
        EXPECT_EQ(d.ROWS, DRAWING);
    }
}

TEST(NetpbmReader, HeadersAndPlainRastersReadAsTheFormatAllows) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        // comments anywhere in the header, each to the end of its line
        {"P1#c\n# comment\n3#w\n 2 # h\n101\n010\n", {"#.#", ".#."}},
        // plain PBM digits need no white space; comments in the raster
        {"P1 3 2 1#x\r01 0\t1\n0", {"#.#", ".#."}},
        // one white space character after the header, then raw data, which
        // may begin with what looks like white space or a comment
        {std::string("P4\t3 2\r") + "\x20\x40", {"..#", ".#."}},
        {std::string("P5 2 1 255\n") + "#\xFF", {"#."}},
        {std::string("P5 2 1 255# comment\n") + std::string("\x00\xFF", 2), {"#."}},
        // maxval 1: 0 is black; trailing bytes after the image are ignored
        {"P2 3 1 1\n0 1 0\nP5 garbage", {"#.#"}},
        // two bytes a sample above maxval 255, most significant first
        {std::string("P5 3 1 65535\n") + std::string("\x7F\xFF\x80\x00\x00\x00", 6), {"#.#"}},
        {std::string("P5 2 1 256\n") + std::string("\x00\x7F\x00\x80", 4), {"#."}},
        // the threshold: 2 * V < maxval; for colour by luminance
        {"P2 4 1 255 126 127 128 255\n", {"##.."}},
        {"P2 3 1 4 1 2 3\n", {"#.."}},
        {"P3 4 1 255 128 127 127  127 128 128  255 0 255  0 255 0\n", {"#.#."}},
        {std::string("P6 2 1 255\n") + "\x80\x7F\x7F\x7F\x80\x80", {"#."}},
    };
    for (const auto& [text, rows] : cases) {
        SCOPED_TRACE(text);
        const DECODED d = DECODE_TEXT(text);
        EXPECT_EQ(d.REASON, "");
        EXPECT_EQ(d.ROWS, rows);
    }
}

TEST(NetpbmReader, BitsBeyondTheWidthOfARawPbmAreDropped) {
    const DECODED d = DECODE(BYTES_OF(std::string("P4 3 1\n") + "\xFF"));
    EXPECT_EQ(d.ROWS, std::vector<std::string>{"###"});
}

TEST(NetpbmReader, WhatIsNotNetpbmDamagedOrCutGivesAReason) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "not a netpbm image"},
        {"P7 3 1\n", "not a netpbm image"},
        {"P13 1\n1", "not a netpbm image"},
        {"P1 ", "netpbm header ends early"},
        {"P1 3", "netpbm header ends early"},
        {"P1 x 1\n", "damaged netpbm header: no size"},
        {"P2 1 1 z\n", "damaged netpbm header: no maxval"},
        {"P1 0 5\n", "netpbm image of no pixels"},
        {"P4 65536 1\n", "netpbm image of 65536 x 1 pixels too large (at most 65535 a side)"},
        {"P4 1 99999999999999999999\n", "netpbm image too large (at most 65535 pixels a side)"},
        {"P2 1 1 0\n0", "damaged netpbm header: maxval not 1 to 65535"},
        {"P2 1 1 65536\n0", "damaged netpbm header: maxval not 1 to 65535"},
        {"P5 1 1 255", "netpbm data ends early"},
        {"P5 1 1 255x", "damaged netpbm header: no white space after it"},
        {"P1 2 1\n12", "damaged netpbm data: a plain PBM pixel other than 0 or 1"},
        {"P2 2 1 9\n1 x", "damaged netpbm data: a plain sample that is not a number"},
        {"P2 2 1 9\n1 10", "damaged netpbm data: a sample above maxval"},
        {"P5 1 1 9\n\x0A", "damaged netpbm data: a sample above maxval"},
        {"P4 9 2\n\x00\x00\x00", "netpbm data ends early"},
        {"P3 1 1 255\n0 0", "netpbm data ends early"},
    };
    for (const auto& [text, reason] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(DECODE_TEXT(text).REASON, reason);
    }
    // Every fixture cut short anywhere.
    for (const char* name : DRAWN) {
        const std::vector<uint8_t> file = READ_FIXTURE(name);
        // A plain file cut inside its last number reads as a smaller one.
        size_t whole = file.size();
        if (name[4] <= '3') {
            while (whole > 0 && std::isspace(file[whole - 1])) --whole;
            while (whole > 0 && std::isdigit(file[whole - 1])) --whole;
        }
        for (size_t cut = 0; cut < whole; ++cut) {
            const DECODED d = DECODE(std::vector<uint8_t>(file.begin(), file.begin() + cut));
            EXPECT_NE(d.REASON, "") << name << " cut at " << cut;
        }
    }
}

std::vector<uint8_t> ENCODE(const std::vector<std::string>& rows) {
    return ENCODE_WITH<codecs::pbm_writer>(rows, codecs::pbm_write_start, codecs::pbm_write_row);
}

TEST(PbmWriter, WritesRawPbmWithInkOneAndIsReadBack) {
    EXPECT_EQ(ENCODE({"#.#", "..#"}), BYTES_OF("P4\n3 2\n\xA0\x20"));
    EXPECT_EQ(DECODE(ENCODE(DRAWING)).ROWS, DRAWING);

    codecs::pbm_writer writer;
    std::vector<uint8_t> out;
    ASSERT_TRUE(codecs::pbm_write_start(writer, 3, 1, [&](std::span<const uint8_t> b) {
        out.insert(out.end(), b.begin(), b.end());
        return true;
    }));
    const std::vector<uint8_t> stray = {0xBF};  // set bits beyond the width
    ASSERT_TRUE(codecs::pbm_write_row(writer, stray));
    EXPECT_EQ(out, BYTES_OF("P4\n3 1\n\xA0"));
    EXPECT_FALSE(codecs::pbm_write_row(writer, stray));  // one row only

    EXPECT_FALSE(codecs::pbm_write_start(writer, 0, 1, [](std::span<const uint8_t>) { return true; }));
    EXPECT_EQ(writer.reason, "a PBM of 0 x 1 pixels cannot be written (1 to 65535 a side)");
    EXPECT_FALSE(codecs::pbm_write_start(writer, 1, 1, [](std::span<const uint8_t>) { return false; }));
    EXPECT_EQ(writer.reason, "the PBM could not be written");
}

TEST(PbmWriter, NetpbmReadsWhatItWrites) {
    const std::string pnmtopnm = FIND_PROGRAM("pnmtopnm");
    REQUIRE_TOOL(pnmtopnm, "netpbm");
    SCRATCH s;
    s.WRITE("drawing.pbm", ENCODE(DRAWING));
    ASSERT_EQ(RUN_TOOL(s.DIR, {pnmtopnm, "-plain", "drawing.pbm"}, "", "plain.pbm"), 0) << s.READ_TEXT("TOOL.ERR");
    std::string expected = "P1\n13 7\n";
    for (const std::string& row : DRAWING) {
        for (char c : row) expected += c == '#' ? '1' : '0';
        expected += '\n';
    }
    EXPECT_EQ(s.READ_TEXT("plain.pbm"), expected);
}

}  // namespace
