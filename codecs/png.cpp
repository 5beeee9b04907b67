// PNG through libpng.  Rows are read one at a time as the file holds them
// (samples of 1 to 16 bits, no transformation asked of libpng, so no gamma)
// and folded into ink bits here: a table of the ink of every value for
// depths up to 8 (grey and palette, the palette's and tRNS's alpha in it),
// the threshold itself for 16 bits and for colour.  An interlaced image
// comes pass by pass; it is folded into a whole image of ink bits first,
// which bounds its size (MAX_INTERLACED_BYTES).
//
// libpng reports an error by longjmp: each call into it is made from a small
// function that holds setjmp and nothing with a destructor, and every
// callback that libpng calls is noexcept.
#include "codecs/png.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace codecs {

namespace {

constexpr std::array<uint8_t, 8> SIGNATURE = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Ancillary chunks are not used, but libpng keeps some as it reads them
// (text, profiles): what it allocates while in one is counted, and a file
// that wants more than this is refused.  A chunk of no known kind is passed
// over unkept, whatever its size.
constexpr size_t MAX_ANCILLARY_BYTES = size_t{4} << 20;

// The ink bits of an interlaced image, held whole: 32 MiB, an image of
// 16,384 x 16,384 pixels.
constexpr uint64_t MAX_INTERLACED_BYTES = uint64_t{32} << 20;

// Measured on line drawings (circles, lines, a filled block): a 640 x 480
// one takes 6.2 KB in 1.5 ms at zlib level 6 unfiltered, 5.7 KB in 23 ms at
// level 9, 7.3 KB in 0.6 ms at level 3.  The PNG filters save at most 7%
// (at 4,000 x 4,000), at twice the time; an image of 32 x 32 costs the same
// 12 us at any setting.
constexpr int WRITE_COMPRESSION_LEVEL = 6;

constexpr png_uint_32 IDAT = 0x49444154;

constexpr const char* ENDS_EARLY = "PNG data ends early";
constexpr const char* TOO_MUCH_BESIDE = "PNG of more text or other data beside the image than is read (4 MiB)";

uint32_t be32(std::span<const uint8_t> file, size_t at) {
    return uint32_t{file[at]} << 24 | uint32_t{file[at + 1]} << 16 | uint32_t{file[at + 2]} << 8 | file[at + 3];
}

bool dark(uint32_t r, uint32_t g, uint32_t b, uint32_t max) { return 2 * (299 * r + 587 * g + 114 * b) < 1000 * max; }

// libpng's message, kept without allocating inside its callbacks.
struct message {
    std::array<char, 200> text{};
    void set(const char* from) noexcept {
        std::strncpy(text.data(), from ? from : "", text.size() - 1);
        text.back() = 0;
    }
    bool empty() const { return text[0] == 0; }
};

}  // namespace

struct png_decoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::span<const uint8_t> file;
    size_t at = 0;                   // the next byte libpng reads
    bool ended = false;              // the file ended before libpng was done
    bool ended_past_pixels = false;  // ... outside the image data's chunks
    size_t ancillary_bytes = 0;      // what libpng holds of ancillary chunks
    bool too_much_beside = false;    // ... and it wanted more than allowed
    message error;
    message first_warning;
    uint32_t width = 0;
    uint32_t height = 0;
    int depth = 0;
    int color_type = 0;
    bool has_trns = false;
    png_color_16 trns{};
    std::array<uint8_t, 256> ink_of{};  // depths up to 8: 1 where a value is ink
    std::vector<uint8_t> raw;           // one row as the file holds it
    std::vector<uint8_t> whole;         // an interlaced image's ink bits
    ~png_decoder() { png_destroy_read_struct(&png, &info, nullptr); }
};

void png_decoder_free::operator()(png_decoder* decoder) const { delete decoder; }

bool is_png(std::span<const uint8_t> file) {
    return file.size() >= SIGNATURE.size() && std::equal(SIGNATURE.begin(), SIGNATURE.end(), file.begin());
}

