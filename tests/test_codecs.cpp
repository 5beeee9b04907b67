// The codecs alone, over bytes in memory: the one PCX row decoder and what
// it keeps of a row, the PCX and compressed-storage row encoders against
// their decoders, and the link format's header lines read back.
#include "codecs/link.h"
#include "codecs/pcx.h"
#include "codecs/zvpic.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using BYTES = std::vector<uint8_t>;

struct DECODED {
    uint32_t RESULT;
    size_t USED;  // bytes of the codes taken
    BYTES ROW;
};

// Decodes one row of BPLIN bytes from CODES into a row of KEEP bytes that
// holds 0xEE before, with no room past it.
DECODED decode(const BYTES& codes, uint32_t bplin, size_t keep) {
    size_t at = 0;
    auto next = [&] {
        const PCX_CODE code = PCX_CODE_AT(codes.data() + at, codes.size() - at);
        at += code.LENGTH;
        return code;
    };
    BYTES row(keep, 0xEE);
    uint32_t result = PCX_DECODE_ROW(next, bplin, row, row.size(), [](uint8_t b) { return b; });
    return {result, at, row};
}

TEST(PcxDecodeRow, KeepsWhatTheRowsCodesGive) {
    struct CASE {
        const char* WHAT;
        BYTES CODES;
        uint32_t BPLIN;
        size_t KEEP;
        DECODED EXPECTED;
    };
    const CASE cases[] = {
        {"runs and single bytes", {0xC3, 0x11, 0x22, 0xC1, 0x33}, 5, 5, {5, 5, {0x11, 0x11, 0x11, 0x22, 0x33}}},
        // The completing run is taken whole: what it gives past BPLIN is kept
        // up to KEEP, and the next row's codes are not touched.
        {"a last run past BPLIN", {0xC4, 0xFF, 0x01}, 1, 3, {4, 2, {0xFF, 0xFF, 0xFF}}},
        {"kept short of the row", {0xC2, 0xAA, 0xC2, 0xBB}, 4, 3, {4, 4, {0xAA, 0xAA, 0xBB}}},
        // Bytes the codes do not give are left as they were.
        {"a row shorter than the kept part", {0xC2, 0x55}, 2, 4, {2, 2, {0x55, 0x55, 0xEE, 0xEE}}},
        {"runs of no bytes give nothing", {0xC0, 0x77, 0xC1, 0x12}, 1, 1, {1, 4, {0x12}}},
        {"a row of no bytes takes no code", {0xC1, 0x12}, 0, 2, {0, 0, {0xEE, 0xEE}}},
        {"codes that end within the row", {0xC1, 0x12, 0xC5}, 3, 3, {PCX_ROW_CUT, 2, {0x12, 0xEE, 0xEE}}},
    };
    for (const CASE& c : cases) {
        DECODED d = decode(c.CODES, c.BPLIN, c.KEEP);
        EXPECT_EQ(d.RESULT, c.EXPECTED.RESULT) << c.WHAT;
        EXPECT_EQ(d.USED, c.EXPECTED.USED) << c.WHAT;
        if (d.RESULT != PCX_ROW_CUT) {
            EXPECT_EQ(d.ROW, c.EXPECTED.ROW) << c.WHAT;
        }
    }
}

// Random rows, with long runs and bytes that look like count bytes, encoded
// through the carried-bytes map and decoded back through it.
TEST(PcxEncodeRow, DecodesBackToTheRow) {
    std::mt19937 rng(5);
    const CARRIED_BYTES there = CARRIED_BYTES_FOR(255);
    CARRIED_BYTES back{};
    for (unsigned b = 0; b < 256; ++b) back.OF[there.OF[b]] = static_cast<uint8_t>(b);
    for (int k = 0; k < 200; ++k) {
        BYTES row;
        size_t n = rng() % 300;
        while (row.size() < n) {
            uint8_t b = rng() % 3 == 0 ? static_cast<uint8_t>(0xC0 + rng() % 64) : static_cast<uint8_t>(rng());
            row.insert(row.end(), std::min<size_t>(n - row.size(), rng() % 4 == 0 ? rng() % 140 : 1), b);
        }
        BYTES codes(PCX_ROW_MAX(static_cast<uint32_t>(row.size())) + 1);
        uint32_t used = PCX_ENCODE_ROW(row, codes.data(), [&](uint8_t b) { return there.OF[b]; });
        ASSERT_LE(used, PCX_ROW_MAX(static_cast<uint32_t>(row.size())));
        codes.resize(used);
        size_t at = 0;
        auto next = [&] {
            const PCX_CODE code = PCX_CODE_AT(codes.data() + at, codes.size() - at);
            at += code.LENGTH;
            return code;
        };
        BYTES again(row.size());
        EXPECT_EQ(PCX_DECODE_ROW(next, static_cast<uint32_t>(row.size()), again, again.size(),
                                 [&](uint8_t b) { return back.OF[b]; }),
                  row.size());
        EXPECT_EQ(at, codes.size());
        EXPECT_EQ(again, row);
    }
}

