// The PNG reader over any bytes (fuzz/codec_check.h says what is checked);
// what it reads is written again by the PNG writer and read back.
#include "codecs/png.h"
#include "fuzz/codec_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> file(data, size);
    uint32_t width = 0;
    std::vector<std::vector<uint8_t>> rows;
    if (!FUZZ_READ_ROWS<codecs::png_reader>(file, codecs::png_open, codecs::png_read_row, 1u << 22, width, rows))
        return 0;
    FUZZ_ROUND_TRIP<codecs::png_writer, codecs::png_reader>(width, rows, codecs::png_write_start, codecs::png_write_row,
                                                            codecs::png_open, codecs::png_read_row);
    return 0;
}
