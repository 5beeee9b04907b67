// netpbm's formats as netpbm itself reads them: white space is blank, TAB,
// CR, LF, VT and FF; a comment runs from '#' to the end of its line and
// counts as white space, in the header and in a plain raster alike; the
// header's last token is followed by exactly one white space character (or a
// comment and its line end), after which a raw raster begins.  Raw samples
// of a maxval above 255 take two bytes, most significant first.
#include "codecs/netpbm.h"

#include <algorithm>
#include <string>

namespace codecs {

namespace {

bool is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Passes over white space and comments; false at the end of the file.
bool skip_space(std::span<const uint8_t> file, size_t& at) {
    while (at < file.size()) {
        if (file[at] == '#') {
            while (at < file.size() && file[at] != '\n' && file[at] != '\r') ++at;
        } else if (is_space(file[at])) {
            ++at;
        } else {
            return true;
        }
    }
    return false;
}

enum class number { ok, end, not_digit, too_big };

// A decimal number after white space, no greater than limit.
number read_number(std::span<const uint8_t> file, size_t& at, uint32_t limit, uint32_t& value) {
    if (!skip_space(file, at)) return number::end;
    if (file[at] < '0' || file[at] > '9') return number::not_digit;
    uint64_t v = 0;
    while (at < file.size() && file[at] >= '0' && file[at] <= '9') {
        v = v * 10 + (file[at] - '0');
        if (v > limit) return number::too_big;
        ++at;
    }
    value = static_cast<uint32_t>(v);
    return number::ok;
}

std::string header_reason(number n, const char* what) {
    switch (n) {
    case number::end: return "netpbm header ends early";
    case number::not_digit: return std::string("damaged netpbm header: no ") + what;
    default: return "";
    }
}

bool is_ink(uint32_t r, uint32_t g, uint32_t b, uint32_t max) { return 2 * (299 * r + 587 * g + 114 * b) < 1000 * max; }

bool fail(netpbm_reader& reader, std::string reason) {
    reader.reason = std::move(reason);
    reader.next_row = reader.height;  // nothing more is read
    return false;
}

bool read_plain_row(netpbm_reader& r, uint8_t* ink) {
    const uint32_t samples = r.kind == '3' ? 3 : 1;
    for (uint32_t x = 0; x < r.width; ++x) {
        uint32_t v[3] = {0, 0, 0};
        for (uint32_t s = 0; s < samples; ++s) {
            if (r.kind == '1') {
                // PBM digits need no white space between them.
                if (!skip_space(r.file, r.at)) return fail(r, "netpbm data ends early");
                const uint8_t c = r.file[r.at++];
                if (c != '0' && c != '1') return fail(r, "damaged netpbm data: a plain PBM pixel other than 0 or 1");
                v[s] = c - '0';
                continue;
            }
            const number n = read_number(r.file, r.at, r.maxval, v[s]);
            if (n == number::end) return fail(r, "netpbm data ends early");
            if (n == number::not_digit) return fail(r, "damaged netpbm data: a plain sample that is not a number");
            if (n == number::too_big) return fail(r, "damaged netpbm data: a sample above maxval");
        }
        const bool dark = r.kind == '1'   ? v[0] == 1
                          : r.kind == '2' ? 2 * v[0] < r.maxval
                                          : is_ink(v[0], v[1], v[2], r.maxval);
        if (dark) ink[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    return true;
}

bool read_raw_row(netpbm_reader& r, uint8_t* ink) {
    const uint32_t row_bytes = ink_row_bytes(r.width);
    if (r.kind == '4') {
        if (r.file.size() - r.at < row_bytes) return fail(r, "netpbm data ends early");
        std::copy_n(r.file.begin() + r.at, row_bytes, ink);
        ink[row_bytes - 1] &= last_byte_mask(r.width);
        r.at += row_bytes;
        return true;
    }
    const size_t sample_bytes = r.maxval > 255 ? 2 : 1;
    const size_t samples = r.kind == '6' ? 3 : 1;
    const size_t bytes = size_t{r.width} * samples * sample_bytes;
    if (r.file.size() - r.at < bytes) return fail(r, "netpbm data ends early");
    const uint8_t* p = r.file.data() + r.at;
    auto sample = [&](size_t i) -> uint32_t {
        return sample_bytes == 1 ? p[i] : uint32_t{p[2 * i]} << 8 | p[2 * i + 1];
    };
    for (uint32_t x = 0; x < r.width; ++x) {
        uint32_t v[3] = {0, 0, 0};
        for (size_t s = 0; s < samples; ++s) {
            v[s] = sample(x * samples + s);
            if (v[s] > r.maxval) return fail(r, "damaged netpbm data: a sample above maxval");
        }
        const bool dark = samples == 1 ? 2 * v[0] < r.maxval : is_ink(v[0], v[1], v[2], r.maxval);
        if (dark) ink[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    r.at += bytes;
    return true;
}

}  // namespace

bool is_netpbm(std::span<const uint8_t> file) {
    return file.size() >= 3 && file[0] == 'P' && file[1] >= '1' && file[1] <= '6' &&
           (is_space(file[2]) || file[2] == '#');
}

bool netpbm_open(netpbm_reader& reader, std::span<const uint8_t> file) {
    reader = netpbm_reader{};
    if (!is_netpbm(file)) return fail(reader, "not a netpbm image");
    reader.file = file;
    reader.kind = static_cast<char>(file[1]);
    size_t at = 2;
    uint32_t width = 0, height = 0;
    number n = read_number(file, at, UINT32_MAX, width);
    if (n == number::ok) n = read_number(file, at, UINT32_MAX, height);
    if (n == number::too_big) return fail(reader, "netpbm image too large (at most 65535 pixels a side)");
    if (n != number::ok) return fail(reader, header_reason(n, "size"));
    if (width == 0 || height == 0) return fail(reader, "netpbm image of no pixels");
    if (width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE) {
        return fail(reader, "netpbm image of " + std::to_string(width) + " x " + std::to_string(height) +
                                " pixels too large (at most 65535 a side)");
    }
    if (reader.kind != '1' && reader.kind != '4') {
        n = read_number(file, at, UINT32_MAX, reader.maxval);
        if (n == number::too_big || (n == number::ok && (reader.maxval == 0 || reader.maxval > 65535))) {
            return fail(reader, "damaged netpbm header: maxval not 1 to 65535");
        }
        if (n != number::ok) return fail(reader, header_reason(n, "maxval"));
    }
    // One white space character ends the header; a comment there ends with
    // the line end that counts as it.
    if (at < file.size() && file[at] == '#') {
        while (at < file.size() && file[at] != '\n' && file[at] != '\r') ++at;
    }
    if (at >= file.size()) return fail(reader, "netpbm data ends early");
    if (!is_space(file[at])) return fail(reader, "damaged netpbm header: no white space after it");
    reader.at = at + 1;
    reader.width = width;
    reader.height = height;
    return true;
}

bool netpbm_read_row(netpbm_reader& reader, std::span<uint8_t> row) {
    if (reader.next_row >= reader.height) {
        if (reader.reason.empty()) reader.reason = "no more rows";
        return false;
    }
    const uint32_t row_bytes = ink_row_bytes(reader.width);
    if (row.size() < row_bytes) {
        reader.reason = "row buffer too small";
        return false;
    }
    std::fill_n(row.begin(), row_bytes, uint8_t{0});
    const bool plain = reader.kind <= '3';
    if (!(plain ? read_plain_row(reader, row.data()) : read_raw_row(reader, row.data()))) return false;
    ++reader.next_row;
    return true;
}

bool pbm_write_start(pbm_writer& writer, uint32_t width, uint32_t height, byte_sink sink) {
    writer = pbm_writer{};
    if (!writable_size("PBM", width, height, writer.reason)) return false;
    writer.sink = std::move(sink);
    writer.width = width;
    writer.height = height;
    writer.row.resize(ink_row_bytes(width));
    const std::string header = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    if (!writer.sink(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(header.data()), header.size()))) {
        writer.reason = "the PBM could not be written";
        return false;
    }
    return true;
}

bool pbm_write_row(pbm_writer& writer, std::span<const uint8_t> row) {
    if (writer.next_row >= writer.height) {
        writer.reason = "no more rows to write";
        return false;
    }
    if (row.size() < writer.row.size()) {
        writer.reason = "row too short";
        return false;
    }
    std::copy_n(row.begin(), writer.row.size(), writer.row.begin());
    writer.row.back() &= last_byte_mask(writer.width);
    if (!writer.sink(writer.row)) {
        writer.reason = "the PBM could not be written";
        writer.next_row = writer.height;
        return false;
    }
    ++writer.next_row;
    return true;
}

}  // namespace codecs
