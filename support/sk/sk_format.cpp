// Formatted text: the format walk, field placement, number text and the
// byte search.
//
// The grammar of one specification is
//     % [flag fill] [width] [*] [l|L] letter
// where the flag is '-' (left), '+' (right) or '=' (centred) and is always
// followed by its fill character; a width is a fixed field size, so longer
// text is cut to its first characters.  Arguments come from a typed list,
// consumed in order; a conversion that finds none left, or one of another
// kind, takes 0 or the empty string.
//
// A format that ends inside a specification ("%", "%-", "%5", "%l" just
// before the terminating 0) is not a specification: its characters are
// copied as plain text and it takes no argument.  The destination is never
// written past: text that does not fit is cut where the destination ends.
#include "sk.h"

#include <cstdint>
#include <cstring>

namespace {

// Text is counted in 16 bits, so no more than this much of a destination is used.
constexpr size_t MOST_TEXT = 0xFFFF;

// The widest number text: a 32-bit value in binary.
constexpr size_t NUMBER_SIZE = 32;

// The next argument, consumed; null when the list is used up.
const SK_ARG* NEXT_ARG(SK_ARGS& args) {
    if (args.ITEM == nullptr || args.NEXT >= args.COUNT) return nullptr;
    return &args.ITEM[args.NEXT++];
}

uint16_t TAKE_W16(SK_ARGS& args) {
    const SK_ARG* a = NEXT_ARG(args);
    return a != nullptr && a->KIND == SK_ARG::W16 ? static_cast<uint16_t>(a->VALUE) : 0;
}

uint32_t TAKE_W32(SK_ARGS& args) {
    const SK_ARG* a = NEXT_ARG(args);
    return a != nullptr && a->KIND == SK_ARG::W32 ? a->VALUE : 0;
}

const char* TAKE_STR(SK_ARGS& args) {
    const SK_ARG* a = NEXT_ARG(args);
    return a != nullptr && a->KIND == SK_ARG::STR && a->TEXT != nullptr ? a->TEXT : "";
}

char DIGIT_CHAR(uint32_t d) { return static_cast<char>(d < 10 ? '0' + d : 'A' + (d - 10)); }

// The digits of VALUE in BASE into DIGITS, least significant first; returns
// their number.  The formatter's own bases have their divisor fixed.
template <uint32_t BASE>
size_t DIGITS_IN(char (&digits)[NUMBER_SIZE], uint32_t value) {
    size_t n = 0;
    do {
        digits[n++] = DIGIT_CHAR(value % BASE);
        value /= BASE;
    } while (value != 0);
    return n;
}

size_t DIGITS_ANY(char (&digits)[NUMBER_SIZE], uint32_t value, uint16_t base) {
    size_t n = 0;
    do {
        digits[n++] = DIGIT_CHAR(value % base);
        value /= base;
    } while (value != 0);
    return n;
}

// Digits of VALUE in BASE, most significant first, cut to BUF.
uint16_t UNSIGNED_TEXT(std::span<char> buf, uint32_t value, uint16_t base) {
    if (base < 2 || base > 36) return 0;
    char digits[NUMBER_SIZE];
    size_t n;
    switch (base) {
    case 16: n = DIGITS_IN<16>(digits, value); break;
    case 10: n = DIGITS_IN<10>(digits, value); break;
    case 2: n = DIGITS_IN<2>(digits, value); break;
    case 8: n = DIGITS_IN<8>(digits, value); break;
    default: n = DIGITS_ANY(digits, value, base); break;
    }
    size_t written = n < buf.size() ? n : buf.size();
    for (size_t i = 0; i < written; ++i) buf[i] = digits[n - 1 - i];
    return static_cast<uint16_t>(written);
}

// A '-' and the magnitude when NEGATIVE, cut to BUF.
uint16_t SIGNED_TEXT(std::span<char> buf, bool negative, uint32_t magnitude) {
    if (!negative) return UNSIGNED_TEXT(buf, magnitude, 10);
    if (buf.empty()) return 0;
    buf[0] = '-';
    return static_cast<uint16_t>(1 + UNSIGNED_TEXT(buf.subspan(1), magnitude, 10));
}

// One specification, reduced to the values field placement needs.
struct FIELD {
    uint16_t JUST;
    char FILL;
    bool FILL_SET;
    int16_t WIDTH;
};

bool IS_DIGIT(char c) { return c >= '0' && c <= '9'; }

// The width digits at *P (the first one is a digit), read in decimal as the
// number reader reads them.  A width too large for 16 bits is taken as the
// largest one; the field is then cut where the destination ends.
int16_t READ_WIDTH(const char** p) {
    uint32_t width = 0;
    const char* c = *p;
    for (; IS_DIGIT(*c); ++c)
        if (width <= INT16_MAX) width = width * 10 + static_cast<uint32_t>(*c - '0');
    *p = c;
    return width > INT16_MAX ? INT16_MAX : static_cast<int16_t>(width);
}

// The text of conversion LETTER into SCRATCH; returns its length.
size_t CONVERT(char letter, SK_ARGS& args, std::span<char> scratch, const char** text) {
    *text = scratch.data();
    switch (letter) {
    case 'd': {
        int16_t v = static_cast<int16_t>(TAKE_W16(args));
        return SK_ITOB(scratch, v);
    }
    case 'u': return SK_GTOB(scratch, TAKE_W16(args), 10);
    case 'x': return SK_GTOB(scratch, TAKE_W16(args), 16);
    case 'o': return SK_GTOB(scratch, TAKE_W16(args), 8);
    case 'b': return SK_GTOB(scratch, TAKE_W16(args), 2);
    case 'c': scratch[0] = static_cast<char>(TAKE_W16(args) & 0xFF); return 1;
    case 'D': return SK_LTOB(scratch, static_cast<int32_t>(TAKE_W32(args)));
    case 'U': return SK_GLTOB(scratch, TAKE_W32(args), 10);
    case 'X': return SK_GLTOB(scratch, TAKE_W32(args), 16);
    case 'O': return SK_GLTOB(scratch, TAKE_W32(args), 8);
    case 'B': return SK_GLTOB(scratch, TAKE_W32(args), 2);
    case 'C': scratch[0] = static_cast<char>(TAKE_W32(args) & 0xFF); return 1;
    case 's':
    case 'S': *text = TAKE_STR(args); return std::strlen(*text);
    case 'f':
    case 'F': return 0;
    case '%': scratch[0] = '%'; return 1;
    default:
        scratch[0] = '%';
        scratch[1] = letter;
        return 2;
    }
}

// Places TEXT (LENGTH characters, any length) in its field at the start of
// DST; returns the characters written.
size_t PLACE(std::span<char> dst, int32_t width, const char* text, size_t length, uint16_t just, char fill) {
    size_t w = width < 0 ? length : static_cast<size_t>(width);
    size_t n = length < w ? length : w;
    size_t leftover = w - n;
    size_t before = 0;
    if (just == SK_JUST_LEFT) before = 0;
    else if (just == SK_JUST_CENTRE) before = leftover - leftover / 2;
    else before = leftover;
    size_t at = 0;
    auto put = [&](const char* from, char c, size_t count) {
        if (count > dst.size() - at) count = dst.size() - at;
        if (count == 0) return;
        if (from != nullptr) std::memmove(dst.data() + at, from, count);
        else std::memset(dst.data() + at, c, count);
        at += count;
    };
    put(nullptr, fill, before);
    put(text, 0, n);
    put(nullptr, fill, leftover - before);
    return at;
}

}  // namespace

