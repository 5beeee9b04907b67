// PNG through libspng.  Rows are decoded one at a time as the file holds
// them (samples of 1 to 16 bits, 16-bit ones in host order) and folded into
// ink bits here: a table of the ink of every value for depths up to 8 (grey
// and palette, the palette's and tRNS's alpha in it), the threshold itself
// for 16 bits and for colour.  An interlaced image delivers its rows pass by
// pass; it is folded into a whole image of ink bits first, which bounds its
// size (MAX_INTERLACED_BYTES).
#include "codecs/png.h"

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace codecs {

namespace {

constexpr std::array<uint8_t, 8> SIGNATURE = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Ancillary chunks are parsed but never used: libspng's limits for them, a
// chunk's size and all that it keeps of them (text, profiles); chunks of no
// known kind are passed over, not kept.
constexpr size_t MAX_CHUNK_BYTES = size_t{1} << 20;
constexpr size_t MAX_CACHED_BYTES = size_t{4} << 20;

// The ink bits of an interlaced image, held whole: 32 MiB, an image of
// 16,384 x 16,384 pixels.
constexpr uint64_t MAX_INTERLACED_BYTES = uint64_t{32} << 20;

// Adam7: where each pass's pixels stand in a row.
constexpr std::array<uint32_t, 7> PASS_X_START = {0, 4, 0, 2, 0, 1, 0};
constexpr std::array<uint32_t, 7> PASS_X_STEP = {8, 8, 4, 4, 2, 2, 1};

// Measured on line drawings (circles, lines, a filled block): a 640 x 480
// one takes 6.2 KB in 1.5 ms at zlib level 6 unfiltered, 5.7 KB in 23 ms at
// level 9, 7.3 KB in 0.6 ms at level 3.  The PNG filters save at most 7%
// (at 4,000 x 4,000), at twice the time; an image of 32 x 32 costs the same
// 12 us at any setting.
constexpr int WRITE_COMPRESSION_LEVEL = 6;

std::string damaged(int err) { return std::string("damaged PNG data: ") + spng_strerror(err); }

std::string reason_of(int err) {
    if (err == SPNG_IO_EOF || err == SPNG_IO_ERROR) return "PNG data ends early";
    if (err == SPNG_ECHUNK_LIMITS) return "PNG of more text or other data beside the image than is read (4 MiB)";
    return damaged(err);
}

uint32_t be32(std::span<const uint8_t> file, size_t at) {
    return uint32_t{file[at]} << 24 | uint32_t{file[at + 1]} << 16 | uint32_t{file[at + 2]} << 8 | file[at + 3];
}

bool dark(uint32_t r, uint32_t g, uint32_t b, uint32_t max) { return 2 * (299 * r + 587 * g + 114 * b) < 1000 * max; }

}  // namespace

struct png_decoder {
    spng_ctx* ctx = nullptr;
    spng_ihdr ihdr{};
    bool has_trns = false;
    spng_trns trns{};
    std::array<uint8_t, 256> ink_of{};  // depths up to 8: 1 where a value is ink
    std::vector<uint16_t> raw;          // one decoded row, as the file holds it
    std::vector<uint8_t> whole;         // an interlaced image's ink bits
    ~png_decoder() { spng_ctx_free(ctx); }
};

void png_decoder_free::operator()(png_decoder* decoder) const { delete decoder; }

bool is_png(std::span<const uint8_t> file) {
    return file.size() >= SIGNATURE.size() && std::equal(SIGNATURE.begin(), SIGNATURE.end(), file.begin());
}

namespace {

// The ink table of an image of grey or palette values of up to 8 bits.
void make_ink_table(png_decoder& d) {
    const uint32_t values = 1u << d.ihdr.bit_depth;
    if (d.ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) {
        spng_plte plte{};
        if (spng_get_plte(d.ctx, &plte)) plte.n_entries = 0;
        for (uint32_t i = 0; i < values && i < plte.n_entries; ++i) {
            const spng_plte_entry& e = plte.entries[i];
            const uint32_t alpha = d.has_trns && i < d.trns.n_type3_entries ? d.trns.type3_alpha[i] : 255;
            d.ink_of[i] = 2 * alpha >= 255 && dark(e.red, e.green, e.blue, 255);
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

// The pixels of a decoded row of samples of type SAMPLE (8 or 16 bits).
template <typename SAMPLE>
void fold_samples(const png_decoder& d, const SAMPLE* s, uint32_t x_start, uint32_t x_step, uint8_t* ink) {
    constexpr uint32_t max = sizeof(SAMPLE) == 1 ? 0xFF : 0xFFFF;
    const uint32_t width = d.ihdr.width;
    const bool trns = d.has_trns;
    switch (d.ihdr.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
        if constexpr (sizeof(SAMPLE) == 1) {
            fold_pixels(width, x_start, x_step, ink, [&](uint32_t i) { return d.ink_of[s[i]] != 0; });
        } else {
            fold_pixels(width, x_start, x_step, ink,
                        [&](uint32_t i) { return 2 * uint32_t{s[i]} < max && !(trns && s[i] == d.trns.gray); });
        }
        break;
    case SPNG_COLOR_TYPE_INDEXED:  // of 8 bits at most
        if constexpr (sizeof(SAMPLE) == 1)
            fold_pixels(width, x_start, x_step, ink, [&](uint32_t i) { return d.ink_of[s[i]] != 0; });
        break;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
        fold_pixels(width, x_start, x_step, ink,
                    [&](uint32_t i) { return 2 * uint32_t{s[2 * i + 1]} >= max && 2 * uint32_t{s[2 * i]} < max; });
        break;
    case SPNG_COLOR_TYPE_TRUECOLOR:
        fold_pixels(width, x_start, x_step, ink, [&](uint32_t i) {
            const SAMPLE* p = s + 3 * size_t{i};
            if (trns && p[0] == d.trns.red && p[1] == d.trns.green && p[2] == d.trns.blue) return false;
            return dark(p[0], p[1], p[2], max);
        });
        break;
    default:
        fold_pixels(width, x_start, x_step, ink, [&](uint32_t i) {
            const SAMPLE* p = s + 4 * size_t{i};
            return 2 * uint32_t{p[3]} >= max && dark(p[0], p[1], p[2], max);
        });
    }
}

// A decoded row's pixels into ink bits: pixel i at x_start + i * x_step.
void fold_row(const png_decoder& d, uint32_t x_start, uint32_t x_step, uint8_t* ink) {
    const uint32_t width = d.ihdr.width;
    const uint32_t depth = d.ihdr.bit_depth;
    const auto* bytes = reinterpret_cast<const uint8_t*>(d.raw.data());
    if (depth == 16) return fold_samples(d, d.raw.data(), x_start, x_step, ink);
    if (depth == 8) return fold_samples(d, bytes, x_start, x_step, ink);
    if (x_step == 1 && d.ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE && depth == 1 && !d.has_trns) {
        // One bit of grey: ink is a clear bit.
        for (uint32_t i = 0; i < ink_row_bytes(width); ++i) ink[i] = static_cast<uint8_t>(~bytes[i]);
        return;
    }
    // Grey or palette values of 1, 2 or 4 bits.
    fold_pixels(width, x_start, x_step, ink, [&](uint32_t i) { return d.ink_of[packed_value(bytes, i, depth)] != 0; });
}

// Decodes the next row of the image into d.raw and folds it into ink; an
// interlaced image's next row is a pass's scanline, its pixels spread over
// the row it belongs to in the whole image.
int decode_into(png_decoder& d, uint8_t* ink, uint32_t row_bytes) {
    spng_row_info info{};
    int err = spng_get_row_info(d.ctx, &info);
    if (err) return err;
    const bool interlaced = d.ihdr.interlace_method != SPNG_INTERLACE_NONE;
    const size_t length = d.raw.size() * 2;
    err = interlaced ? spng_decode_scanline(d.ctx, d.raw.data(), length) : spng_decode_row(d.ctx, d.raw.data(), length);
    if (err && err != SPNG_EOI) return err;
    const uint32_t pass = interlaced ? static_cast<uint32_t>(info.pass) : 6;
    if (pass >= PASS_X_START.size()) return SPNG_EINTERNAL;
    if (interlaced && size_t{info.row_num} * row_bytes >= d.whole.size()) return SPNG_EINTERNAL;
    fold_row(d, PASS_X_START[pass], PASS_X_STEP[pass],
             interlaced ? d.whole.data() + size_t{info.row_num} * row_bytes : ink);
    return err;
}

}  // namespace

bool png_open(png_reader& reader, std::span<const uint8_t> file) {
    reader = png_reader{};
    if (!is_png(file)) {
        reader.reason = "not a PNG image";
        return false;
    }
    auto decoder = std::unique_ptr<png_decoder, png_decoder_free>(new png_decoder);
    png_decoder& d = *decoder;
    d.ctx = spng_ctx_new(0);
    if (!d.ctx) {
        reader.reason = "out of memory";
        return false;
    }
    spng_set_image_limits(d.ctx, MAX_IMAGE_SIDE, MAX_IMAGE_SIDE);
    spng_set_chunk_limits(d.ctx, MAX_CHUNK_BYTES, MAX_CACHED_BYTES);
    spng_set_png_buffer(d.ctx, file.data(), file.size());

    spng_ihdr ihdr{};
    int err = spng_get_ihdr(d.ctx, &ihdr);
    if (err == SPNG_EUSER_WIDTH || err == SPNG_EUSER_HEIGHT) {
        // libspng has checked the header's place; its sizes are there.
        reader.reason = "PNG of " + std::to_string(be32(file, 16)) + " x " + std::to_string(be32(file, 20)) +
                        " pixels too large (at most 65535 a side)";
        return false;
    }
    if (err) {
        reader.reason = reason_of(err);
        return false;
    }
    const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
    const uint32_t row_bytes = ink_row_bytes(ihdr.width);
    if (interlaced && uint64_t{row_bytes} * ihdr.height > MAX_INTERLACED_BYTES) {
        reader.reason = "interlaced PNG of " + std::to_string(ihdr.width) + " x " + std::to_string(ihdr.height) +
                        " pixels too large (at most 32 MiB of pixels at one bit each)";
        return false;
    }
    d.ihdr = ihdr;
    err = spng_decode_image(d.ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE);
    if (err) {
        reader.reason = reason_of(err);
        return false;
    }
    // The palette and tRNS come before the image data, read by now.
    d.has_trns = spng_get_trns(d.ctx, &d.trns) == 0;
    if (ihdr.bit_depth <= 8) make_ink_table(d);
    const uint32_t channels = ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR         ? 3
                              : ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? 2
                              : ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4
                                                                                   : 1;
    const size_t raw_bytes = (size_t{ihdr.width} * channels * ihdr.bit_depth + 7) / 8;
    d.raw.resize((raw_bytes + 1) / 2);
    if (interlaced) {
        d.whole.assign(size_t{row_bytes} * ihdr.height, 0);
        do {
            err = decode_into(d, nullptr, row_bytes);
        } while (err == 0);
        if (err == SPNG_EOI) err = spng_decode_chunks(d.ctx);
        if (err) {
            reader.reason = reason_of(err);
            return false;
        }
    }
    reader.decoder = std::move(decoder);
    reader.width = ihdr.width;
    reader.height = ihdr.height;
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
        int err = decode_into(d, row.data(), row_bytes);
        // The last row comes with SPNG_EOI, and then the chunks behind the
        // image data must be whole up to the end; an earlier row must not.
        const bool last = reader.next_row + 1 == reader.height;
        if (last && err == SPNG_EOI) err = spng_decode_chunks(d.ctx);
        if (err != 0) {
            reader.reason = err == SPNG_EOI ? "PNG data ends early" : reason_of(err);
            reader.decoder.reset();
            return false;
        }
    }
    row[row_bytes - 1] &= last_byte_mask(reader.width);
    ++reader.next_row;
    return true;
}

// ---- the writer --------------------------------------------------------

struct png_encoder {
    spng_ctx* ctx = nullptr;
    byte_sink sink;
    bool sink_failed = false;  // libspng reports it as a state of its own
    std::vector<uint8_t> row;  // the row as PNG has it, ink 0
    ~png_encoder() { spng_ctx_free(ctx); }
};

void png_encoder_free::operator()(png_encoder* encoder) const { delete encoder; }

namespace {

int write_to_sink(spng_ctx*, void* user, void* src, size_t length) {
    auto& e = *static_cast<png_encoder*>(user);
    if (e.sink(std::span<const uint8_t>(static_cast<const uint8_t*>(src), length))) return 0;
    e.sink_failed = true;
    return SPNG_IO_ERROR;
}

std::string write_reason(const png_encoder& e, int err) {
    if (e.sink_failed) return "the PNG could not be written";
    return std::string("PNG not written: ") + spng_strerror(err);
}

}  // namespace

bool png_write_start(png_writer& writer, uint32_t width, uint32_t height, byte_sink sink) {
    writer = png_writer{};
    if (width == 0 || height == 0 || width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE) {
        writer.reason = "a PNG of " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels cannot be written (1 to 65535 a side)";
        return false;
    }
    auto encoder = std::unique_ptr<png_encoder, png_encoder_free>(new png_encoder);
    png_encoder& e = *encoder;
    e.sink = std::move(sink);
    e.row.resize(ink_row_bytes(width));
    e.ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (!e.ctx) {
        writer.reason = "out of memory";
        return false;
    }
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 1;
    ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
    int err = spng_set_png_stream(e.ctx, write_to_sink, &e);
    if (!err) err = spng_set_ihdr(e.ctx, &ihdr);
    if (!err) err = spng_set_option(e.ctx, SPNG_IMG_COMPRESSION_LEVEL, WRITE_COMPRESSION_LEVEL);
    if (!err) err = spng_set_option(e.ctx, SPNG_IMG_COMPRESSION_STRATEGY, Z_DEFAULT_STRATEGY);
    if (!err) err = spng_set_option(e.ctx, SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING);
    if (!err) err = spng_encode_image(e.ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    if (err) {
        writer.reason = write_reason(e, err);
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
    const int err = spng_encode_row(e.ctx, e.row.data(), e.row.size());
    ++writer.next_row;
    const bool last = writer.next_row == writer.height;
    if (err != 0 && !(last && err == SPNG_EOI)) {
        writer.reason = write_reason(e, err);
        writer.encoder.reset();
        return false;
    }
    if (last) writer.encoder.reset();
    return true;
}

}  // namespace codecs
