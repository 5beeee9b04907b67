// The flag parser SK_GETFLG and the number readers SK_STOG, SK_STOGL and
// SK_STOI.  The first input byte chooses:
//   bits 0-1  0, 1: the program's own flag specification, the rest of the
//                   input the command text (folded first when bit 2 is set)
//             2:    a specification from the input: the text up to the
//                   first 0 byte, the command text after it; bit 2 gives the
//                   first entry a target of the wrong kind, bit 3 leaves the
//                   last entry without a target
//             3:    the number readers on the rest of the input, the second
//                   byte choosing the base (2 to 36)
// The command buffer is 256 bytes, as the program's.  Besides the sanitizers:
// every string stored lies in the command buffer, NUL-terminated, and no
// block holds more strings than it takes; the number readers agree with the
// reading rules and change nothing when they fail.
#include "support/sk/sk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void FAIL(const char* what) {
    std::fprintf(stderr, "\n==fuzz== check failed: %s\n", what);
    std::abort();
}

constexpr size_t COMMAND_SIZE = 256;

void CHECK_BLOCK(const struct SK_GETFLG& block, const char* buffer) {
    if (block.ARGC > block.ARGM) FAIL("a block holds more strings than it takes");
    for (uint16_t i = 0; i < block.ARGC; ++i) {
        const char* s = block.ARGP[i];
        if (s < buffer || s >= buffer + COMMAND_SIZE) FAIL("a stored string lies outside the command buffer");
        if (std::memchr(s, 0, static_cast<size_t>(buffer + COMMAND_SIZE - s)) == nullptr)
            FAIL("a stored string is not terminated inside the command buffer");
    }
}

// The command text in a buffer of the program's size (cut to fit).
std::vector<char> COMMAND(const uint8_t* data, size_t size) {
    std::vector<char> buffer(COMMAND_SIZE, '\0');
    std::memcpy(buffer.data(), data, size < COMMAND_SIZE - 1 ? size : COMMAND_SIZE - 1);
    return buffer;
}

void PROGRAM_SPEC(const uint8_t* data, size_t size, bool fold) {
    std::vector<char> command = COMMAND(data, size);
    if (fold) SK_SCONF(command.data());
    // Set to what no switch can hold: a target the parser forgets shows.
    uint16_t invert = 7, w = 7, p = 7, f = 7, c = 7, a = 7, l = 7, u = 7, t = 7, s = 7, mode = 7;
    int16_t x = 7, y = 7;
    char* outname = nullptr;
    char* name = nullptr;
    struct SK_GETFLG oblock = {0, 1, &outname};
    struct SK_GETFLG plain = {0, 1, &name};
    const SK_FLAG_TARGET targets[] = {&invert, &w, &p, &f, &c, &a, &l, &u, &t, &s, &mode, &oblock, &x, &y};
    int16_t r = SK_GETFLG(command, "I!,W!,P!,F!,C!,A!,L!,U!,T!,S!,M#,O*,X#,Y#", targets, &plain);
    if (r != 0 && r != SK_ERR_ARGUMENT && r != SK_ERR_OVERFLOW)
        FAIL("unexpected result for the program's specification");
    CHECK_BLOCK(oblock, command.data());
    CHECK_BLOCK(plain, command.data());
    if (r == 0) {
        for (uint16_t v : {invert, w, p, f, c, a, l, u, t, s})
            if (v > 1) FAIL("a switch holds more than 1");
    }
}

// Targets of the kinds the specification's entries ask for.
struct TARGETS {
    std::vector<SK_FLAG_TARGET> LIST;
    std::vector<uint16_t> WORDS;
    std::vector<int16_t> SIGNED;
    std::vector<uint32_t> LONGS;
    std::vector<struct SK_GETFLG> BLOCKS;
    std::vector<std::vector<char*>> STRINGS;
};

constexpr size_t MOST_ENTRIES = 40;

