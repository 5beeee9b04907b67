// The link format's header parser (the C header beside a linked file, read
// by --split).  The first input byte is the count of pictures (0 to 255),
// the next the length of the output's name; the name follows, then the text.
// Besides the sanitizers: names read from any text are as many as the count,
// each without a blank or a line end; and the header the linker writes for
// those names, with sizes from the input, reads back as the same names.
#include "codecs/link.h"
#include "fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint32_t count = data[0];
    const size_t head_size = std::min<size_t>(data[1], size - 2);
    const std::string head(reinterpret_cast<const char*>(data + 2), head_size);
    const std::string_view text(reinterpret_cast<const char*>(data + 2 + head_size), size - 2 - head_size);
    auto names = LINK_HEADER_NAMES(text, head, count);
    if (!names) return 0;
    if (names->size() != count) FUZZ_FAIL("names of another count");
    std::vector<LINK_ROW> rows;
    for (size_t k = 0; k < names->size(); ++k) {
        const std::string& name = (*names)[k];
        if (name.empty() || name.find_first_of(" \n") != std::string::npos) FUZZ_FAIL("a name the text cannot hold");
        rows.push_back({name, static_cast<int16_t>(k * 37), static_cast<int16_t>(-static_cast<int>(k))});
    }
    auto again = LINK_HEADER_NAMES(LINK_HEADER_TEXT(head, rows), head, count);
    if (!again || *again != *names) FUZZ_FAIL("the linker's header does not read back as its names");
    return 0;
}
