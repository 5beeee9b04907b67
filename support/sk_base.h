// What the SK_ library and the host layer below it both need, and nothing
// of either: the error numbers, the records every layer passes, and the
// fold and lower-case tables (code page 850) by which names are compared.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Error numbers (library-wide, fixed: they are printed and become exit codes)

inline constexpr int16_t SK_ERR_GENERAL = -1;
inline constexpr int16_t SK_ERR_ARGUMENT = -2;
inline constexpr int16_t SK_ERR_SYSTEM = -3;
inline constexpr int16_t SK_ERR_NODRIVER = -4;
inline constexpr int16_t SK_ERR_OVERFLOW = -6;
inline constexpr int16_t SK_ERR_NOMEMORY = -10;
inline constexpr int16_t SK_ERR_NODE = -19;
inline constexpr int16_t SK_ERR_EXISTS = -32;
inline constexpr int16_t SK_ERR_NOTFOUND = -33;
inline constexpr int16_t SK_ERR_WRITEFAULT = -34;
inline constexpr int16_t SK_ERR_READFAULT = -35;
inline constexpr int16_t SK_ERR_EOF = -36;
inline constexpr int16_t SK_ERR_DISKFULL = -37;
inline constexpr int16_t SK_ERR_BADNAME = -38;
inline constexpr int16_t SK_ERR_ACCESS = -39;
inline constexpr int16_t SK_ERR_FAILURE = -40;
inline constexpr int16_t SK_ERR_BADDEVICE = -41;
inline constexpr int16_t SK_ERR_BADPATH = -42;
inline constexpr int16_t SK_ERR_TOOLONG = -43;
inline constexpr int16_t SK_ERR_READONLY = -44;
inline constexpr int16_t SK_ERR_NOTSUPPORTED = -45;
inline constexpr int16_t SK_ERR_MEDIUM = -47;
inline constexpr int16_t SK_ERR_NOTREADY = -62;
inline constexpr int16_t SK_ERR_PROTECTED = -65;

// ---------------------------------------------------------------------------
// Shared records

struct SK_POINT {
    int16_t X;
    int16_t Y;
};

struct SK_RECT {
    SK_POINT TL;
    SK_POINT BR;
};

// A full file specification ("LOC::C:\PICS\LOGO.PIC"), NUL-terminated.  It
// holds the working directory together with what was typed, so it is as long
// as a host path may be: 4,095 bytes and the NUL.
inline constexpr size_t SK_SPEC_SIZE = 4096;
using SK_SPEC = char[SK_SPEC_SIZE];

// ---------------------------------------------------------------------------
// The fold (upper case) and lower-case tables.  Every name the library
// parses is folded through the fold table, byte by byte; the host compares
// names through it.

namespace sk_base_detail {

struct PAIR {
    uint8_t FROM;
    uint8_t TO;
};

inline constexpr PAIR FOLD_UPPER_HALF[] = {
    {0x80, 0x43}, {0x81, 0x55}, {0x82, 0x45}, {0x83, 0x41}, {0x84, 0x41}, {0x85, 0x41}, {0x86, 0x8F}, {0x87, 0x43},
    {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45}, {0x8B, 0x49}, {0x8C, 0x49}, {0x8D, 0x49}, {0x8E, 0x41}, {0x90, 0x45},
    {0x91, 0x92}, {0x93, 0x4F}, {0x94, 0x4F}, {0x95, 0x4F}, {0x96, 0x55}, {0x97, 0x55}, {0x98, 0x59}, {0x99, 0x4F},
    {0x9A, 0x55}, {0x9B, 0x9D}, {0x9F, 0x46}, {0xA0, 0x41}, {0xA1, 0x49}, {0xA2, 0x4F}, {0xA3, 0x55}, {0xA4, 0x4E},
    {0xA5, 0x4E}, {0xA6, 0x41}, {0xA7, 0x4F}, {0xC6, 0x41}, {0xC7, 0x41}, {0xD0, 0xD1}, {0xD2, 0x45}, {0xD3, 0x45},
    {0xD4, 0x45}, {0xD6, 0x49}, {0xD7, 0x49}, {0xD8, 0x49}, {0xE0, 0x4F}, {0xE2, 0x4F}, {0xE3, 0x4F}, {0xE4, 0x4F},
    {0xE5, 0x4F}, {0xE7, 0xE8}, {0xE9, 0x55}, {0xEA, 0x55}, {0xEB, 0x55}, {0xEC, 0x59}, {0xED, 0x59}};

inline constexpr PAIR LOWER_UPPER_HALF[] = {
    {0x80, 0x87}, {0x8E, 0x84}, {0x8F, 0x86}, {0x90, 0x82}, {0x92, 0x91}, {0x99, 0x94}, {0x9A, 0x81}, {0x9D, 0x9B},
    {0xA5, 0xA4}, {0xB5, 0xA0}, {0xB6, 0x83}, {0xB7, 0x85}, {0xC7, 0xC6}, {0xD1, 0xD0}, {0xD2, 0x88}, {0xD3, 0x89},
    {0xD4, 0x8A}, {0xD6, 0xA1}, {0xD7, 0x8C}, {0xD8, 0x8B}, {0xDE, 0x8D}, {0xE0, 0xA2}, {0xE1, 0x62}, {0xE2, 0x93},
    {0xE3, 0x95}, {0xE5, 0xE4}, {0xE8, 0xE7}, {0xE9, 0xA3}, {0xEA, 0x96}, {0xEB, 0x97}, {0xED, 0xEC}};

constexpr std::array<uint8_t, 256> MAKE_FOLD() {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = static_cast<uint8_t>(c);
    for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<uint8_t>(c - 'a' + 'A');
    for (PAIR p : FOLD_UPPER_HALF) t[p.FROM] = p.TO;
    return t;
}

constexpr std::array<uint8_t, 256> MAKE_LOWER() {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = static_cast<uint8_t>(c);
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = static_cast<uint8_t>(c - 'A' + 'a');
    for (PAIR p : LOWER_UPPER_HALF) t[p.FROM] = p.TO;
    return t;
}

}  // namespace sk_base_detail

inline constexpr std::array<uint8_t, 256> SK_FOLD_TABLE = sk_base_detail::MAKE_FOLD();
inline constexpr std::array<uint8_t, 256> SK_LOWER_TABLE = sk_base_detail::MAKE_LOWER();
static_assert(SK_FOLD_TABLE['a'] == 'A' && SK_FOLD_TABLE[0x81] == 0x55 && SK_FOLD_TABLE[0xED] == 0x59 &&
              SK_FOLD_TABLE[0xFF] == 0xFF);
static_assert(SK_LOWER_TABLE['Z'] == 'z' && SK_LOWER_TABLE[0xE1] == 0x62 && SK_LOWER_TABLE[0x81] == 0x81);

// A character argument of 256 or more is left as it is.
inline uint16_t SK_TOFOLD(uint16_t c) { return c < 256 ? SK_FOLD_TABLE[c] : c; }
inline uint16_t SK_TOLOWER(uint16_t c) { return c < 256 ? SK_LOWER_TABLE[c] : c; }
// Folds TEXT in place.
inline void SK_SCONF(char* text) {
    for (; *text != '\0'; ++text) *text = static_cast<char>(SK_FOLD_TABLE[static_cast<uint8_t>(*text)]);
}
