// The number readers and the flag parser.
//
// SK_GETFLG splits a command text into flags, flag values and plain words
// under the control of a flag specification such as "I!,W!,O*,X#".  It works
// on a private copy of the text, cutting every occurrence out of it as it is
// taken, and stores the strings it collects one after the other at the start
// of the caller's command buffer (the string pool).
#include "sk.h"

#include <cstdint>
#include <cstring>

namespace {

// The value of character C as a digit of BASE, or BASE or more when it is none.
uint32_t DIGIT_VALUE(uint8_t c, uint32_t base) {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    if (base > 10 && SK_ISLETTER(c)) {
        uint16_t f = SK_TOFOLD(c);
        return f >= 55 ? static_cast<uint32_t>(f - 55) : base;
    }
    return base;
}

// The common reader: digits of BASE into a value no larger than BOUND.
// A base below 2 has no digit that could be read (0 is no number base, and
// base 1 would only ever read zeros), so the text holds no number: -1.
int16_t READ_UNSIGNED(const char** text, uint64_t* value, uint32_t base, uint64_t bound) {
    if (base < 2) return SK_ERR_GENERAL;
    const uint64_t limit = bound / base;
    const char* p = *text;
    uint64_t v = 0;
    bool any = false;
    for (;; ++p) {
        uint32_t d = DIGIT_VALUE(static_cast<uint8_t>(*p), base);
        if (d >= base) break;
        if (v > limit) return SK_ERR_OVERFLOW;
        v = v * base + d;
        if (v > bound) return SK_ERR_OVERFLOW;
        any = true;
    }
    if (!any) return SK_ERR_GENERAL;
    *value = v;
    *text = p;
    return 0;
}

// The private working copy of the command text holds at most this many
// characters and its NUL.
constexpr size_t WORK_SIZE = 258;

struct PARSE {
    char WORK[WORK_SIZE];
    std::span<char> POOL;  // the caller's command buffer
    size_t POOL_USED;
};

bool WORD_END(char c) { return c == '\0' || SK_ISWHITE(static_cast<uint8_t>(c)); }

// Stores the LENGTH characters at TEXT as the next string of BLOCK.
int16_t STORE_STRING(PARSE& p, struct SK_GETFLG* block, const char* text, size_t length) {
    uint16_t room = block == nullptr || block->ARGP == nullptr ? 0 : block->ARGM;
    if (block == nullptr || block->ARGC >= room) return SK_ERR_OVERFLOW;
    // The strings are pieces of the command text, so the pool always fits the
    // buffer that held it; the check keeps an unterminated buffer safe too.
    if (length + 1 > p.POOL.size() - p.POOL_USED) return SK_ERR_OVERFLOW;
    char* at = p.POOL.data() + p.POOL_USED;
    std::memcpy(at, text, length);
    at[length] = '\0';
    p.POOL_USED += length + 1;
    block->ARGP[block->ARGC++] = at;
    return 0;
}

// A number flag: an optional "-", then "0" for octal or "0x" for
// hexadecimal, then the digits, which must end with the word.
int16_t TAKE_NUMBER(const char* value, const char* word_end, char type, const SK_FLAG_TARGET& target) {
    const char* p = value;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    uint16_t base = 10;
    if (*p == '0') {
        base = 8;
        ++p;
        if (SK_TOFOLD(static_cast<uint8_t>(*p)) == 'X') {
            base = 16;
            ++p;
        }
    }
    int16_t r;
    if (type == '$') {
        uint32_t v = 0;
        r = SK_STOGL(&p, &v, base);
        if (negative) v = static_cast<uint32_t>(0u - v);
        *std::get<uint32_t*>(target) = v;
    } else {
        uint16_t v = 0;
        r = SK_STOG(&p, &v, base);
        if (negative) v = static_cast<uint16_t>(0u - v);
        if (auto u = std::get_if<uint16_t*>(&target)) **u = v;
        else *std::get<int16_t*>(target) = static_cast<int16_t>(v);
    }
    if (r == SK_ERR_OVERFLOW) return SK_ERR_OVERFLOW;
    return p == word_end ? 0 : SK_ERR_ARGUMENT;
}

bool TARGET_FITS(char type, const SK_FLAG_TARGET& target) {
    switch (type) {
    case '!':
    case '#':
        return (std::holds_alternative<uint16_t*>(target) && std::get<uint16_t*>(target)) ||
               (std::holds_alternative<int16_t*>(target) && std::get<int16_t*>(target));
    case '$': return std::holds_alternative<uint32_t*>(target) && std::get<uint32_t*>(target);
    case '*': return std::holds_alternative<struct SK_GETFLG*>(target) && std::get<struct SK_GETFLG*>(target);
    default: return false;
    }
}

void CLEAR_TARGET(char type, const SK_FLAG_TARGET& target) {
    if (type == '*') std::get<struct SK_GETFLG*>(target)->ARGC = 0;
    else if (type == '$') *std::get<uint32_t*>(target) = 0;
    else if (auto u = std::get_if<uint16_t*>(&target)) **u = 0;
    else *std::get<int16_t*>(target) = 0;
}

// Takes every occurrence of the flag LETTER of TYPE out of the working copy.
int16_t TAKE_ENTRY(PARSE& p, char letter, char type, const SK_FLAG_TARGET& target) {
    char* word = p.WORK;
    for (;;) {
        word = SK_SKIPWH(word);
        if (*word == '\0') return 0;
        char* end = SK_SKIPCH(word);
        if (word[0] != '-' || word[1] != letter) {
            word = end;
            continue;
        }
        const char* value = word + 2;
        int16_t r = 0;
        if (type == '!') {
            if (auto u = std::get_if<uint16_t*>(&target)) **u = 1;
            else *std::get<int16_t*>(target) = 1;
            if (!WORD_END(*value)) r = SK_ERR_ARGUMENT;
        } else if (type == '*') {
            r = STORE_STRING(p, std::get<struct SK_GETFLG*>(target), value, static_cast<size_t>(end - value));
        } else {
            r = TAKE_NUMBER(value, end, type, target);
        }
        if (r < 0) return r;
        // Cut the occurrence out; the scan goes on at the same place.
        std::memmove(word, end, std::strlen(end) + 1);
    }
}

// The words left after the last entry: plain words, none of them a flag.
int16_t TAKE_PLAIN(PARSE& p, struct SK_GETFLG* plain) {
    const char* word = p.WORK;
    for (;;) {
        word = SK_SKIPWH(word);
        if (*word == '\0') return 0;
        const char* end = SK_SKIPCH(word);
        if (*word == '-') return SK_ERR_ARGUMENT;
        int16_t r = STORE_STRING(p, plain, word, static_cast<size_t>(end - word));
        if (r < 0) return r;
        word = end;
    }
}

}  // namespace

