// The shortcuts taken for speed give exactly what the general routines give:
// finished text handed to the line output without the formatter, hexadecimal
// data values made without it, and the CRC taken eight bytes at a time.
#include "tests/formats.h"
#include "tests/inprocess.h"

#include "driver/picvert.h"
#include "generators/pcx2.h"
#include "picture/zvpic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

namespace {

// ---- in-process runs with every output write recorded ----------------------

std::vector<std::string> WRITES;

// A layer pushed onto the output: every write, as the bytes it carries.
void RECORD_WRITES(SK_IOOBJ* self, SK_IOREQ* request) {
    if (request->CODE == SK_IO_WRITE) {
        const char* bytes = static_cast<const char*>(request->ARG1);
        WRITES.emplace_back(bytes, *static_cast<uint16_t*>(request->ARG2));
    }
    self->LINK->HANDLER(self->LINK, request);
}

// The writes that BODY makes to OUT.BIN, one string each, in order.
std::vector<std::string> WRITES_OF(const SCRATCH& s, const std::function<void()>& body) {
    WRITES.clear();
    RUN_RESULT r = RUN_ROUTINE(s.DIR, [&] {
        SK_INST({&SK_FILE});
        if (SK_FPARSE("OUT.BIN", nullptr, RUN.OUTFILE, nullptr) < 0 ||
            SK_OPEN(&RUN.OFCB, RUN.OUTFILE, SK_MODE_BINARY_WRITE) < 0)
            return 99;
        SK_IOOBJ* layer = nullptr;
        if (SK_IOALLOC(&layer, sizeof(SK_IOOBJ), RECORD_WRITES) < 0) return 98;
        if (SK_IOW(RUN.OFCB, SK_IO_PUSH, layer, nullptr) < 0) return 97;
        body();
        SK_IOW(RUN.OFCB, SK_IO_POP, nullptr, nullptr);
        CLOSE_FILES();
        return 0;
    });
    EXPECT_EQ(r.STATUS, 0);
    return WRITES;
}

// Pieces of text: short ones, lines, and ones that overflow the 512-byte
// pending buffer, with newlines from none to many.
std::vector<std::string> RANDOM_PIECES(std::mt19937& rng) {
    static const int LENGTHS[][2] = {{0, 0}, {1, 6}, {15, 20}, {80, 100}, {250, 520}, {600, 1400}};
    static const double NEWLINES[] = {0.0, 0.003, 0.03, 0.3};
    std::vector<std::string> pieces(1 + rng() % 12);
    double newline = NEWLINES[rng() % 4];
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    for (auto& piece : pieces) {
        const int* range = LENGTHS[rng() % 6];
        int len = range[0] + static_cast<int>(rng() % static_cast<unsigned>(range[1] - range[0] + 1));
        for (int i = 0; i < len; ++i) piece += chance(rng) < newline ? '\n' : static_cast<char>('a' + rng() % 26);
    }
    return pieces;
}

TEST(Shortcuts, FinishedTextIsWrittenAsTheFormatterWouldWriteIt) {
    // The same text through WRITE_FORMATTED (a format without '%' is copied
    // as it stands) and through WRITE_TEXT: the same writes, piece for piece,
    // also where pending text fills the buffer without a newline.  Some runs
    // mix in formatted text, which shares the pending text.
    SCRATCH s;
    // First the buffer's edge: pending text of P bytes, then a piece that
    // brings it to just below, to exactly and to just past 512 bytes, with
    // and without a newline right there.
    std::vector<std::vector<std::string>> rounds;
    for (int pending : {0, 1, 100, 500, 511})
        for (int d : {-1, 0, 1})
            for (const char* after : {"", "\n", "\nc", "c\n"})
                rounds.push_back({std::string(static_cast<size_t>(pending), 'a'),
                                  std::string(static_cast<size_t>(512 - pending + d), 'b') + after, "\n"});
    std::mt19937 rng(11);
    while (rounds.size() < 400) rounds.push_back(RANDOM_PIECES(rng));
    for (size_t round = 0; round < rounds.size(); ++round) {
        const std::vector<std::string>& pieces = rounds[round];
        bool mixed = round % 3 == 0;
        auto formatted = WRITES_OF(s, [&] {
            for (size_t i = 0; i < pieces.size(); ++i) {
                WRITE_FORMATTED(pieces[i].c_str());
                if (mixed && i % 2 == 0) WRITE_FORMATTED("<%d>\n%s", {SK_A16(static_cast<int16_t>(i)), SK_AS("x")});
            }
        });
        auto taken = WRITES_OF(s, [&] {
            for (size_t i = 0; i < pieces.size(); ++i) {
                WRITE_TEXT(pieces[i].data(), static_cast<uint16_t>(pieces[i].size()));
                if (mixed && i % 2 == 0) WRITE_FORMATTED("<%d>\n%s", {SK_A16(static_cast<int16_t>(i)), SK_AS("x")});
            }
        });
        ASSERT_EQ(taken, formatted) << "round " << round;
    }
}

TEST(Shortcuts, DataValuesAreTheFormattersTextOfEveryByte) {
    // -A on sixteen rows of sixteen bytes that hold every value once: each
    // data line is the formatter's "0%02xh" of its sixteen values, the
    // first behind the line's opening.  The PCX holds each value with its
    // bit order reversed, as -A reverses it back.
    SCRATCH s;
    std::vector<BYTES> rows(16);
    for (unsigned v = 0; v < 256; ++v) rows[v / 16].push_back(REV(static_cast<uint8_t>(v)));
    s.WRITE("ALL.PCX", PCX_FILE(PCX_SIZE(128, 16, 16), rows));
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-S", "-A", "ALL"});
    ASSERT_EQ(r.STATUS, 0);
    std::string expected;
    for (unsigned v = 0; v < 256; ++v) {
        char text[32];
        SK_ATOS(text, v % 16 == 0 ? "    db      0%02xh" : ",0%02xh", {SK_A16(static_cast<int16_t>(v))});
        expected += text;
        if (v % 16 == 15) expected += "\r\n";
    }
    // The data follows the label line and an empty line; the tail follows it.
    const std::string label = "pic     label   byte\r\n\r\n";
    std::string text = s.READ_TEXT("all.asm");
    size_t from = text.find(label);
    ASSERT_NE(from, std::string::npos);
    EXPECT_EQ(text.substr(from + label.size(), expected.size() + 15), expected + "        ENDDS\r\n");
}

TEST(Shortcuts, CrcTakenEightBytesAtATimeIsTheCrcOfEveryByte) {
    // Lengths of every remainder after the eight-byte steps, and a CRC
    // carried on over two calls split at any point.
    std::mt19937 rng(7);
    for (int round = 0; round < 500; ++round) {
        BYTES data(rng() % 700);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        size_t cut = data.empty() ? 0 : rng() % (data.size() + 1);
        uint16_t whole = 0;
        SK_CRC(&whole, data.data(), static_cast<uint16_t>(data.size()));
        uint16_t split = 0;
        SK_CRC(&split, data.data(), static_cast<uint16_t>(cut));
        SK_CRC(&split, data.data() + cut, static_cast<uint16_t>(data.size() - cut));
        uint16_t expected = CRC(data);
        ASSERT_EQ(whole, expected) << data.size();
        ASSERT_EQ(split, expected) << data.size() << " cut at " << cut;
    }
    // The largest block a picture holds.
    BYTES big(65535);
    for (auto& b : big) b = static_cast<uint8_t>(rng());
    uint16_t crc = 0;
    SK_CRC(&crc, big.data(), 65535);
    EXPECT_EQ(crc, CRC(big));
}

}  // namespace
