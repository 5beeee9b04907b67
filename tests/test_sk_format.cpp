// The formatter, field placement, number text and the byte search.
#include "support/sk/sk.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Formatting results are compared with literal expectations: the bytes written, the count returned
// and, in some tests, how far the argument cursor moved. The table tests go through RUN_CASES,
// which gets its output from FORMAT; that helper starts a cursor at zero, lets SK_ATOB write into
// a guarded buffer and returns text, count and cursor. Tests of SK_ATOS, field placement, number
// text and byte search call those functions directly on local buffers. GUARD marks memory that a
// call must leave alone; it is also the letter 'Z', so a stray 'Z' written over it would go
// unseen.
constexpr char GUARD = '\x5A';

struct OUTPUT {
    std::string TEXT;  // the bytes written
    uint16_t COUNT;    // the count returned
    uint16_t NEXT;     // the argument cursor afterwards
};

// SK_ATOB into a destination of SIZE bytes, with the format in a block of
// exactly its own length so that a read past its terminator is caught by
// the address checker, and a guard zone behind the destination.
OUTPUT FORMAT(const std::string& format, const std::vector<SK_ARG>& args, size_t size = 200) {
    std::vector<char> f(format.begin(), format.end());
    f.push_back('\0');
    std::vector<char> dst(size + 32, GUARD);
    // The cursor points into the caller's vector and starts at argument 0, so NEXT afterwards
    // equals the number of arguments taken.
    SK_ARGS cursor{args.data(), static_cast<uint16_t>(args.size()), 0};
    OUTPUT out{};
    out.COUNT = SK_ATOB(std::span<char>(dst.data(), size), f.data(), cursor);
    out.NEXT = cursor.NEXT;
    EXPECT_LE(out.COUNT, size);
    // EXPECT_LE does not stop the test, so the count is clamped here. Without that, a count above
    // size would pull guard bytes into TEXT or read beyond dst.
    out.TEXT.assign(dst.data(), out.COUNT < size ? out.COUNT : size);
    for (size_t i = size; i < dst.size(); ++i) EXPECT_EQ(dst[i], GUARD) << format << ": written past";
    return out;
}

struct CASE {
    std::string FORMAT;
    std::vector<SK_ARG> ARGS;
    std::string EXPECTED;
};

// Rows use the default destination of 200 bytes, so a longer expected text could not be met.
// EXPECTED is compared by its length, which lets a row expect zero bytes.
void RUN_CASES(const std::vector<CASE>& cases) {
    for (const auto& c : cases) {
        OUTPUT out = FORMAT(c.FORMAT, c.ARGS);
        EXPECT_EQ(out.TEXT, c.EXPECTED) << "format '" << c.FORMAT << "'";
        EXPECT_EQ(out.COUNT, c.EXPECTED.size()) << "format '" << c.FORMAT << "'";
    }
}

TEST(SkFormat, ConversionsThisProgramUses) {
    // A width is both the least and the greatest size of a field: "%3d" pads 7 to "  7" but cuts
    // 1234 to "123", keeping the leading characters. Hexadecimal digits come out in upper case.
    RUN_CASES({
        {"%s", {SK_AS("logo")}, "logo"},
        {"%d", {SK_A16(7)}, "7"},
        {"%d", {SK_A16(-5)}, "-5"},
        {"%d", {SK_A16(1234)}, "1234"},
        {"%3d", {SK_A16(7)}, "  7"},
        {"%3d", {SK_A16(-5)}, " -5"},
        {"%3d", {SK_A16(1234)}, "123"},
        {"%02x", {SK_A16(10)}, "0A"},
        {"%02x", {SK_A16(255)}, "FF"},
        {"%02x", {SK_A16(0)}, "00"},
        {"%08b", {SK_A16(5)}, "00000101"},
        {"%08b", {SK_A16(255)}, "11111111"},
        {"%08b", {SK_A16(0)}, "00000000"},
        {"Error %d,opening input file", {SK_A16(-33)}, "Error -33,opening input file"},
        {"Converting %s from pcx to zarv", {SK_AS("logo")}, "Converting logo from pcx to zarv"},
    });
}

