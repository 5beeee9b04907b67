// The look tools' describe and draw (--info, --show) over any bytes.  The
// first input byte chooses the name (its low two bits: .pic, .pix, .pcx, no
// extension) and the style (bit 2 inverted, bit 3 ASCII, bits 4-7 the
// columns to fit, 0 for every pixel, else 8 a step); the rest is the file.
// Besides the sanitizers: the same description twice, every line begins with
// the name, a picture file's lines are one per bitmap behind the first, and
// every drawing passes FUZZ_DRAW's checks.
#include "fuzz_look.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* const NAMES[] = {"in.pic", "in.pix", "in.pcx", "in"};
    const std::string name = NAMES[data[0] & 3];
    const look::STYLE style{(data[0] & 4) != 0, (data[0] & 8) != 0, 8u * (data[0] >> 4)};
    const std::span<const uint8_t> bytes(data + 1, size - 1);
    const look::SOURCE file = look::source_of(bytes);
    const look::REPORT report = look::describe(name, file);
    const look::REPORT again = look::describe(name, file);
    if (report.FAILED) FUZZ_FAIL("bytes in memory could not be read");
    if (report.ENTRIES.empty()) FUZZ_FAIL("a description of no line");
    if (again.ENTRIES.size() != report.ENTRIES.size() || again.DAMAGED != report.DAMAGED)
        FUZZ_FAIL("two descriptions of one file differ");
    for (size_t i = 0; i < report.ENTRIES.size(); ++i) {
        const look::ENTRY& e = report.ENTRIES[i];
        if (e.LINE != again.ENTRIES[i].LINE) FUZZ_FAIL("two descriptions of one file differ", e.LINE);
        if (e.LINE.rfind(name, 0) != 0) FUZZ_FAIL("a line that does not begin with the name", e.LINE);
        if (e.DRAWN && FUZZ_DRAWABLE(e.IMAGE)) FUZZ_DRAW(e.IMAGE, file, style);
    }
    if (report.ENTRIES.size() > 1 && report.ENTRIES.size() != 1u + GET16(bytes.data() + FSIG_BYTES))
        FUZZ_FAIL("a linked file described in other than a line per bitmap");
    return 0;
}