int16_t SK_STOG(const char** text, uint16_t* value, uint16_t base) {
    uint64_t v = 0;
    int16_t r = READ_UNSIGNED(text, &v, base, 0xFFFFu);
    if (r == 0) *value = static_cast<uint16_t>(v);
    return r;
}

int16_t SK_STOGL(const char** text, uint32_t* value, uint16_t base) {
    uint64_t v = 0;
    int16_t r = READ_UNSIGNED(text, &v, base, 0xFFFFFFFFu);
    if (r == 0) *value = static_cast<uint32_t>(v);
    return r;
}

int16_t SK_STOI(const char** text, int16_t* value) {
    const char* p = *text;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    uint16_t magnitude = 0;
    int16_t r = SK_STOG(&p, &magnitude, 10);
    if (r < 0) return r;
    if (magnitude > (negative ? 32768u : 32767u)) return SK_ERR_OVERFLOW;
    *value = static_cast<int16_t>(negative ? -static_cast<int32_t>(magnitude) : magnitude);
    *text = p;
    return 0;
}

int16_t SK_GETFLG(std::span<char> command, const char* spec, std::span<const SK_FLAG_TARGET> targets,
                  struct SK_GETFLG* plain) {
    PARSE p;
    // The text ends at its NUL, or where the buffer ends.  A text too long
    // for the working copy is refused whole, before any target is touched:
    // cutting it could change what a word names.
    size_t length = 0;
    while (length < command.size() && command[length] != '\0') ++length;
    if (length >= WORK_SIZE) return SK_ERR_OVERFLOW;
    if (length > 0) std::memcpy(p.WORK, command.data(), length);
    p.WORK[length] = '\0';
    p.POOL = command;
    p.POOL_USED = 0;

    const char* entry = spec == nullptr ? "" : spec;
    size_t index = 0;
    while (*entry != '\0') {
        char letter = entry[0];
        if (!SK_ISLETTER(static_cast<uint8_t>(letter))) return SK_ERR_GENERAL;
        char type = entry[1];
        if (index >= targets.size() || !TARGET_FITS(type, targets[index])) return SK_ERR_GENERAL;
        const SK_FLAG_TARGET& target = targets[index];
        CLEAR_TARGET(type, target);
        int16_t r = TAKE_ENTRY(p, letter, type, target);
        if (r < 0) return r;
        if (entry[2] == ',') {
            entry += 3;
            if (*entry == '\0') return SK_ERR_GENERAL;  // a "," promises another entry
        } else if (entry[2] == '\0') {
            entry += 2;
        } else {
            return SK_ERR_GENERAL;
        }
        ++index;
    }
    if (plain != nullptr) plain->ARGC = 0;
    return TAKE_PLAIN(p, plain);
}