TEST(ZvPixRow, EncodesZeroRunsAndDecodesBack) {
    // Words 0x0201, three zero words, 0x0403, one zero word: the runs end
    // with the row.
    const BYTES row = {1, 2, 0, 0, 0, 0, 0, 0, 3, 4, 0, 0};
    BYTES coded(ZV_PIX_ROW_MAX(static_cast<uint16_t>(row.size())));
    uint16_t length = ZV_PIX_ENCODE_ROW(row, coded.data());
    coded.resize(length);
    EXPECT_EQ(coded, (BYTES{1, 2, 0, 0, 3, 0, 3, 4, 0, 0, 1, 0}));
    BYTES again(row.size());
    ZV_PIX_SOURCE source{coded.data(), length};
    ASSERT_TRUE(ZV_PIX_DECODE_ROW(source, again));
    EXPECT_EQ(again, row);
    EXPECT_EQ(source.LEFT, 0);
    // A run past the row's end, and a run of no words, hold no row.
    for (BYTES bad : {BYTES{0, 0, 7, 0}, BYTES{0, 0, 0, 0}}) {
        ZV_PIX_SOURCE s{bad.data(), static_cast<uint16_t>(bad.size())};
        BYTES out(12);
        EXPECT_FALSE(ZV_PIX_DECODE_ROW(s, out));
    }
}

TEST(LinkFormat, DefineLinesWidenTheirFieldAndAreCutAtTheBuffer) {
    struct CASE {
        int64_t N;
        const char* LINE;
    };
    const CASE cases[] = {
        {5, "#define H_P_WIDTH   5"},
        {-5, "#define H_P_WIDTH  -5"},
        {123, "#define H_P_WIDTH 123"},
        {65535, "#define H_P_WIDTH 65535"},
    };
    for (const CASE& c : cases) {
        char text[64];
        EXPECT_EQ(std::string(text, LINK_DEFINE(text, "H", "P", LINK_WIDTH_EXTRA, c.N)), c.LINE);
    }
    char small[12];
    EXPECT_EQ(std::string(small, LINK_DEFINE(small, "HEAD", "PIC", LINK_INDEX_EXTRA, 1)), "#define HEAD");
}

TEST(LinkFormat, HeaderNamesReadBackWhatTheHeaderSays) {
    const std::vector<LINK_ROW> rows = {{"ARROW", 16, 8}, {"X1", 1000, -3}};
    std::string text = LINK_HEADER_TEXT("ICONS", rows);
    EXPECT_EQ(LINK_HEADER_NAMES(text, "ICONS", 2), (std::vector<std::string>{"ARROW", "X1"}));
    EXPECT_FALSE(LINK_HEADER_NAMES(text, "ICONS", 1));
    EXPECT_FALSE(LINK_HEADER_NAMES(text, "OTHER", 2));
    // A number outside its field's form is not the linker's.
    std::string wide = text;
    wide.replace(wide.find("ARROW   0"), 9, "ARROW  0");
    EXPECT_FALSE(LINK_HEADER_NAMES(wide, "ICONS", 2));
    // Offsets count from each descriptor's end; a small bitmap steps back.
    EXPECT_EQ(LINK_FIRST_OFFSET(3), 24u);
    EXPECT_EQ(LINK_NEXT_OFFSET(24, 4), 16u);
    EXPECT_EQ(LINK_NEXT_OFFSET(0, 4), 0xFFFFFFF8u);
    EXPECT_EQ(LINK_FIRST_OFFSET(0), 0xFFFFFFF4u);
}

}  // namespace
