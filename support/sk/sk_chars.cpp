// Character classes (code page 850) and the word scanners of the flag
// parser; the fold and lower-case tables are in sk_base.h.
#include "sk.h"

#include <array>
#include <cstdint>

namespace {

constexpr uint8_t CLASS_WHITE = 0x01;
constexpr uint8_t CLASS_LETTER = 0x02;
constexpr uint8_t CLASS_DIGIT = 0x04;
constexpr uint8_t CLASS_XDIGIT = 0x08;
constexpr uint8_t CLASS_PRINT = 0x10;

// The letters of the upper half, capitals and small letters together.
constexpr uint8_t UPPER_HALF_LETTERS[] = {
    // capitals
    0x80, 0x8E, 0x8F, 0x90, 0x92, 0x99, 0x9A, 0x9D, 0xA5, 0xB5, 0xB6, 0xB7, 0xC7, 0xD1, 0xD2, 0xD3, 0xD4, 0xD6, 0xD7,
    0xD8, 0xDE, 0xE0, 0xE1, 0xE2, 0xE3, 0xE5, 0xE8, 0xE9, 0xEA, 0xEB, 0xED,
    // small letters
    0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x91, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x9B, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA6, 0xA7, 0xC6, 0xD0, 0xE4, 0xE6, 0xE7, 0xEC};

// The box-drawing and block characters: not printable.
constexpr uint8_t BOX_CHARACTERS[] = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB9, 0xBA, 0xBB, 0xBC, 0xBF,
                                      0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC8, 0xC9, 0xCA, 0xCB,
                                      0xCC, 0xCD, 0xCE, 0xD9, 0xDA, 0xDB, 0xDC, 0xDF, 0xFE};

constexpr std::array<uint8_t, 256> MAKE_CLASSES() {
    std::array<uint8_t, 256> t{};
    for (int c = 0x09; c <= 0x0D; ++c) t[c] |= CLASS_WHITE;
    t[0x20] |= CLASS_WHITE;
    t[0xFF] |= CLASS_WHITE;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] |= CLASS_LETTER;
    for (int c = 'a'; c <= 'z'; ++c) t[c] |= CLASS_LETTER;
    for (uint8_t c : UPPER_HALF_LETTERS) t[c] |= CLASS_LETTER;
    for (int c = '0'; c <= '9'; ++c) t[c] |= CLASS_DIGIT | CLASS_XDIGIT;
    for (int c = 'A'; c <= 'F'; ++c) t[c] |= CLASS_XDIGIT;
    for (int c = 'a'; c <= 'f'; ++c) t[c] |= CLASS_XDIGIT;
    for (int c = 0x20; c <= 0xFF; ++c) {
        if (c != 0x7F) t[c] |= CLASS_PRINT;
    }
    for (uint8_t c : BOX_CHARACTERS) t[c] &= static_cast<uint8_t>(~CLASS_PRINT);
    return t;
}

constexpr std::array<uint8_t, 256> CLASSES = MAKE_CLASSES();
static_assert((CLASSES[0xFF] & CLASS_WHITE) != 0 && (CLASSES[0xFF] & CLASS_PRINT) != 0);

bool IS(uint16_t c, uint8_t bits) { return c < 256 && (CLASSES[c] & bits) != 0; }

template <typename CH>
CH* SKIP_WHILE(CH* text, bool white) {
    while (*text != '\0' && SK_ISWHITE(static_cast<uint8_t>(*text)) == white) ++text;
    return text;
}

}  // namespace

bool SK_ISWHITE(uint16_t c) { return IS(c, CLASS_WHITE); }
bool SK_ISLETTER(uint16_t c) { return IS(c, CLASS_LETTER); }
bool SK_ISDIGIT(uint16_t c) { return IS(c, CLASS_DIGIT); }
bool SK_ISXDIGIT(uint16_t c) { return IS(c, CLASS_XDIGIT); }
bool SK_ISPRINT(uint16_t c) { return IS(c, CLASS_PRINT); }

char* SK_SKIPWH(char* text) { return SKIP_WHILE(text, true); }
const char* SK_SKIPWH(const char* text) { return SKIP_WHILE(text, true); }
char* SK_SKIPCH(char* text) { return SKIP_WHILE(text, false); }
const char* SK_SKIPCH(const char* text) { return SKIP_WHILE(text, false); }