uint16_t SK_GTOB(std::span<char> buf, uint16_t value, uint16_t base) { return UNSIGNED_TEXT(buf, value, base); }

uint16_t SK_GLTOB(std::span<char> buf, uint32_t value, uint16_t base) { return UNSIGNED_TEXT(buf, value, base); }

uint16_t SK_ITOB(std::span<char> buf, int16_t value) {
    int32_t v = value;
    return SIGNED_TEXT(buf, v < 0, static_cast<uint32_t>(v < 0 ? -v : v));
}

uint16_t SK_LTOB(std::span<char> buf, int32_t value) {
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) magnitude = 0u - magnitude;
    return SIGNED_TEXT(buf, value < 0, magnitude);
}

// A width below -1 is no width, like -1; a justification code other than
// left, right or centred is right, the default.
uint16_t SK_JTOB(std::span<char> dst, int16_t width, const char* text, uint16_t length, uint16_t justification,
                 char fill) {
    if (dst.size() > MOST_TEXT) dst = dst.first(MOST_TEXT);
    return static_cast<uint16_t>(PLACE(dst, width, text, length, justification, fill));
}

uint16_t SK_ATOB(std::span<char> dst, const char* format, SK_ARGS& args) {
    if (dst.size() > MOST_TEXT) dst = dst.first(MOST_TEXT);
    size_t at = 0;
    const char* f = format == nullptr ? "" : format;
    while (*f != '\0') {
        if (*f != '%') {
            // Plain text up to the next specification, as much as fits.
            size_t run = std::strcspn(f, "%");
            size_t take = run < dst.size() - at ? run : dst.size() - at;
            if (take != 0) std::memcpy(dst.data() + at, f, take);
            at += take;
            f += run;
            continue;
        }
        const char* start = f;
        const uint16_t first_arg = args.NEXT;
        FIELD field{SK_JUST_RIGHT, ' ', false, -1};
        ++f;
        if (*f == '-' || *f == '+' || *f == '=') {
            field.JUST = *f == '-' ? SK_JUST_LEFT : *f == '+' ? SK_JUST_RIGHT : SK_JUST_CENTRE;
            ++f;
            if (*f == '*') {
                field.FILL = static_cast<char>(TAKE_W16(args) & 0xFF);
                field.FILL_SET = true;
                ++f;
            } else if (*f != '\0') {
                field.FILL = *f;
                field.FILL_SET = true;
                ++f;
            }
        }
        if (IS_DIGIT(*f)) {
            if (*f == '0' && !field.FILL_SET) {
                field.FILL = '0';
                field.FILL_SET = true;
            }
            field.WIDTH = READ_WIDTH(&f);
        }
        if (*f == '*') {
            int16_t w = static_cast<int16_t>(TAKE_W16(args));
            field.WIDTH = w < 0 ? -1 : w;
            ++f;
        }
        const bool long_marker = *f == 'l' || *f == 'L';
        if (long_marker) ++f;
        char letter = *f;
        if (letter == '\0') {
            // The format ends inside the specification: copy it as text.
            args.NEXT = first_arg;
            for (const char* c = start; c < f; ++c) {
                if (at < dst.size()) dst[at++] = *c;
            }
            break;
        }
        ++f;
        if (long_marker) letter = static_cast<char>(SK_TOFOLD(static_cast<uint8_t>(letter)));
        char scratch[NUMBER_SIZE + 1];
        const char* text = nullptr;
        size_t length = CONVERT(letter, args, std::span<char>(scratch, sizeof scratch), &text);
        at += PLACE(dst.subspan(at), field.WIDTH, text, length, field.JUST, field.FILL);
    }
    return static_cast<uint16_t>(at);
}

uint16_t SK_ATOS(std::span<char> dst, const char* format, SK_ARGS& args) {
    if (dst.empty()) return 0;
    uint16_t n = SK_ATOB(dst.first(dst.size() - 1), format, args);
    dst[n] = '\0';
    return n;
}

uint16_t SK_ATOS(std::span<char> dst, const char* format, std::initializer_list<SK_ARG> args) {
    SK_ARGS list = SK_ARGLIST(args);
    return SK_ATOS(dst, format, list);
}

int16_t SK_BLOC(const void* buffer, uint16_t length, uint16_t value) {
    // The index comes back as its 16-bit pattern; no index reaches 0xFFFF,
    // so only -1 means that no byte matched.
    if (value > 0xFF || buffer == nullptr) return -1;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    const void* hit = std::memchr(bytes, value, length);
    if (hit == nullptr) return -1;
    return static_cast<int16_t>(static_cast<const uint8_t*>(hit) - bytes);
}
