// The netpbm reader over any bytes (fuzz/codec_check.h says what is
// checked); what it reads is written again as P4 and read back.
#include "codecs/netpbm.h"
#include "fuzz/codec_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> file(data, size);
    uint32_t width = 0;
    std::vector<std::vector<uint8_t>> rows;
    if (!FUZZ_READ_ROWS<codecs::netpbm_reader>(file, codecs::netpbm_open, codecs::netpbm_read_row, UINT64_MAX, width,
                                               rows))
        return 0;
    FUZZ_ROUND_TRIP<codecs::pbm_writer, codecs::netpbm_reader>(
        width, rows, codecs::pbm_write_start, codecs::pbm_write_row, codecs::netpbm_open, codecs::netpbm_read_row);
    return 0;
}