void CUSTOM_SPEC(const uint8_t* data, size_t size, bool wrong_kind, bool one_short) {
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    if (zero == nullptr) return;
    std::string spec(reinterpret_cast<const char*>(data), static_cast<size_t>(zero - data));
    std::vector<char> command = COMMAND(zero + 1, size - static_cast<size_t>(zero + 1 - data));

    // Entries are a letter and a type, separated by ",".
    std::vector<char> types;
    for (size_t at = 0; at < spec.size() && types.size() < MOST_ENTRIES;) {
        types.push_back(at + 1 < spec.size() ? spec[at + 1] : '\0');
        size_t comma = spec.find(',', at);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    TARGETS t;
    t.WORDS.resize(types.size());
    t.SIGNED.resize(types.size());
    t.LONGS.resize(types.size());
    t.BLOCKS.resize(types.size());
    t.STRINGS.resize(types.size());
    for (size_t i = 0; i < types.size(); ++i) {
        uint16_t room = static_cast<uint16_t>(i % 3);  // 0 to 2 strings
        t.STRINGS[i].assign(room, nullptr);
        t.BLOCKS[i] = {0, room, t.STRINGS[i].data()};
        char type = types[i];
        if (wrong_kind && i == 0) type = type == '$' ? '!' : '$';
        if (type == '$') t.LIST.push_back(&t.LONGS[i]);
        else if (type == '*') t.LIST.push_back(&t.BLOCKS[i]);
        else if (i % 2) t.LIST.push_back(&t.SIGNED[i]);
        else t.LIST.push_back(&t.WORDS[i]);
    }
    if (one_short && !t.LIST.empty()) t.LIST.pop_back();
    std::vector<char*> words(2, nullptr);
    struct SK_GETFLG plain = {0, 2, words.data()};
    int16_t r = SK_GETFLG(command, spec.c_str(), t.LIST, &plain);
    if (r != 0 && r != SK_ERR_GENERAL && r != SK_ERR_ARGUMENT && r != SK_ERR_OVERFLOW) FAIL("unexpected result");
    for (const struct SK_GETFLG& b : t.BLOCKS) CHECK_BLOCK(b, command.data());
    CHECK_BLOCK(plain, command.data());
}

// The reading rules: digits of the base ("0" to "9", then a letter's fold
// minus 55), the value checked against 65535 / base before each digit and
// against the bound after it.
int16_t READ_RULE(const char* text, uint64_t bound, uint16_t base, uint64_t* value, size_t* used) {
    uint64_t limit = bound / base, v = 0;
    size_t n = 0;
    for (;; ++n) {
        uint8_t ch = static_cast<uint8_t>(text[n]);
        uint32_t d = base;
        if (ch >= '0' && ch <= '9') d = ch - '0';
        else if (base > 10 && SK_ISLETTER(ch)) d = SK_TOFOLD(ch) >= 55 ? SK_TOFOLD(ch) - 55u : base;
        if (d >= base) break;
        if (v > limit) return SK_ERR_OVERFLOW;
        v = v * base + d;
        if (v > bound) return SK_ERR_OVERFLOW;
    }
    if (n == 0) return SK_ERR_GENERAL;
    *value = v;
    *used = n;
    return 0;
}

void NUMBERS(const uint8_t* data, size_t size) {
    if (size < 1) return;
    uint16_t base = static_cast<uint16_t>(2 + data[0] % 35);
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = text.c_str();  // up to the first 0 byte

    uint64_t want = 0;
    size_t used = 0;
    {
        const char* p = text.c_str();
        uint16_t v = 0xBEEF;
        int16_t r = SK_STOG(&p, &v, base);
        int16_t rule = READ_RULE(text.c_str(), 0xFFFF, base, &want, &used);
        if (r != rule) FAIL("SK_STOG's result differs from the reading rules");
        if (r == 0 && (v != want || p != text.c_str() + used)) FAIL("SK_STOG read another value or length");
        if (r != 0 && (v != 0xBEEF || p != text.c_str())) FAIL("SK_STOG changed its arguments on failure");
    }
    {
        const char* p = text.c_str();
        uint32_t v = 0xDEADBEEF;
        int16_t r = SK_STOGL(&p, &v, base);
        int16_t rule = READ_RULE(text.c_str(), 0xFFFFFFFF, base, &want, &used);
        if (r != rule) FAIL("SK_STOGL's result differs from the reading rules");
        if (r == 0 && (v != want || p != text.c_str() + used)) FAIL("SK_STOGL read another value or length");
        if (r != 0 && (v != 0xDEADBEEF || p != text.c_str())) FAIL("SK_STOGL changed its arguments on failure");
    }
    {
        const char* p = text.c_str();
        int16_t v = 0x1234;
        int16_t r = SK_STOI(&p, &v);
        size_t sign = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
        int16_t rule = READ_RULE(text.c_str() + sign, 0xFFFF, 10, &want, &used);
        bool negative = sign && text[0] == '-';
        if (rule == 0 && want > (negative ? 32768u : 32767u)) rule = SK_ERR_OVERFLOW;
        if (r != rule) FAIL("SK_STOI's result differs from the reading rules");
        if (r == 0 && (v != static_cast<int16_t>(negative ? -static_cast<int32_t>(want) : static_cast<int32_t>(want)) ||
                       p != text.c_str() + sign + used))
            FAIL("SK_STOI read another value or length");
        if (r != 0 && p != text.c_str()) FAIL("SK_STOI moved the text pointer on failure");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint8_t choice = data[0];
    ++data, --size;
    switch (choice & 3) {
    case 0:
    case 1: PROGRAM_SPEC(data, size, choice & 4); break;
    case 2: CUSTOM_SPEC(data, size, choice & 4, choice & 8); break;
    default: NUMBERS(data, size); break;
    }
    return 0;
}
