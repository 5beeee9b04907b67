// The form in which every image codec hands over its pixels: rows of ink
// bits, packed eight to a byte, the leftmost pixel in the most significant
// bit, 1 for ink (what a viewer shows dark).  A row takes ink_row_bytes(width)
// bytes; the bits beyond the width are 0.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace codecs {

// The widest and tallest image a reader accepts: what a picture or a PCX
// can hold.
constexpr uint32_t MAX_IMAGE_SIDE = 65535;

constexpr uint32_t ink_row_bytes(uint32_t width) { return (width + 7) / 8; }

// The last byte of a row with only the bits inside the width.
constexpr uint8_t last_byte_mask(uint32_t width) {
    return width % 8 == 0 ? uint8_t{0xFF} : static_cast<uint8_t>(0xFF00 >> (width % 8));
}

// Whether a writer can make an image of WIDTH x HEIGHT in FORMAT ("PNG",
// "PBM"): 1 to MAX_IMAGE_SIDE a side; else false with the reason.
inline bool writable_size(const char* format, uint32_t width, uint32_t height, std::string& reason) {
    if (width >= 1 && height >= 1 && width <= MAX_IMAGE_SIDE && height <= MAX_IMAGE_SIDE) return true;
    reason = std::string("a ") + format + " of " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels cannot be written (1 to " + std::to_string(MAX_IMAGE_SIDE) + " a side)";
    return false;
}

// Where a writer's bytes go; false stops the writer (the reason is the
// sink's own to keep).
using byte_sink = std::function<bool(std::span<const uint8_t>)>;

}  // namespace codecs