namespace {

// ---- libpng's callbacks for the reader ---------------------------------

void read_error(png_structp png, png_const_charp text) noexcept {
    static_cast<png_decoder*>(png_get_error_ptr(png))->error.set(text);
    png_longjmp(png, 1);
}

void read_warning(png_structp png, png_const_charp text) noexcept {
    auto& d = *static_cast<png_decoder*>(png_get_error_ptr(png));
    if (d.first_warning.empty()) d.first_warning.set(text);
    // libpng goes on without a chunk it had no memory for; that is an error here.
    if (d.too_much_beside) png_error(png, TOO_MUCH_BESIDE);
}

void read_bytes(png_structp png, png_bytep out, size_t length) noexcept {
    auto& d = *static_cast<png_decoder*>(png_get_io_ptr(png));
    if (d.file.size() - d.at < length) {
        d.ended = true;
        // At a chunk's header the chunk named is the one before it, whole.
        d.ended_past_pixels =
            (png_get_io_state(png) & PNG_IO_MASK_LOC) == PNG_IO_CHUNK_HDR || png_get_io_chunk_type(png) != IDAT;
        png_error(png, ENDS_EARLY);
    }
    std::memcpy(out, d.file.data() + d.at, length);
    d.at += length;
}

// libpng's memory, each block with its size and whether an ancillary chunk
// asked for it (the first letter of its name lower case).
struct alignas(std::max_align_t) block {
    size_t size;
    bool ancillary;
};

png_voidp allocate(png_structp png, png_alloc_size_t size) noexcept {
    auto* d = static_cast<png_decoder*>(png_get_mem_ptr(png));
    const bool ancillary = ((png_get_io_chunk_type(png) >> 29) & 1) != 0;
    if (ancillary && (size > MAX_ANCILLARY_BYTES || d->ancillary_bytes + size > MAX_ANCILLARY_BYTES)) {
        d->too_much_beside = true;
        return nullptr;
    }
    void* p = std::malloc(sizeof(block) + size);
    if (!p) return nullptr;
    new (p) block{size, ancillary};
    if (ancillary) d->ancillary_bytes += size;
    return static_cast<char*>(p) + sizeof(block);
}

void release(png_structp png, png_voidp p) noexcept {
    if (!p) return;
    auto* b = reinterpret_cast<block*>(static_cast<char*>(p) - sizeof(block));
    if (b->ancillary) static_cast<png_decoder*>(png_get_mem_ptr(png))->ancillary_bytes -= b->size;
    std::free(b);
}

// ---- the calls into libpng, each under its own setjmp --------------------

bool read_info(png_decoder& d) {
    if (setjmp(png_jmpbuf(d.png))) return false;
    // Our own limit speaks first (png_open); libpng's is set to the same.
    png_set_user_limits(d.png, MAX_IMAGE_SIDE, MAX_IMAGE_SIDE);
    // libpng checks every chunk's length against this before it reads the
    // chunk, and bounds by it what it inflates of compressed text; no chunk
    // of a whole file is longer than the file.
    png_set_chunk_malloc_max(d.png, std::max(d.file.size(), MAX_ANCILLARY_BYTES));
    png_read_info(d.png, d.info);
    return true;
}

bool read_next_row(png_decoder& d) {
    if (setjmp(png_jmpbuf(d.png))) return false;
    png_read_row(d.png, d.raw.data(), nullptr);
    return true;
}

bool read_end(png_decoder& d) {
    if (setjmp(png_jmpbuf(d.png))) return false;
    png_read_end(d.png, nullptr);
    return true;
}

std::string read_reason(const png_decoder& d) {
    if (d.too_much_beside) return TOO_MUCH_BESIDE;
    if (d.ended) return ENDS_EARLY;
    // libpng warns of each fault of a header and then refuses it as a whole.
    const bool header = std::strcmp(d.error.text.data(), "Invalid IHDR data") == 0 && !d.first_warning.empty();
    return std::string("damaged PNG data: ") + (header ? d.first_warning : d.error).text.data();
}

// After the last row, the chunks behind the image data are read through.
// The rest of the image data and its CRCs must be whole; a file that ends
// after them (cut in a later chunk, or its end chunk missing) has all its
// pixels and is taken as it is.
bool finish(png_decoder& d) { return (read_end(d) || (d.ended && d.ended_past_pixels)) && !d.too_much_beside; }

// ---- folding rows into ink ---------------------------------------------

// The ink table of an image of grey or palette values of up to 8 bits.
void make_ink_table(png_decoder& d) {
    const uint32_t values = 1u << d.depth;
    if (d.color_type == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        png_bytep alpha = nullptr;
        png_color_16p colour = nullptr;
        int entries = 0, alphas = 0;
        if (!png_get_PLTE(d.png, d.info, &palette, &entries)) entries = 0;
        if (!png_get_tRNS(d.png, d.info, &alpha, &alphas, &colour)) alphas = 0;
        for (uint32_t i = 0; i < values && i < static_cast<uint32_t>(entries); ++i) {
            const png_color& e = palette[i];
            const uint32_t a = i < static_cast<uint32_t>(alphas) ? alpha[i] : 255;
            d.ink_of[i] = 2 * a >= 255 && dark(e.red, e.green, e.blue, 255);
        }
        return;
    }
    for (uint32_t v = 0; v < values; ++v) d.ink_of[v] = 2 * v < values - 1 && !(d.has_trns && v == d.trns.gray);
}

// Pixel x of a row of samples of fewer than 8 bits.
uint32_t packed_value(const uint8_t* row, uint32_t x, uint32_t depth) {
    const uint32_t bit = x * depth;
    return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

// Pixel i of a row at x_start + i * x_step into ink bits, by is_ink(i).
template <typename IS_INK>
void fold_pixels(uint32_t width, uint32_t x_start, uint32_t x_step, uint8_t* ink, IS_INK is_ink) {
    for (uint32_t i = 0, x = x_start; x < width; ++i, x += x_step) {
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
        if (is_ink(i)) {
            ink[x / 8] |= bit;
        } else {
            ink[x / 8] &= static_cast<uint8_t>(~bit);
        }
    }
}

// The pixels of a row of samples of BYTES bytes each (8 or 16 bits, the
// latter most significant byte first).
template <uint32_t BYTES>
void fold_samples(const png_decoder& d, uint32_t x_start, uint32_t x_step, uint8_t* ink) {
    constexpr uint32_t max = BYTES == 1 ? 0xFF : 0xFFFF;
    const uint8_t* s = d.raw.data();
    const auto at = [s](size_t k) -> uint32_t {
        if constexpr (BYTES == 1) return s[k];
        return uint32_t{s[2 * k]} << 8 | s[2 * k + 1];
    };
    const uint32_t width = d.width;
    const bool trns = d.has_trns;
    switch (d.color_type) {
    case PNG_COLOR_TYPE_GRAY:
        if constexpr (BYTES == 1) {
            fold_pixels(width, x_start, x_step, ink, [&](uint32_t i) { return d.ink_of[s[i]] != 0; });
        } else {
            fold_pixels(width, x_start, x_step, ink,
                        [&](uint32_t i) { return 2 * at(i) < max && !(trns && at(i) == d.trns.gray); });
        }
        break;
    case PNG_COLOR_TYPE_PALETTE:  // of 8 bits at most
        if constexpr (BYTES == 1)
            fold_pixels(width, x_start, x_step, ink, [&](uint32_t i) { return d.ink_of[s[i]] != 0; });
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        fold_pixels(width, x_start, x_step, ink,
                    [&](uint32_t i) { return 2 * at(2 * size_t{i} + 1) >= max && 2 * at(2 * size_t{i}) < max; });
        break;
    case PNG_COLOR_TYPE_RGB:
        fold_pixels(width, x_start, x_step, ink, [&](uint32_t i) {
            const size_t p = 3 * size_t{i};
            const uint32_t r = at(p), g = at(p + 1), b = at(p + 2);
            if (trns && r == d.trns.red && g == d.trns.green && b == d.trns.blue) return false;
            return dark(r, g, b, max);
        });
        break;
    default:
        fold_pixels(width, x_start, x_step, ink, [&](uint32_t i) {
            const size_t p = 4 * size_t{i};
            return 2 * at(p + 3) >= max && dark(at(p), at(p + 1), at(p + 2), max);
        });
    }
}

// A row's pixels into ink bits: pixel i at x_start + i * x_step.
void fold_row(const png_decoder& d, uint32_t x_start, uint32_t x_step, uint8_t* ink) {
    const uint32_t depth = static_cast<uint32_t>(d.depth);
    const uint8_t* bytes = d.raw.data();
    if (depth == 16) return fold_samples<2>(d, x_start, x_step, ink);
    if (depth == 8) return fold_samples<1>(d, x_start, x_step, ink);
    if (x_step == 1 && d.color_type == PNG_COLOR_TYPE_GRAY && depth == 1 && !d.has_trns) {
        // One bit of grey: ink is a clear bit.
        for (uint32_t i = 0; i < ink_row_bytes(d.width); ++i) ink[i] = static_cast<uint8_t>(~bytes[i]);
        return;
    }
    // Grey or palette values of 1, 2 or 4 bits.
    fold_pixels(d.width, x_start, x_step, ink,
                [&](uint32_t i) { return d.ink_of[packed_value(bytes, i, depth)] != 0; });
}

// Every pass of an interlaced image into d.whole; libpng hands over the
// rows of each pass that has pixels, in order.
bool read_passes(png_decoder& d) {
    const uint32_t row_bytes = ink_row_bytes(d.width);
    for (int pass = 0; pass < 7; ++pass) {
        if (PNG_PASS_COLS(d.width, pass) == 0) continue;
        const uint32_t rows = PNG_PASS_ROWS(d.height, pass);
        for (uint32_t r = 0; r < rows; ++r) {
            if (!read_next_row(d)) return false;
            const uint32_t y = PNG_ROW_FROM_PASS_ROW(r, pass);
            fold_row(d, PNG_PASS_START_COL(pass), 1u << PNG_PASS_COL_SHIFT(pass),
                     d.whole.data() + size_t{y} * row_bytes);
        }
    }
    return finish(d);
}

}  // namespace

bool png_open(png_reader& reader, std::span<const uint8_t> file) {
    reader = png_reader{};
    if (!is_png(file)) {
        reader.reason = "not a PNG image";
        return false;
    }
    // The header's sizes before libpng's checks, its CRC among them, so
    // that a size too large is refused as such.
    const bool header_in_place = file.size() >= 24 && std::memcmp(file.data() + 12, "IHDR", 4) == 0;
    if (header_in_place && (be32(file, 16) > MAX_IMAGE_SIDE || be32(file, 20) > MAX_IMAGE_SIDE)) {
        reader.reason = "PNG of " + std::to_string(be32(file, 16)) + " x " + std::to_string(be32(file, 20)) +
                        " pixels too large (at most 65535 a side)";
        return false;
    }
    auto decoder = std::unique_ptr<png_decoder, png_decoder_free>(new png_decoder);
    png_decoder& d = *decoder;
    d.file = file;
    d.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &d, read_error, read_warning, &d, allocate, release);
    if (d.png) d.info = png_create_info_struct(d.png);
    if (!d.info) {
        reader.reason = "out of memory";
        return false;
    }
    png_set_read_fn(d.png, &d, read_bytes);
    if (!read_info(d) || d.too_much_beside) {
        reader.reason = read_reason(d);
        return false;
    }
    d.width = png_get_image_width(d.png, d.info);
    d.height = png_get_image_height(d.png, d.info);
    d.depth = png_get_bit_depth(d.png, d.info);
    d.color_type = png_get_color_type(d.png, d.info);
    const bool interlaced = png_get_interlace_type(d.png, d.info) != PNG_INTERLACE_NONE;
    const uint32_t row_bytes = ink_row_bytes(d.width);
    if (interlaced && uint64_t{row_bytes} * d.height > MAX_INTERLACED_BYTES) {
        reader.reason = "interlaced PNG of " + std::to_string(d.width) + " x " + std::to_string(d.height) +
                        " pixels too large (at most 32 MiB of pixels at one bit each)";
        return false;
    }
    // The palette and tRNS come before the image data, read by now.
    png_bytep alpha = nullptr;
    int alphas = 0;
    png_color_16p colour = nullptr;
    if (d.color_type != PNG_COLOR_TYPE_PALETTE && png_get_tRNS(d.png, d.info, &alpha, &alphas, &colour) && colour) {
        d.has_trns = true;
        d.trns = *colour;
    }
    if (d.depth <= 8) make_ink_table(d);
    d.raw.resize(png_get_rowbytes(d.png, d.info));
    if (interlaced) {
        d.whole.assign(size_t{row_bytes} * d.height, 0);
        if (!read_passes(d)) {
            reader.reason = read_reason(d);
            return false;
        }
    }
    reader.decoder = std::move(decoder);
    reader.width = d.width;
    reader.height = d.height;
    return true;
}

