// Character classes, case tables, word scanners, number readers and the flag
// parser of the support library.
#include "support/sk/sk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// "80→43, 81→55, ..." as the tables are written down: pairs of hex codes.
std::vector<std::pair<int, int>> PAIRS(const std::string& text) {
    // Each arrow needs exactly two hex digits on both sides: "80→43" gives (0x80, 0x43). An arrow
    // within the first two bytes would make at - 2 wrap, so the text must start with a code.
    std::vector<std::pair<int, int>> out;
    size_t at = 0;
    while ((at = text.find("→", at)) != std::string::npos) {
        int from = std::stoi(text.substr(at - 2, 2), nullptr, 16);
        int to = std::stoi(text.substr(at + std::strlen("→"), 2), nullptr, 16);
        out.emplace_back(from, to);
        // The arrow takes several bytes in the source text, but one step is enough, because the
        // search cannot match again from the middle of it.
        at += 1;
    }
    return out;
}

// Reads two hex digits and steps three characters, so codes must be parted by exactly one space.
// Literals joined over several lines need that space at the joint as well. After the last code the
// index lands one past the end, which stops the loop.
std::vector<int> CODES(const std::string& text) {
    std::vector<int> out;
    size_t at = 0;
    while (at < text.size()) {
        out.push_back(std::stoi(text.substr(at, 2), nullptr, 16));
        at += 3;
    }
    return out;
}

// Folding mostly drops the accent and gives a plain capital, as 82→45 ('E'), but some codes go to
// another upper-half code, as 86→8F. Codes without a pair, such as E1, must fold to themselves.
const char* FOLD_UPPER =
    "80→43, 81→55, 82→45, 83→41, 84→41, 85→41, 86→8F, 87→43, 88→45, 89→45, 8A→45, 8B→49, "
    "8C→49, 8D→49, 8E→41, 90→45, 91→92, 93→4F, 94→4F, 95→4F, 96→55, 97→55, 98→59, 99→4F, "
    "9A→55, 9B→9D, 9F→46, A0→41, A1→49, A2→4F, A3→55, A4→4E, A5→4E, A6→41, A7→4F, C6→41, "
    "C7→41, D0→D1, D2→45, D3→45, D4→45, D6→49, D7→49, D8→49, E0→4F, E2→4F, E3→4F, E4→4F, "
    "E5→4F, E7→E8, E9→55, EA→55, EB→55, EC→59, ED→59";
// This is not the inverse of the fold table: 8E lowers to 84, while 84 folds to 41. E1→62 is the
// one pair that leaves the upper half.
const char* LOWER_UPPER =
    "80→87, 8E→84, 8F→86, 90→82, 92→91, 99→94, 9A→81, 9D→9B, A5→A4, B5→A0, B6→83, B7→85, "
    "C7→C6, D1→D0, D2→88, D3→89, D4→8A, D6→A1, D7→8C, D8→8B, DE→8D, E0→A2, E1→62, E2→93, "
    "E3→95, E5→E4, E8→E7, E9→A3, EA→96, EB→97, ED→EC";
// These are exactly the source codes of LOWER_UPPER, so a change to one list needs the same change
// in the other.
const char* CAPITALS = "80 8E 8F 90 92 99 9A 9D A5 B5 B6 B7 C7 D1 D2 D3 D4 D6 D7 D8 DE E0 E1 E2 E3 E5 E8 E9 EA EB ED";
// Holds every upper-half result of LOWER_UPPER, plus 98, 9F, A6, A7 and E6, which are letters that
// no pair leads to.
const char* SMALL =
    "81 82 83 84 85 86 87 88 89 8A 8B 8C 8D 91 93 94 95 96 97 98 9B 9F A0 A1 A2 A3 A4 A6 A7 C6 "
    "D0 E4 E6 E7 EC";
const char* NOT_PRINTABLE_BOX =
    "B0 B1 B2 B3 B4 B9 BA BB BC BF C0 C1 C2 C3 C4 C5 C8 C9 CA CB CC CD CE D9 DA DB DC DF FE";

