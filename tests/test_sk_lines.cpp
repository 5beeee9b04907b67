// Files of text lines: line writes with CR LF, line reads by every line-end
// rule, long lines, the end of the file, and the host calls it costs.
#include "tests/file_layer_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <variant>

namespace fs = std::filesystem;

namespace {

using SkLines = FILE_LAYER_TEST;

// A read's outcome: the line, or the error number.
using LINE = std::variant<std::string, int>;

// Each outcome is built in place: gcc 12 warns, wrongly, of a string used
// uninitialised when a variant holding an int is moved into the vector.
std::vector<LINE> READ_ALL(HANDLE h, uint16_t count = 300) {
    std::vector<LINE> lines;
    char buf[300];
    for (int i = 0; i < 50; ++i) {
        int16_t r = SK_READ(h, buf, count);
        if (r < 0) {
            lines.emplace_back(std::in_place_index<1>, r);
            if (r == SK_ERR_EOF) break;
        } else {
            lines.emplace_back(std::in_place_index<0>, buf, static_cast<size_t>(r));
        }
    }
    return lines;
}

std::string SHOW(const std::vector<LINE>& lines) {
    std::string text;
    for (const LINE& line : lines) {
        if (const auto* s = std::get_if<std::string>(&line)) text += "[" + *s + "] ";
        else text += std::to_string(std::get<int>(line)) + " ";
    }
    return text;
}

TEST_F(SkLines, WritesOneLineWithItsEnd) {
    HANDLE h = OPEN("OUT.TXT", SK_MODE_LINES_WRITE);
    EXPECT_EQ(SK_WRITE(h, "abc", 3), 0);
    EXPECT_EQ(SK_WRITE(h, "", 0), 0);
    std::string full(256, 'x');
    EXPECT_EQ(SK_WRITE(h, full.data(), 256), 0);
    std::string over(257, 'y');
    EXPECT_EQ(SK_WRITE(h, over.data(), 257), SK_ERR_ARGUMENT);
    EXPECT_EQ(SK_WRITE(h, over.data(), 0xFFFF), SK_ERR_ARGUMENT);
    EXPECT_EQ(SK_CLOSE(h), 0);
    EXPECT_EQ(SK_COMMIT(), 0);
    EXPECT_EQ(S.READ_TEXT("out.txt"), "abc\r\n\r\n" + full + "\r\n");

    h = OPEN("ONLY.TXT", SK_MODE_LINES_WRITE);
    EXPECT_EQ(SK_WRITE(h, over.data(), 257), SK_ERR_ARGUMENT);
    EXPECT_EQ(SK_CLOSE(h), 0);
    EXPECT_EQ(SK_COMMIT(), 0);
    EXPECT_TRUE(S.READ("only.txt").empty());
}

TEST_F(SkLines, LineEndRules) {
    struct ROW {
        std::string BYTES;
        std::vector<LINE> LINES;
    };
    const ROW rows[] = {
        {"AB\r\nCD\n", {"AB", "CD", SK_ERR_EOF}},
        {"AB\n\rCD\r", {"AB", "CD", SK_ERR_EOF}},    // LF CR is one end
        {"AB\r\rCD", {"AB", "", "CD", SK_ERR_EOF}},  // CR CR two; the last line has no end
        {"AB\n\nCD\r\n", {"AB", "", "CD", SK_ERR_EOF}},
        {"AB\x1A", {"AB", SK_ERR_EOF}},
        {"AB\x1A"
         "CD\r\n",
         {"AB", "CD", SK_ERR_EOF}},          // Ctrl-Z ends a non-empty line
        {"AB\r\n\x1A", {"AB", SK_ERR_EOF}},  // a lone end-of-file mark is no line
        {"\x1A"
         "AB\r\n",
         {"\x1A"
          "AB",
          SK_ERR_EOF}},  // first on its line it is a character
        {"AB", {"AB", SK_ERR_EOF}},
        {"A", {"A", SK_ERR_EOF}},
        {"\r", {"", SK_ERR_EOF}},
        {"\n\r\n", {"", "", SK_ERR_EOF}},
        {"", {SK_ERR_EOF}},
    };
    int n = 0;
    for (const ROW& row : rows) {
        std::string name = "T" + std::to_string(n++) + ".TXT";
        S.WRITE_TEXT(name, row.BYTES);
        HANDLE h = OPEN(name.c_str(), SK_MODE_LINES_READ);
        std::vector<LINE> got = READ_ALL(h);
        EXPECT_EQ(got, row.LINES) << "file " << HEX(BYTES(row.BYTES.begin(), row.BYTES.end())) << " gave " << SHOW(got);
        EXPECT_EQ(SK_READ(h, nullptr, 0), SK_ERR_EOF);  // and stays at its end
        EXPECT_EQ(SK_CLOSE(h), 0);
    }
}

TEST_F(SkLines, LongLines) {
    std::string l80(80, 'a');
    std::string l81 = std::string(80, 'b') + "c";
    S.WRITE_TEXT("EIGHTY.TXT", l80 + "\r\n" + l81 + "\r\nnext\r\n");
    HANDLE h = OPEN("EIGHTY.TXT", SK_MODE_LINES_READ);
    char buf[300];
    EXPECT_EQ(SK_READ(h, buf, 80), 80);
    EXPECT_EQ(std::string(buf, 80), l80);
    std::memset(buf, '.', sizeof buf);
    EXPECT_EQ(SK_READ(h, buf, 80), SK_ERR_TOOLONG);
    EXPECT_EQ(std::string(buf, 81), std::string(80, 'b') + ".");  // its first 80, nothing more
    EXPECT_EQ(SK_READ(h, buf, 80), 4);                            // the rest was skipped
    EXPECT_EQ(std::string(buf, 4), "next");
    EXPECT_EQ(SK_CLOSE(h), 0);

    // Count 300: a line holds at most 256 characters.
    std::string l257(257, 'z');
    l257[255] = 'L';
    S.WRITE_TEXT("LONG.TXT", l257 + "\nx\n" + std::string(300, 'w'));
    h = OPEN("LONG.TXT", SK_MODE_LINES_READ);
    std::memset(buf, '.', sizeof buf);
    EXPECT_EQ(SK_READ(h, buf, 300), SK_ERR_TOOLONG);
    EXPECT_EQ(std::string(buf, 257), l257.substr(0, 256) + ".");
    EXPECT_EQ(SK_READ(h, buf, 300), 1);
    EXPECT_EQ(SK_READ(h, buf, 300), SK_ERR_TOOLONG);  // a too-long last line
    EXPECT_EQ(SK_READ(h, buf, 300), SK_ERR_EOF);
    EXPECT_EQ(SK_CLOSE(h), 0);
}

TEST_F(SkLines, LinesAcrossReadAheadBlocks) {
    // Line ends split over the 1024-byte blocks: CR at 1023 and LF at 1024,
    // LF CR at the next boundary, and a lone CR as the very last byte of one.
    std::string text(1023, 'a');
    text += "\r\n";  // bytes 1023, 1024
    text += std::string(2047 - 1025, 'b');
    text += "\n\r";  // bytes 2047, 2048
    text += std::string(3071 - 2049, 'c');
    text += "\r";  // byte 3071
    text += "d\r\n";
    S.WRITE_TEXT("BLOCKS.TXT", text);
    HANDLE h = OPEN("BLOCKS.TXT", SK_MODE_LINES_READ);
    std::vector<LINE> got = READ_ALL(h, 2000);
    // Lines over 256 come back as -43.
    EXPECT_EQ(got, (std::vector<LINE>{SK_ERR_TOOLONG, SK_ERR_TOOLONG, SK_ERR_TOOLONG, "d", SK_ERR_EOF}));
    EXPECT_EQ(SK_CLOSE(h), 0);

    // Short lines over many blocks arrive whole and in order.
    std::string many;
    std::vector<LINE> want;
    for (int i = 0; i < 400; ++i) {
        std::string line(static_cast<size_t>(1 + i % 37), static_cast<char>('A' + i % 26));
        many += line + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
        want.push_back(line);
    }
    want.push_back(SK_ERR_EOF);
    S.WRITE_TEXT("MANY.TXT", many);
    h = OPEN("MANY.TXT", SK_MODE_LINES_READ);
    std::vector<LINE> lines;
    char buf[300];
    for (;;) {
        int16_t r = SK_READ(h, buf, 300);
        if (r < 0) {
            lines.emplace_back(std::in_place_index<1>, r);
            break;
        }
        lines.push_back(std::string(buf, static_cast<size_t>(r)));
    }
    EXPECT_EQ(lines, want);
    EXPECT_EQ(SK_CLOSE(h), 0);
}

TEST_F(SkLines, AppendAndRoundTrip) {
    S.WRITE_TEXT("LIST.TXT", "one\r\n");
    HANDLE h = OPEN("LIST.TXT", 0x123);  // kind 3: lines go after what is there
    EXPECT_EQ(SK_WRITE(h, "two", 3), 0);
    EXPECT_EQ(SK_CLOSE(h), 0);
    h = OPEN("LIST.TXT", SK_MODE_LINES_READ);
    EXPECT_EQ(READ_ALL(h), (std::vector<LINE>{"one", "two", SK_ERR_EOF}));
    EXPECT_EQ(SK_WRITE(h, "x", 1), SK_ERR_READONLY);  // passed down to the file
    EXPECT_EQ(SK_CLOSE(h), 0);
}

TEST_F(SkLines, NoMemoryForTheLayer) {
    // Room for the binary file object, not for the layer's read-ahead.
    SK_HEAP_LIMIT(SK_HEAP_IN_USE() + 200);
    S.WRITE_TEXT("LIST.TXT", "one\r\n");
    SK_SPEC name = "LIST.TXT";
    HANDLE h = 0;
    EXPECT_EQ(SK_OPEN(&h, name, SK_MODE_LINES_READ), SK_ERR_NOMEMORY);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(HOST_CALL_COUNT.CLOSES, HOST_CALL_COUNT.OPENS);  // the file below was closed
    EXPECT_EQ(SK_HEAP_IN_USE(), SK_HEAP_LIMIT_GET() - 200);
}

TEST_F(SkLines, FlushAndCloseTell) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    HANDLE h = OPEN("\\DEV\\FULL.", SK_MODE_LINES_WRITE);
    EXPECT_EQ(SK_WRITE(h, "abc", 3), 0);
    EXPECT_EQ(SK_FLUSH(h), SK_ERR_DISKFULL);  // the driver flushes before it closes
    EXPECT_EQ(SK_WRITE(h, "abc", 3), 0);
    EXPECT_EQ(SK_CLOSE(h), SK_ERR_DISKFULL);  // the file below's failure is passed on
}