bool png_read_row(png_reader& reader, std::span<uint8_t> row) {
    const uint32_t row_bytes = ink_row_bytes(reader.width);
    if (!reader.decoder || reader.next_row >= reader.height) {
        reader.reason = "no more rows";
        return false;
    }
    if (row.size() < row_bytes) {
        reader.reason = "row buffer too small";
        return false;
    }
    png_decoder& d = *reader.decoder;
    if (!d.whole.empty()) {
        std::copy_n(d.whole.begin() + size_t{reader.next_row} * row_bytes, row_bytes, row.begin());
    } else {
        const bool last = reader.next_row + 1 == reader.height;
        if (!read_next_row(d) || (last && !finish(d))) {
            reader.reason = read_reason(d);
            reader.decoder.reset();
            return false;
        }
        fold_row(d, 0, 1, row.data());
    }
    row[row_bytes - 1] &= last_byte_mask(reader.width);
    ++reader.next_row;
    return true;
}

// ---- the writer --------------------------------------------------------

struct png_encoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    byte_sink sink;
    bool sink_failed = false;
    message error;
    std::vector<uint8_t> row;  // the row as PNG has it, ink 0
    ~png_encoder() { png_destroy_write_struct(&png, &info); }
};

void png_encoder_free::operator()(png_encoder* encoder) const { delete encoder; }