TEST(SkChars, FoldAndLowerTablesOverAllCodes) {
    int fold[256], lower[256];
    // Starting from the identity makes the loop below also check that codes outside the tables are
    // left alone.
    for (int c = 0; c < 256; ++c) fold[c] = lower[c] = c;
    for (int c = 'a'; c <= 'z'; ++c) fold[c] = c - 32;
    for (int c = 'A'; c <= 'Z'; ++c) lower[c] = c + 32;
    auto fold_pairs = PAIRS(FOLD_UPPER);
    auto lower_pairs = PAIRS(LOWER_UPPER);
    // The counts stop the test if an edit to the strings loses or adds a pair; otherwise the
    // expected arrays would be wrong without notice.
    ASSERT_EQ(fold_pairs.size(), 55u);
    ASSERT_EQ(lower_pairs.size(), 31u);
    for (auto [from, to] : fold_pairs) fold[from] = to;
    for (auto [from, to] : lower_pairs) lower[from] = to;
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(SK_TOFOLD(static_cast<uint16_t>(c)), fold[c]) << std::hex << c;
        EXPECT_EQ(SK_TOLOWER(static_cast<uint16_t>(c)), lower[c]) << std::hex << c;
    }
    // Codes above 255 must come back unchanged. 0x161 has the low byte 0x61 ('a'), so a lookup by
    // low byte alone would wrongly fold it to 0x41.
    for (uint16_t c : {256, 0x161, 0xFFFF}) {
        EXPECT_EQ(SK_TOFOLD(c), c);
        EXPECT_EQ(SK_TOLOWER(c), c);
    }
}