TEST_F(SkLines, HostCallsPerLine) {
    std::string text;
    int lines = 0;
    while (text.size() < 10000) {
        text += "line " + std::to_string(lines++) + "\r\n";
    }
    S.WRITE_TEXT("LIST.TXT", text);
    HANDLE h = OPEN("LIST.TXT", SK_MODE_LINES_READ);
    HOST_CALL_COUNT = {};
    char buf[300];
    int got = 0;
    while (SK_READ(h, buf, 300) >= 0) ++got;
    EXPECT_EQ(got, lines);
    EXPECT_LE(HOST_CALL_COUNT.READS, (text.size() + 1023) / 1024);
    EXPECT_EQ(SK_CLOSE(h), 0);

    h = OPEN("OUT.TXT", SK_MODE_LINES_WRITE);
    HOST_CALL_COUNT = {};
    for (int i = 0; i < 200; ++i) {
        uint32_t before = HOST_CALL_COUNT.WRITES;
        ASSERT_EQ(SK_WRITE(h, "some line of text", 17), 0);
        EXPECT_LE(HOST_CALL_COUNT.WRITES - before, 1u);
    }
    EXPECT_EQ(SK_CLOSE(h), 0);
    EXPECT_EQ(SK_COMMIT(), 0);
    EXPECT_LE(HOST_CALL_COUNT.WRITES, 200u);
    EXPECT_EQ(HOST_CALL_COUNT.WRITES, 1u);  // gathered into one
    EXPECT_EQ(S.READ("out.txt").size(), 200u * 19);
}

}  // namespace
