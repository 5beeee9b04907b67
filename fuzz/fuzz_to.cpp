// The conversions of --to over any bytes: the first byte chooses how the
// input is named (.pic, .pix or other) and whether --invert is given, the
// rest is the file.  Every image read is written in every format, and the
// PNG, PBM and PCX written must read back as the same image, in the same
// size, as what was read.
#include "codecs/pcx.h"
#include "driver/ink_pcx.h"

#include <cstdio>
#include <cstdlib>
#include <span>

namespace {

void CHECK(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}

// The pixels an image states in its PCX header.  Its conversions cost time
// in proportion to them, and a PCX of no byte a row states every one of them
// in a few bytes (-A of such an image writes a value for each byte of its
// rows, as the DOS operation does), so an image of more is read but not
// written in every format.
constexpr uint64_t MOST_PIXELS = uint64_t{1} << 20;

uint64_t PIXELS(const ink::IMAGE& image) {
    if (image.PCX.size() < PCX_HEADER_BYTES) return 0;
    PCX_HEADER h{};
    UNPACK_PCX_HEADER(std::span<const uint8_t, PCX_HEADER_BYTES>(image.PCX.data(), PCX_HEADER_BYTES), h);
    const SK_POINT size = PCX_SIZE(h);
    return size.X <= 0 || size.Y <= 0 ? 0 : uint64_t(size.X) * uint64_t(size.Y);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* const NAMES[] = {"in.pic", "in.pix", "in.dat"};
    const std::string name = NAMES[(data[0] & 3) % 3];
    const bool invert = (data[0] & 4) != 0;
    const std::span<const uint8_t> file(data + 1, size - 1);
    ink::INPUT input = ink::read_input(name, file, nullptr, invert);
    CHECK(input.REFUSAL.empty() != input.IMAGES.empty(), "an input gives images or a reason");
    for (ink::IMAGE& image : input.IMAGES) {
        if (PIXELS(image) > MOST_PIXELS) continue;
        std::vector<uint8_t> png;
        std::string reason;
        const bool wrote_png = ink::write_output(ink::FORMAT::PNG, image, "in", png, reason);
        for (const ink::FORMAT_ROW& row : ink::FORMATS) {
            std::vector<uint8_t> out;
            if (!ink::write_output(row.FORM, image, "in", out, reason)) continue;
            if (row.FORM == ink::FORMAT::PCX) {
                // Taking the image's bytes writes what a copy does.
                ink::IMAGE copy = image;
                std::vector<uint8_t> taken;
                CHECK(ink::write_output(row.FORM, copy, "in", taken, reason, true) && taken == out,
                      "a PCX taken in place is the PCX written");
            }
            if (row.FORM != ink::FORMAT::PNG && row.FORM != ink::FORMAT::PBM && row.FORM != ink::FORMAT::PCX) continue;
            // The image made again of what was written is the same image.
            ink::INPUT again = ink::read_input("again.dat", out, nullptr, false);
            CHECK(again.IMAGES.size() == 1, "an image written reads back");
            std::vector<uint8_t> png_again;
            CHECK(wrote_png == ink::write_output(ink::FORMAT::PNG, again.IMAGES[0], "in", png_again, reason),
                  "an image read back writes as it did");
            CHECK(!wrote_png || png_again == png, "an image read back is the image written");
        }
    }
    return 0;
}