TEST(SkChars, ClassesOverAllCodes) {
    bool letter[256] = {}, print[256] = {};
    for (int c = 'A'; c <= 'Z'; ++c) letter[c] = letter[c + 32] = true;
    for (int c : CODES(CAPITALS)) letter[c] = true;
    for (int c : CODES(SMALL)) letter[c] = true;
    // 0xFF stays printable here although it also counts as white below; the two classes overlap
    // there, as they do at the space.
    for (int c = 0x20; c < 256; ++c) print[c] = c != 0x7F;
    for (int c : CODES(NOT_PRINTABLE_BOX)) print[c] = false;
    for (int c = 0; c < 256; ++c) {
        auto u = static_cast<uint16_t>(c);
        bool white = (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xFF;
        bool digit = c >= '0' && c <= '9';
        bool xdigit = digit || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        EXPECT_EQ(SK_ISWHITE(u), white) << std::hex << c;
        EXPECT_EQ(SK_ISLETTER(u), letter[c]) << std::hex << c;
        EXPECT_EQ(SK_ISDIGIT(u), digit) << std::hex << c;
        EXPECT_EQ(SK_ISXDIGIT(u), xdigit) << std::hex << c;
        EXPECT_EQ(SK_ISPRINT(u), print[c]) << std::hex << c;
    }
    // The low bytes of 0x120 and 0x141 are a space and 'A', so these fail if a class test drops
    // the high byte.
    for (uint16_t c : {0x100, 0x120, 0x141}) {
        EXPECT_FALSE(SK_ISWHITE(c) || SK_ISLETTER(c) || SK_ISDIGIT(c) || SK_ISXDIGIT(c) || SK_ISPRINT(c));
    }
}

TEST(SkChars, FoldInPlaceAndWordScanners) {
    char text[] = "pics\\caf\x82 -w\xE1";
    SK_SCONF(text);
    EXPECT_STREQ(text, "PICS\\CAFE -W\xE1");

    // The literal is split because a and b, like c and d, are hex digits and would otherwise be
    // read as part of the \x escape before them. The white character 0x0B at index 5 parts the two
    // words.
    char words[] =
        " \t\xFF"
        "ab\x0B"
        "cd";
    EXPECT_EQ(SK_SKIPWH(words), words + 3);
    EXPECT_EQ(SK_SKIPCH(words + 3), words + 5);
    EXPECT_EQ(SK_SKIPCH(words + 6), words + 8);  // runs to the NUL
    const char* blank = " \r\n";
    // The NUL is not white, so skipping over an all-blank text stops at its end. The reverse scan
    // on the next line does not move, as it already stands on white.
    EXPECT_EQ(SK_SKIPWH(blank), blank + 3);
    EXPECT_EQ(SK_SKIPCH(blank), blank);
}

// ---- number readers -------------------------------------------------------

struct STOG_CASE {
    // TEXT is also the base for the pointer check: after a success the reader must stand at TEXT +
    // USED.
    const char* TEXT;
    uint16_t BASE;
    int16_t RESULT;
    uint32_t VALUE;  // when RESULT is 0
    size_t USED;     // characters stepped over when RESULT is 0
};

TEST(SkNumbers, UnsignedSixteenBit) {
    // A result of -1 means no digit could be read or the base is unusable, and -6 means the number
    // is too large. A character that is no digit in the base just ends the number: "1A" in base 10
    // gives 1 with one character used, while "8" in base 8 has no digit at all and gives -1.
    const STOG_CASE cases[] = {
        {"65535", 10, 0, 65535, 5},
        {"65536", 10, -6, 0, 0},
        {"70000", 10, -6, 0, 0},
        {"0", 10, 0, 0, 1},
        {"007", 10, 0, 7, 3},
        {"12x", 10, 0, 12, 2},
        {"", 10, -1, 0, 0},
        {"x1", 10, -1, 0, 0},
        {"FFFF", 16, 0, 65535, 4},
        {"ffff", 16, 0, 65535, 4},
        {"10000", 16, -6, 0, 0},
        {"1A", 10, 0, 1, 1},
        {"777", 8, 0, 511, 3},
        {"8", 8, -1, 0, 0},
        {"177777", 8, 0, 65535, 6},
        {"200000", 8, -6, 0, 0},
        {"1111111111111111", 2, 0, 65535, 16},
        {"10000000000000000", 2, -6, 0, 0},
        {"zZ", 36, 0, 35 * 36 + 35, 2},
        // a letter of the upper half counts by its fold: 0x82 folds to 'E'
        {"\x82", 16, 0, 14, 1},
        {"1", 0, -1, 0, 0},
    };
    for (const auto& c : cases) {
        const char* p = c.TEXT;
        // 4321 is not the expected value of any case, so finding it afterwards shows that the
        // reader wrote nothing.
        uint16_t value = 4321;
        EXPECT_EQ(SK_STOG(&p, &value, c.BASE), c.RESULT) << c.TEXT;
        if (c.RESULT == 0) {
            EXPECT_EQ(value, c.VALUE) << c.TEXT;
            EXPECT_EQ(p, c.TEXT + c.USED) << c.TEXT;
        } else {
            EXPECT_EQ(value, 4321) << c.TEXT;  // neither value nor pointer changed
            EXPECT_EQ(p, c.TEXT) << c.TEXT;
        }
    }
}

TEST(SkNumbers, UnsignedThirtyTwoBit) {
    // 65536, refused by the 16-bit reader, must pass here; the limit moves to 4294967295.
    const STOG_CASE cases[] = {
        {"4294967295", 10, 0, 4294967295u, 10},
        {"4294967296", 10, -6, 0, 0},
        {"FFFFFFFF", 16, 0, 0xFFFFFFFFu, 8},
        {"100000000", 16, -6, 0, 0},
        {"65536", 10, 0, 65536, 5},
        {"", 16, -1, 0, 0},
    };
    for (const auto& c : cases) {
        const char* p = c.TEXT;
        uint32_t value = 4321;
        EXPECT_EQ(SK_STOGL(&p, &value, c.BASE), c.RESULT) << c.TEXT;
        EXPECT_EQ(value, c.RESULT == 0 ? c.VALUE : 4321u) << c.TEXT;
        EXPECT_EQ(p, c.TEXT + (c.RESULT == 0 ? c.USED : 0)) << c.TEXT;
    }
}

TEST(SkNumbers, SignedDecimal) {
    struct CASE {
        const char* TEXT;
        int16_t RESULT;
        int16_t VALUE;
        size_t USED;
    };
    // The range is lopsided: "-32768" is read but "32768" overflows. A sign counts as a used
    // character, so "+5x" uses two, but a sign with no digit after it gives -1 and leaves the
    // pointer before the sign.
    const CASE cases[] = {
        {"32767", 0, 32767, 5}, {"32768", -6, 0, 0}, {"-32768", 0, -32768, 6}, {"-32769", -6, 0, 0},
        {"+5x", 0, 5, 2},       {"-0", 0, 0, 2},     {"-", -1, 0, 0},          {"+", -1, 0, 0},
        {"99999", -6, 0, 0},    {"12 3", 0, 12, 2},  {"", -1, 0, 0},
    };
    for (const auto& c : cases) {
        const char* p = c.TEXT;
        int16_t value = 99;
        EXPECT_EQ(SK_STOI(&p, &value), c.RESULT) << c.TEXT;
        EXPECT_EQ(value, c.RESULT == 0 ? c.VALUE : 99) << c.TEXT;
        EXPECT_EQ(p, c.TEXT + (c.RESULT == 0 ? c.USED : 0)) << c.TEXT;
    }
}

// ---- flag parser ----------------------------------------------------------

// One parse under "W!,I!,X#,Y$,O*": the values, the strings, and the bytes of
// a guard zone behind the command buffer.
struct PARSED {
    int16_t RESULT;
    uint16_t W, I, X;
    uint32_t Y;
    std::vector<std::string> O, PLAIN;
};

// The default specification has to match the fixed target list below, entry by entry. Both limits
// must stay at 8 or less, the size of the pointer arrays.
PARSED PARSE(const std::string& command, uint16_t o_most = 4, uint16_t plain_most = 4,
             const char* spec = "W!,I!,X#,Y$,O*") {
    // The command buffer is exactly the text and its NUL, followed by a guard.
    std::vector<char> buffer(command.begin(), command.end());
    buffer.push_back('\0');
    const size_t size = buffer.size();
    buffer.resize(size + 64, '\x5A');

    PARSED p{};
    // 77 tells a target that the parser cleared to 0 from one it never touched.
    p.W = p.I = p.X = 77;
    p.Y = 77;
    char* o_strings[8] = {};
    char* plain_strings[8] = {};
    // The struct keyword is required, because SK_GETFLG is also the name of the function called
    // below and the function hides the type.
    struct SK_GETFLG o {
        99, o_most, o_strings
    };
    struct SK_GETFLG plain {
        99, plain_most, plain_strings
    };
    // Targets pair with the specification by position: W, I, X, Y, then the block for O.
    const SK_FLAG_TARGET targets[] = {&p.W, &p.I, &p.X, &p.Y, &o};
    // The span ends with the NUL, so the 64 guard bytes lie outside what the parser may write.
    p.RESULT = SK_GETFLG(std::span<char>(buffer.data(), size), spec, targets, &plain);
    for (size_t i = size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '\x5A') << "written past at " << i;
    auto collect = [&](const struct SK_GETFLG& block, std::vector<std::string>& out) {
        EXPECT_LE(block.ARGC, block.ARGM);
        // EXPECT_LE does not stop the test, so the loop checks ARGM again to keep from reading
        // past the pointer array when ARGC is too large.
        for (uint16_t i = 0; i < block.ARGC && i < block.ARGM; ++i) {
            EXPECT_GE(block.ARGP[i], buffer.data());
            EXPECT_LT(block.ARGP[i], buffer.data() + size);
            // The strings are copied because the pointers lead into the local buffer, which is
            // gone once PARSE returns.
            out.emplace_back(block.ARGP[i]);
        }
    };
    if (o.ARGC != 99) collect(o, p.O);  // 99: its entry was never reached
    if (plain.ARGC != 99) collect(plain, p.PLAIN);
    return p;
}

using STRINGS = std::vector<std::string>;

TEST(SkGetflg, FlagsValuesAndPlainWords) {
    struct CASE {
        std::string COMMAND;
        int16_t RESULT;
        uint16_t W, I, X;
        uint32_t Y;
        STRINGS O, PLAIN;
    };
    // A value must touch its letter: in " -X 5" X stays 0 and "5" becomes a plain word. Numbers
    // take C prefixes, so 010 is 8 and 0x1F is 31, and a minus wraps to the width of the target:
    // -3 gives 65536 - 3 = 65533. When a number flag is repeated the last one wins, whereas O
    // gathers each occurrence, even an empty one.
    const CASE cases[] = {
        {"", 0, 0, 0, 0, 0, {}, {}},
        {" -W -I", 0, 1, 1, 0, 0, {}, {}},
        {" -W -W", 0, 1, 0, 0, 0, {}, {}},
        {" -X", 0, 0, 0, 0, 0, {}, {}},
        {" -X 5", 0, 0, 0, 0, 0, {}, {"5"}},
        {" -X0x1F", 0, 0, 0, 31, 0, {}, {}},
        {" -X0X1F", 0, 0, 0, 31, 0, {}, {}},
        {" -X0x1f", 0, 0, 0, 31, 0, {}, {}},
        {" -X010", 0, 0, 0, 8, 0, {}, {}},
        {" -X0", 0, 0, 0, 0, 0, {}, {}},
        {" -X0x", 0, 0, 0, 0, 0, {}, {}},
        {" -X-3", 0, 0, 0, 65533, 0, {}, {}},
        {" -X-0x10", 0, 0, 0, 65520, 0, {}, {}},
        {" -X65535", 0, 0, 0, 65535, 0, {}, {}},
        {" -X1 -X2", 0, 0, 0, 2, 0, {}, {}},
        {" -Y4294967295", 0, 0, 0, 0, 4294967295u, {}, {}},
        {" -Y0x10000", 0, 0, 0, 0, 65536, {}, {}},
        {" -Y-1", 0, 0, 0, 0, 0xFFFFFFFFu, {}, {}},
        {" -OA -OB", 0, 0, 0, 0, 0, {"A", "B"}, {}},
        {" -O foo", 0, 0, 0, 0, 0, {""}, {"foo"}},
        {" \\word /word", 0, 0, 0, 0, 0, {}, {"\\word", "/word"}},
        {"\tLOGO\r-W\xFF"
         "x",
         0,
         1,
         0,
         0,
         0,
         {},
         {"LOGO", "x"}},
    };
    for (const auto& c : cases) {
        PARSED p = PARSE(c.COMMAND);
        EXPECT_EQ(p.RESULT, c.RESULT) << c.COMMAND;
        EXPECT_EQ(p.W, c.W) << c.COMMAND;
        EXPECT_EQ(p.I, c.I) << c.COMMAND;
        EXPECT_EQ(p.X, c.X) << c.COMMAND;
        EXPECT_EQ(p.Y, c.Y) << c.COMMAND;
        EXPECT_EQ(p.O, c.O) << c.COMMAND;
        EXPECT_EQ(p.PLAIN, c.PLAIN) << c.COMMAND;
    }
}

TEST(SkGetflg, Errors) {
    struct CASE {
        std::string COMMAND;
        int16_t RESULT;
    };
    // A result of -2 covers unknown or badly formed flags, -6 numbers too large for the target.
    // Flags cannot be joined (-WI), matching is by exact case (-w), and 08 fails because the
    // leading 0 makes it octal. In " -X 5 -6" the last word is taken as an unknown flag, not as a
    // negative number.
    const CASE cases[] = {
        {" -WI", -2},       {" -W5", -2},          {" -w", -2},      {" -", -2},
        {" LOGO - X", -2},  {" -Q", -2},           {" -X08", -2},    {" -X12A", -2},
        {" -X0x1G", -2},    {" -X--3", -2},        {" -X65536", -6}, {" -X70000", -6},
        {" -X0x10000", -6}, {" -Y4294967296", -6}, {" -X 5 -6", -2},
    };
    for (const auto& c : cases) EXPECT_EQ(PARSE(c.COMMAND).RESULT, c.RESULT) << c.COMMAND;
}

TEST(SkGetflg, FoldedTextMatchesCapitals) {
    char command[] = " -w -x12";
    // Unfolded, -w would be refused with -2, so callers wanting either case must fold the command
    // first.
    SK_SCONF(command);
    uint16_t w = 0, x = 0;
    // A block with no room and a null array is enough here because the command holds no plain
    // word.
    struct SK_GETFLG plain {
        0, 0, nullptr
    };
    const SK_FLAG_TARGET targets[] = {&w, &x};
    EXPECT_EQ(SK_GETFLG(command, "W!,X#", targets, &plain), 0);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(x, 12);
}

TEST(SkGetflg, BlocksFullGiveOverflow) {
    EXPECT_EQ(PARSE(" -OA -OB", 1).RESULT, -6);
    EXPECT_EQ(PARSE(" -OA", 0).RESULT, -6);
    // The third word overflows, yet the two already stored stay readable. With exactly two words
    // the same block is full but gives no error.
    PARSED p = PARSE(" A B C", 4, 2);
    EXPECT_EQ(p.RESULT, -6);
    EXPECT_EQ(p.PLAIN, (STRINGS{"A", "B"}));
    EXPECT_EQ(PARSE(" A B", 4, 2).RESULT, 0);
}

TEST(SkGetflg, PoolFromTheBufferStartInTheOrderTaken) {
    char command[64] = " foo -OA bar -W -OBC";
    char* o_strings[4] = {};
    char* plain_strings[4] = {};
    uint16_t w = 0;
    struct SK_GETFLG o {
        0, 4, o_strings
    };
    struct SK_GETFLG plain {
        0, 4, plain_strings
    };
    const SK_FLAG_TARGET targets[] = {&w, &o};
    ASSERT_EQ(SK_GETFLG(command, "W!,O*", targets, &plain), 0);
    // Strings are packed over the command text itself, flag strings first and plain words after
    // them, not in command order. "A" takes bytes 0-1, "BC" 2-4, "foo" 5-8 and "bar" 9-12, so the
    // original command is lost after the call.
    EXPECT_EQ(std::memcmp(command, "A\0BC\0foo\0bar\0", 13), 0);
    ASSERT_EQ(o.ARGC, 2);
    ASSERT_EQ(plain.ARGC, 2);
    EXPECT_EQ(o_strings[0], command + 0);
    EXPECT_EQ(o_strings[1], command + 2);
    EXPECT_EQ(plain_strings[0], command + 5);
    EXPECT_EQ(plain_strings[1], command + 9);
}

TEST(SkGetflg, TargetsClearedFirstAndKeptAfterAnError) {
    PARSED empty = PARSE("");
    EXPECT_EQ(empty.RESULT, 0);  // every 77 preset became 0, both ARGC 99 became 0
    EXPECT_EQ(empty.W + empty.I + empty.X + empty.Y, 0u);

    // The W entry is done before X fails; the failing occurrence leaves the
    // value it read.
    PARSED p = PARSE(" -W -X12A -I");
    EXPECT_EQ(p.RESULT, -2);
    EXPECT_EQ(p.W, 1);
    EXPECT_EQ(p.I, 1);
    EXPECT_EQ(p.X, 12);
    EXPECT_EQ(p.Y, 77u);  // its entry was never reached
}

TEST(SkGetflg, MalformedSpecifications) {
    uint16_t a = 0, b = 0;
    uint32_t big = 0;
    int16_t s = 0;
    struct SK_GETFLG block {
        0, 2, nullptr
    };
    struct SK_GETFLG plain {
        0, 0, nullptr
    };
    struct CASE {
        const char* SPEC;
        std::vector<SK_FLAG_TARGET> TARGETS;
        int16_t RESULT;
    };
    // Specification faults give -1. Each entry needs a letter, a known type mark and a non-null
    // target of the right kind, with single commas between entries and none at either end. An
    // empty specification with no targets is valid.
    const CASE cases[] = {
        {"1!", {&a}, -1},
        {"W?", {&a}, -1},
        {"W", {&a}, -1},
        {"W!X#", {&a, &b}, -1},
        {"W!,", {&a}, -1},
        {",W!", {&a}, -1},
        {"W!,X#", {&a}, -1},  // a target missing
        {"X#", {&big}, -1},   // a 32-bit word for a 16-bit number
        {"X$", {&a}, -1},
        {"O*", {&a}, -1},
        {"W!", {&block}, -1},
        {"W!", {static_cast<uint16_t*>(nullptr)}, -1},
        {"W!,X#", {&s, &b}, 0},  // signed or unsigned 16-bit words both fit
        {"", {}, 0},
    };
    for (const auto& c : cases) {
        // The command is empty, so each result comes from the specification and its targets alone.
        char command[] = "";
        EXPECT_EQ(SK_GETFLG(command, c.SPEC, c.TARGETS, &plain), c.RESULT) << c.SPEC;
    }
}

TEST(SkGetflg, JunkNeverWritesPastTheBuffers) {
    // The fixed seed gives the same junk on every run, so a failure can be repeated.
    std::mt19937 random(2024);
    for (int round = 0; round < 400; ++round) {
        std::string junk;
        for (int i = 0; i < 127; ++i) {
            // mostly flag-like characters, some of every byte value
            static const char alphabet[] = "-WIXYO0x9 \t-";
            // Odd rounds draw from the alphabet without its closing NUL, even rounds from 1 to
            // 255. No NUL can appear, so the parser gets all 127 characters.
            junk += round % 2 ? alphabet[random() % (sizeof alphabet - 1)] : static_cast<char>(1 + random() % 255);
        }
        PARSED p = PARSE(junk, 3, 3);
        // The specification is valid throughout, so -1 must not occur. The guard and pointer
        // checks inside PARSE test the memory bounds.
        EXPECT_TRUE(p.RESULT == 0 || p.RESULT == -2 || p.RESULT == -6) << p.RESULT;
    }
    // Far more words than the plain block takes.
    std::string many;
    while (many.size() < 125) many += " A";
    EXPECT_EQ(PARSE(many, 3, 3).RESULT, -6);
}

TEST(SkGetflg, OverlongOrUnterminatedText) {
    // A text longer than the working copy is refused whole, targets untouched.
    std::string longest(257, 'A');
    // 257 characters are still accepted and come back as one word.
    EXPECT_EQ(PARSE(longest, 4, 1).PLAIN, STRINGS{longest});
    PARSED p = PARSE(std::string(258, 'A') + " -W");
    EXPECT_EQ(p.RESULT, -6);
    // The preset survives, which shows that the length is checked before any target is cleared.
    EXPECT_EQ(p.W, 77);

    // A buffer without a NUL: the text ends with the buffer, and a pool that
    // would not fit in it is refused.
    char command[8] = {'-', 'W', ' ', 'a', 'b', 'X', 'X', 'X'};
    char* plain_strings[4] = {};
    uint16_t w = 0;
    struct SK_GETFLG plain {
        0, 4, plain_strings
    };
    const SK_FLAG_TARGET targets[] = {&w};
    // Only the first five bytes, "-W ab", are passed. The pool needs three of them for "ab" and
    // its NUL, so it fits.
    EXPECT_EQ(SK_GETFLG(std::span<char>(command, 5), "W!", targets, &plain), 0);
    EXPECT_EQ(w, 1);
    ASSERT_EQ(plain.ARGC, 1);
    EXPECT_STREQ(plain_strings[0], "ab");
    std::memcpy(command, "ab cdXXX", 8);
    // "ab" and "cd" with their NULs need 3 + 3 = 6 bytes, one more than the span holds. The bytes
    // behind it must stay as they were even on this failure.
    EXPECT_EQ(SK_GETFLG(std::span<char>(command, 5), "W!", targets, &plain), -6);
    EXPECT_EQ(std::memcmp(command + 5, "XXX", 3), 0);
}

}  // namespace