TEST(SkFormat, LetterTable) {
    // Small letters read 16 bits and capitals 32, so 65535 prints as -1 under %d and as 65535
    // under %u. An l or L before the letter raises it to its capital: %lx equals %X, and "%ll"
    // ends as the unknown letter L, printed "%L". Unknown letters are copied with their percent
    // sign and take no argument, so in "%q%d" the 9 is left for %d. %f and %F print nothing and
    // take nothing either. %c keeps the low byte: 0x141 gives 0x41, 'A'.
    RUN_CASES({
        {"", {}, ""},
        {"%%", {}, "%"},
        {"%d", {SK_A16(-32768)}, "-32768"},
        {"%d", {SK_A16(65535)}, "-1"},
        {"%u", {SK_A16(65535)}, "65535"},
        {"%x", {SK_A16(0xBEEF)}, "BEEF"},
        {"%o", {SK_A16(8)}, "10"},
        {"%b", {SK_A16(0)}, "0"},
        {"%c", {SK_A16(0x141)}, "A"},
        {"%c", {SK_A16(0)}, std::string(1, '\0')},
        {"%s|%S", {SK_AS("ab"), SK_AS("cd")}, "ab|cd"},
        {"%s", {SK_AS(nullptr)}, ""},
        {"%D", {SK_A32(INT32_MIN)}, "-2147483648"},
        {"%D", {SK_A32(-5)}, "-5"},
        {"%U", {SK_A32(4294967295u)}, "4294967295"},
        {"%X", {SK_A32(0x1A2B3C4D)}, "1A2B3C4D"},
        {"%lx", {SK_A32(0x1A2B3C4D)}, "1A2B3C4D"},
        {"%ld|%Lu", {SK_A32(-70000), SK_A32(70000)}, "-70000|70000"},
        {"%O", {SK_A32(0x80000000u)}, "20000000000"},
        {"%B", {SK_A32(0xFFFFFFFFu)}, std::string(32, '1')},
        {"%C|%lc", {SK_A32(0x12345642), SK_A32(0x43)}, "B|C"},
        {"%f%F%d", {SK_A16(9)}, "9"},
        {"%q%d", {SK_A16(9)}, "%q9"},
        {"%.2f", {SK_A16(9)}, "%.2f"},
        {"%ll", {}, "%L"},
    });
}

TEST(SkFormat, JustificationFillAndWidth) {
    // The character after a -, + or = flag is the fill, even when it is a digit. So "%-5d" has
    // fill '5' and no width, and prints plain "42", while "%-x5d" gives "42xxx". When centring
    // leaves an odd number of spare places, the extra one goes to the left: "abc" in 6 has 3
    // spare, 2 before and 1 after. Zero fill goes before the sign, hence "00-42". In "%-**d" the
    // first star takes the fill from the arguments and the second the width.
    RUN_CASES({
        {"%5%", {}, "    %"},
        {"%-5d", {SK_A16(42)}, "42"},
        {"%-.8s", {SK_AS("ab")}, "ab......"},
        {"%=-6s", {SK_AS("abc")}, "--abc-"},
        {"%=.7s", {SK_AS("abc")}, "..abc.."},
        {"%=.4s", {SK_AS("abc")}, ".abc"},
        {"%+.5s", {SK_AS("abc")}, "..abc"},
        {"%8s", {SK_AS("abc")}, "     abc"},
        {"%3s", {SK_AS("abcdef")}, "abc"},
        {"%05d", {SK_A16(-42)}, "00-42"},
        {"%+05d", {SK_A16(-42)}, "00-42"},
        {"%-x5d", {SK_A16(42)}, "42xxx"},
        {"%+ 08b", {SK_A16(5)}, "     101"},  // a fill from the flag is kept over '0'
        {"%02x", {SK_A16(0x1AB)}, "1A"},
        {"%0s", {SK_AS("abc")}, ""},
        {"%5f", {}, "     "},
        {"%5q", {}, "   %q"},
        {"%*d", {SK_A16(-1), SK_A16(42)}, "42"},
        {"%*d", {SK_A16(4), SK_A16(42)}, "  42"},
        {"%*d", {SK_A16(-7), SK_A16(42)}, "42"},   // a negative width is no width
        {"%9*d", {SK_A16(3), SK_A16(42)}, " 42"},  // the argument replaces the digits
        {"%0*d", {SK_A16(5), SK_A16(42)}, "00042"},
        {"%-**d", {SK_A16('#'), SK_A16(5), SK_A16(42)}, "42###"},
        {"%=*s", {SK_A16(0x1FF), SK_AS("ab")}, "ab"},  // the fill's low byte, no width
        {"%=**s", {SK_A16('.'), SK_A16(6), SK_AS("ab")}, "..ab.."},
        {"%8lx", {SK_A32(0xABC)}, "     ABC"},
    });
}