namespace {

void write_error(png_structp png, png_const_charp text) noexcept {
    static_cast<png_encoder*>(png_get_error_ptr(png))->error.set(text);
    png_longjmp(png, 1);
}

void write_warning(png_structp, png_const_charp) noexcept {}

void write_bytes(png_structp png, png_bytep data, size_t length) noexcept {
    auto& e = *static_cast<png_encoder*>(png_get_io_ptr(png));
    bool taken = false;
    try {
        taken = e.sink(std::span<const uint8_t>(data, length));
    } catch (...) {  // never through libpng
    }
    if (!taken) {
        e.sink_failed = true;
        png_error(png, "the sink failed");
    }
}

void flush_nothing(png_structp) noexcept {}

bool write_header(png_encoder& e, uint32_t width, uint32_t height) {
    if (setjmp(png_jmpbuf(e.png))) return false;
    png_set_write_fn(e.png, &e, write_bytes, flush_nothing);
    png_set_IHDR(e.png, e.info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(e.png, WRITE_COMPRESSION_LEVEL);
    png_set_compression_strategy(e.png, Z_DEFAULT_STRATEGY);
    png_set_filter(e.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(e.png, e.info);
    return true;
}

bool write_next_row(png_encoder& e, bool last) {
    if (setjmp(png_jmpbuf(e.png))) return false;
    png_write_row(e.png, e.row.data());
    if (last) png_write_end(e.png, nullptr);
    return true;
}

std::string write_reason(const png_encoder& e) {
    if (e.sink_failed) return "the PNG could not be written";
    return std::string("PNG not written: ") + e.error.text.data();
}

}  // namespace

bool png_write_start(png_writer& writer, uint32_t width, uint32_t height, byte_sink sink) {
    writer = png_writer{};
    if (!writable_size("PNG", width, height, writer.reason)) return false;
    auto encoder = std::unique_ptr<png_encoder, png_encoder_free>(new png_encoder);
    png_encoder& e = *encoder;
    e.sink = std::move(sink);
    e.row.resize(ink_row_bytes(width));
    e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e, write_error, write_warning);
    if (e.png) e.info = png_create_info_struct(e.png);
    if (!e.info) {
        writer.reason = "out of memory";
        return false;
    }
    if (!write_header(e, width, height)) {
        writer.reason = write_reason(e);
        return false;
    }
    writer.encoder = std::move(encoder);
    writer.width = width;
    writer.height = height;
    return true;
}

bool png_write_row(png_writer& writer, std::span<const uint8_t> row) {
    const uint32_t row_bytes = ink_row_bytes(writer.width);
    if (!writer.encoder || writer.next_row >= writer.height) {
        writer.reason = "no more rows to write";
        return false;
    }
    if (row.size() < row_bytes) {
        writer.reason = "row too short";
        return false;
    }
    png_encoder& e = *writer.encoder;
    for (uint32_t i = 0; i < row_bytes; ++i) e.row[i] = static_cast<uint8_t>(~row[i]);
    e.row[row_bytes - 1] &= last_byte_mask(writer.width);
    ++writer.next_row;
    const bool last = writer.next_row == writer.height;
    if (!write_next_row(e, last)) {
        writer.reason = write_reason(e);
        writer.encoder.reset();
        return false;
    }
    if (last) writer.encoder.reset();
    return true;
}

}  // namespace codecs
