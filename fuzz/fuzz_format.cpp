// The formatter's format walk (SK_ATOB, SK_ATOS).  The first input byte is
// the size of the destination (0 to 127 bytes, or 1,024 when the top bit is
// set), the second the number of arguments taken from a fixed typed list
// (0 to 12); the rest, up to the first 0 byte, is the format.  Format,
// destination, argument list and string arguments are each a heap block of
// exactly their size, so any access past one of them is caught.  Besides
// that: no more bytes are reported than the destination holds, a smaller
// destination receives the start of the whole text, SK_ATOS terminates its
// text, and the argument cursor never passes the list.
#include "support/sk/sk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

[[noreturn]] void FAIL(const char* what) {
    std::fprintf(stderr, "\n==fuzz== check failed: %s\n", what);
    std::abort();
}

std::unique_ptr<char[]> COPY(const char* text) {
    size_t n = std::strlen(text) + 1;
    std::unique_ptr<char[]> block(new char[n]);
    std::memcpy(block.get(), text, n);
    return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t dst_size = (data[0] & 0x80) ? 1024 : (data[0] & 0x7F);
    uint16_t count = static_cast<uint16_t>(data[1] % 13);
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    std::unique_ptr<char[]> format = COPY(text.c_str());

    std::unique_ptr<char[]> s1 = COPY("abc");
    std::unique_ptr<char[]> s2 = COPY("");
    std::unique_ptr<char[]> s3 = COPY("a longer string argument for the fields");
    const SK_ARG all[12] = {
        SK_A16(-5),   SK_AS(s1.get()), SK_A32(0x1A2B3C4D), SK_A16(42), SK_AS(nullptr),  SK_A32(-2147483647 - 1),
        SK_A16(0x41), SK_AS(s3.get()), SK_A16(-1),         SK_A16(4),  SK_AS(s2.get()), SK_A32(0xFFFFFFFF),
    };
    std::unique_ptr<SK_ARG[]> list(new SK_ARG[count ? count : 1]);
    for (uint16_t i = 0; i < count; ++i) list[i] = all[i];

    // The whole text, for comparison: a smaller destination holds its start.
    static char whole[65535];
    SK_ARGS whole_args = {list.get(), count, 0};
    uint16_t whole_n = SK_ATOB(std::span<char>(whole, sizeof whole), format.get(), whole_args);

    // SK_ATOB: no terminator, at most the destination's size.
    {
        std::unique_ptr<char[]> dst(new char[dst_size ? dst_size : 1]);
        SK_ARGS args = {list.get(), count, 0};
        uint16_t n = SK_ATOB(std::span<char>(dst.get(), dst_size), format.get(), args);
        if (n > dst_size) FAIL("SK_ATOB reports more bytes than the destination holds");
        if (args.NEXT > args.COUNT) FAIL("the argument cursor passed the list");
        if (n != (whole_n < dst_size ? whole_n : dst_size) || std::memcmp(dst.get(), whole, n) != 0)
            FAIL("SK_ATOB into a smaller destination is not the start of the whole text");
    }
    // SK_ATOS: the text and a 0 byte, cut to the destination.
    if (dst_size > 0) {
        std::unique_ptr<char[]> dst(new char[dst_size]);
        SK_ARGS args = {list.get(), count, 0};
        uint16_t n = SK_ATOS(std::span<char>(dst.get(), dst_size), format.get(), args);
        if (n >= dst_size) FAIL("SK_ATOS leaves no room for its 0 byte");
        if (dst[n] != '\0') FAIL("SK_ATOS did not end its text with a 0 byte");
        if (args.NEXT > args.COUNT) FAIL("the argument cursor passed the list");
    }
    return 0;
}