TEST(SkFormat, MissingOrMistypedArguments) {
    // A missing or mistyped argument counts as 0 for a number, as empty text for %s and as a zero
    // byte for %c. The first expected string therefore needs its length of 6 spelled out, or it
    // would end before its last byte.
    RUN_CASES({
        {"%d|%s|%D|%c", {}, std::string("0||0|\0", 6)},
        {"%d %d", {SK_A32(5), SK_A16(6)}, "0 6"},  // the wrong kind still takes its place
        {"%D %s", {SK_A16(5), SK_A16(6)}, "0 "},
        {"%s!", {SK_A32(7)}, "!"},
        {"%*d", {SK_AS("x"), SK_A16(3)}, ""},  // width 0
    });
    // The cursor moves over exactly what the conversions take.
    EXPECT_EQ(FORMAT("%d%f%q%%%s", {SK_A16(1), SK_AS("a"), SK_A16(2)}).NEXT, 2);
    // The cursor stops at the end of the list: the two conversions without an argument print 0 but
    // do not move NEXT past 1.
    EXPECT_EQ(FORMAT("%d%d%d", {SK_A16(1)}).NEXT, 1);
}

TEST(SkFormat, CursorStartsWhereTheCallerIs) {
    const SK_ARG items[] = {SK_A16(1), SK_A16(2), SK_AS("three")};
    // The list holds three items and the cursor starts at index 1, so the first item is skipped
    // and NEXT ends at 3.
    SK_ARGS args{items, 3, 1};
    char dst[16];
    uint16_t n = SK_ATOB(dst, "%d %s", args);
    EXPECT_EQ(std::string(dst, n), "2 three");
    EXPECT_EQ(args.NEXT, 3);
}

TEST(SkFormat, UnterminatedSpecificationsAreCopiedAsText) {
    // With no conversion letter before the end of the format, the text from the percent sign on is
    // copied unchanged. Conversions before it still work: in "%d%-*" the 4 is printed first.
    RUN_CASES({
        {"abc%", {}, "abc%"},
        {"%-", {SK_A16(1)}, "%-"},
        {"%=x", {SK_A16(1)}, "%=x"},
        {"%12", {SK_A16(1)}, "%12"},
        {"%l", {SK_A16(1)}, "%l"},
        {"%5L", {}, "%5L"},
        {"%d%-*", {SK_A16(4), SK_A16(35)}, "4%-*"},
        {"%-.*", {SK_A16(8)}, "%-.*"},
    });
    // An incomplete specification takes no argument.
    EXPECT_EQ(FORMAT("%-*", {SK_A16('#')}).NEXT, 0);
    EXPECT_EQ(FORMAT("%d%*", {SK_A16(1), SK_A16(2), SK_A16(3)}).NEXT, 1);
}

TEST(SkFormat, DestinationTooSmallCuts) {
    OUTPUT out = FORMAT("hello %s", {SK_AS("world")}, 8);
    EXPECT_EQ(out.TEXT, "hello wo");
    // The count is what was written, 8, and not the 11 characters the whole text would need.
    EXPECT_EQ(out.COUNT, 8);
    EXPECT_EQ(FORMAT("%8s|", {SK_AS("ab")}, 5).TEXT, "     ");
    EXPECT_EQ(FORMAT("%-.9d", {SK_A16(12)}, 4).TEXT, "12..");
    EXPECT_EQ(FORMAT("abc", {}, 0).COUNT, 0);
    // A width above 32767 is the largest field, cut where the destination ends.
    EXPECT_EQ(FORMAT("%99999d", {SK_A16(5)}, 40).TEXT, std::string(40, ' '));
    EXPECT_EQ(FORMAT("%-.40000s|", {SK_AS("ab")}, 6).TEXT, "ab....");
    EXPECT_EQ(FORMAT("%32767d", {SK_A16(5)}, 40000).COUNT, 32767);
    // One above the limit gives the same field as 32767. Were the width to wrap to a negative
    // 16-bit number, it would mean no width and the count would be 1.
    EXPECT_EQ(FORMAT("%32768d", {SK_A16(5)}, 40000).COUNT, 32767);
}

TEST(SkFormat, AtosTerminates) {
    char dst[8];
    std::memset(dst, GUARD, sizeof dst);
    EXPECT_EQ(SK_ATOS(dst, "", {}), 0);
    EXPECT_EQ(dst[0], '\0');
    EXPECT_EQ(dst[1], GUARD);

    EXPECT_EQ(SK_ATOS(dst, "%d-%s", {SK_A16(12), SK_AS("ab")}), 5);
    EXPECT_STREQ(dst, "12-ab");

    std::memset(dst, GUARD, sizeof dst);
    // Six bytes hold five characters and the terminator, which the returned count leaves out.
    // dst[6] lies just behind the span and must keep its guard.
    EXPECT_EQ(SK_ATOS(std::span<char>(dst, 6), "hello world", {}), 5);
    EXPECT_STREQ(dst, "hello");
    EXPECT_EQ(dst[6], GUARD);

    EXPECT_EQ(SK_ATOS(std::span<char>(dst, 0), "hello", {}), 0);
    EXPECT_EQ(dst[0], 'h');  // nothing written at all

    const SK_ARG items[] = {SK_A16(3), SK_A16(4)};
    SK_ARGS args{items, 2, 0};
    // Passing a cursor instead of a braced list lets the caller see how far it moved: both items
    // are used, so NEXT is 2.
    EXPECT_EQ(SK_ATOS(dst, "%d+%d", args), 3);
    EXPECT_STREQ(dst, "3+4");
    EXPECT_EQ(args.NEXT, 2);
}

TEST(SkFormat, FieldPlacement) {
    struct JCASE {
        int16_t WIDTH;
        const char* TEXT;
        uint16_t JUST;
        char FILL;
        size_t SIZE;
        std::string EXPECTED;
    };
    // A negative width places the whole text, while width 0 yields nothing. An unknown
    // justification such as 7 acts like right. The field is laid out first and then cut to SIZE:
    // "abc" set right in 8 begins with five dots, of which 4 fit.
    const JCASE cases[] = {
        {-1, "abc", SK_JUST_LEFT, '.', 16, "abc"},
        {6, "abc", SK_JUST_LEFT, '.', 16, "abc..."},
        {6, "abc", SK_JUST_RIGHT, '.', 16, "...abc"},
        {6, "abc", SK_JUST_CENTRE, '.', 16, "..abc."},
        {5, "abc", SK_JUST_CENTRE, '.', 16, ".abc."},
        {2, "abc", SK_JUST_CENTRE, '.', 16, "ab"},
        {0, "abc", SK_JUST_RIGHT, '.', 16, ""},
        {-9, "abc", SK_JUST_RIGHT, '.', 16, "abc"},
        {6, "abc", 7, '.', 16, "...abc"},
        {8, "abc", SK_JUST_RIGHT, '.', 4, "...."},
        {8, "abc", SK_JUST_LEFT, '.', 4, "abc."},
    };
    for (const auto& c : cases) {
        std::vector<char> dst(c.SIZE + 8, GUARD);
        uint16_t end = SK_JTOB(std::span<char>(dst.data(), c.SIZE), c.WIDTH, c.TEXT,
                               static_cast<uint16_t>(std::strlen(c.TEXT)), c.JUST, c.FILL);
        EXPECT_EQ(std::string(dst.data(), end), c.EXPECTED) << c.WIDTH << " " << c.JUST;
        EXPECT_EQ(dst[c.SIZE], GUARD);
    }
}

TEST(SkFormat, NumberText) {
    char buf[40];
    // These functions report a length, and the text is taken by that length and not up to a
    // terminator. The conversion runs as the argument, so buf is filled before the lambda reads
    // it.
    auto text = [&](uint16_t n) { return std::string(buf, n); };
    EXPECT_EQ(text(SK_GTOB(buf, 0, 10)), "0");
    EXPECT_EQ(text(SK_GTOB(buf, 65535, 16)), "FFFF");
    EXPECT_EQ(text(SK_GTOB(buf, 35, 36)), "Z");
    EXPECT_EQ(text(SK_GTOB(buf, 65535, 2)), std::string(16, '1'));
    EXPECT_EQ(text(SK_GLTOB(buf, 0xFFFFFFFFu, 2)), std::string(32, '1'));
    EXPECT_EQ(text(SK_GLTOB(buf, 4294967295u, 10)), "4294967295");
    // The magnitude 32768 does not fit a signed 16-bit number, so the lowest value is the one that
    // would expose a negation done in 16 bits. INT32_MIN below does the same for 32 bits.
    EXPECT_EQ(text(SK_ITOB(buf, -32768)), "-32768");
    EXPECT_EQ(text(SK_ITOB(buf, 32767)), "32767");
    EXPECT_EQ(text(SK_LTOB(buf, INT32_MIN)), "-2147483648");
    EXPECT_EQ(text(SK_LTOB(buf, 0)), "0");
    EXPECT_EQ(SK_GTOB(buf, 5, 1), 0);  // no such base: nothing written
    EXPECT_EQ(SK_GTOB(buf, 5, 37), 0);

    // Cut to the buffer, most significant digits kept.
    std::memset(buf, GUARD, sizeof buf);
    EXPECT_EQ(SK_GTOB(std::span<char>(buf, 2), 12345, 10), 2);
    // Three bytes are compared on purpose: two digits and the guard right after them, which shows
    // that no terminator was added.
    EXPECT_EQ(std::string(buf, 3), std::string("12") + GUARD);
    EXPECT_EQ(SK_ITOB(std::span<char>(buf, 1), -5), 1);
    EXPECT_EQ(buf[0], '-');
    EXPECT_EQ(SK_LTOB(std::span<char>(buf, 0), -5), 0);
}

TEST(SkFormat, ByteSearch) {
    const char lines[] = "ab\ncd\n";
    EXPECT_EQ(SK_BLOC(lines, 6, '\n'), 2);
    // The result is relative to the pointer passed in: the line feed sits at index 5 of lines but
    // at 2 from lines + 3. The length also bounds the search, so the next call, given 2 bytes,
    // does not reach the line feed at index 2.
    EXPECT_EQ(SK_BLOC(lines + 3, 3, '\n'), 2);
    EXPECT_EQ(SK_BLOC(lines, 2, '\n'), -1);
    EXPECT_EQ(SK_BLOC(lines, 0, 'a'), -1);
    EXPECT_EQ(SK_BLOC(lines, 6, 'a' + 0x100), -1);  // above 255 never matches
    const unsigned char high[] = {0x10, 0xFF, 0x80};
    // Bytes must be compared as unsigned; read as a signed char, 0xFF would be -1 and would not
    // equal 255.
    EXPECT_EQ(SK_BLOC(high, 3, 0xFF), 1);
    EXPECT_EQ(SK_BLOC(high, 3, 0x80), 2);
}

}  // namespace
