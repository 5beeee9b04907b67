// Times the image codecs in one process, as a batch conversion would use
// them:
//   bench_codecs small         2,000 line drawings of 32 x 32 written as
//                              PNG, then read back, and the same as P4;
//   bench_codecs large [FILE]  a 4,000 x 4,000 drawing streamed through the
//                              PNG writer and read back row by row; or FILE,
//                              a PNG, read row by row, and read again with
//                              each row written at once to a PNG; with the
//                              process's peak memory before and after.
// Prints one line per measurement.
#include "codecs/netpbm.h"
#include "codecs/png.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using BYTES = std::vector<uint8_t>;

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The process's peak resident memory in KiB (VmHWM), 0 where not known.
long peak_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// Row y of a drawing of diagonal lines and a frame, different for each seed.
void draw_row(uint32_t width, uint32_t height, uint32_t y, uint32_t seed, BYTES& row) {
    std::fill(row.begin(), row.end(), 0);
    for (uint32_t x = 0; x < width; ++x) {
        const bool ink = x == 0 || y == 0 || x + 1 == width || y + 1 == height || (x + y + seed) % 11 == 0 ||
                         (x * 3 + seed) % 17 == y % 17;
        if (ink) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    row.back() &= codecs::last_byte_mask(width);
}

template <typename WRITER, typename START, typename WRITE_ROW>
BYTES write_image(uint32_t width, uint32_t height, uint32_t seed, START start, WRITE_ROW write_row) {
    BYTES out;
    WRITER writer;
    BYTES row(codecs::ink_row_bytes(width));
    start(writer, width, height, [&](std::span<const uint8_t> b) {
        out.insert(out.end(), b.begin(), b.end());
        return true;
    });
    for (uint32_t y = 0; y < height; ++y) {
        draw_row(width, height, y, seed, row);
        write_row(writer, row);
    }
    return out;
}

// Reads every row; the number of ink pixels, or -1 when it fails.
template <typename READER, typename OPEN, typename READ_ROW>
long read_image(const BYTES& file, OPEN open, READ_ROW read_row) {
    READER reader;
    if (!open(reader, file)) return -1;
    BYTES row(codecs::ink_row_bytes(reader.width));
    long ink = 0;
    for (uint32_t y = 0; y < reader.height; ++y) {
        if (!read_row(reader, row)) return -1;
        for (uint8_t b : row) ink += __builtin_popcount(b);
    }
    return ink;
}

void small() {
    constexpr int COUNT = 2000;
    std::vector<BYTES> pngs(COUNT), pbms(COUNT);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < COUNT; ++i)
        pngs[i] = write_image<codecs::png_writer>(32, 32, i, codecs::png_write_start, codecs::png_write_row);
    const double png_write = ms_since(start);
    start = std::chrono::steady_clock::now();
    long ink = 0;
    for (const BYTES& png : pngs) ink += read_image<codecs::png_reader>(png, codecs::png_open, codecs::png_read_row);
    const double png_read = ms_since(start);
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < COUNT; ++i)
        pbms[i] = write_image<codecs::pbm_writer>(32, 32, i, codecs::pbm_write_start, codecs::pbm_write_row);
    const double pbm_write = ms_since(start);
    start = std::chrono::steady_clock::now();
    long pbm_ink = 0;
    for (const BYTES& pbm : pbms)
        pbm_ink += read_image<codecs::netpbm_reader>(pbm, codecs::netpbm_open, codecs::netpbm_read_row);
    const double pbm_read = ms_since(start);
    size_t bytes = 0;
    for (const BYTES& png : pngs) bytes += png.size();
    std::printf("2000 PNGs of 32 x 32: written in %.1f ms (%zu bytes each on average), read in %.1f ms\n", png_write,
                bytes / COUNT, png_read);
    std::printf("2000 P4s of 32 x 32: written in %.1f ms, read in %.1f ms\n", pbm_write, pbm_read);
    if (ink != pbm_ink) std::printf("MISMATCH: %ld ink pixels through PNG, %ld through P4\n", ink, pbm_ink);
}

void large(const char* path) {
    const long before = peak_kib();
    BYTES png;
    double write_ms = 0;
    if (path) {
        std::ifstream in(path, std::ios::binary);
        png.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        const auto start = std::chrono::steady_clock::now();
        png = write_image<codecs::png_writer>(4000, 4000, 7, codecs::png_write_start, codecs::png_write_row);
        write_ms = ms_since(start);
    }
    const long after_write = peak_kib();
    const auto start = std::chrono::steady_clock::now();
    const long ink = read_image<codecs::png_reader>(png, codecs::png_open, codecs::png_read_row);
    const double read_ms = ms_since(start);
    const long after_read = peak_kib();
    double again_ms = 0;
    size_t again_bytes = 0;
    if (path) {
        const auto again = std::chrono::steady_clock::now();
        codecs::png_reader reader;
        codecs::png_writer writer;
        if (codecs::png_open(reader, png) &&
            codecs::png_write_start(writer, reader.width, reader.height, [&](std::span<const uint8_t> b) {
                again_bytes += b.size();
                return true;
            })) {
            BYTES row(codecs::ink_row_bytes(reader.width));
            for (uint32_t y = 0; y < reader.height; ++y)
                if (!codecs::png_read_row(reader, row) || !codecs::png_write_row(writer, row)) break;
        }
        again_ms = ms_since(again);
    }
    const long after_again = peak_kib();
    std::printf("%s: %zu bytes of PNG", path ? path : "4000 x 4000 drawing", png.size());
    if (!path) std::printf(", written in %.1f ms (peak memory +%ld KiB)", write_ms, after_write - before);
    std::printf(", read in %.1f ms (peak memory +%ld KiB beyond the file's bytes), %ld ink pixels\n", read_ms,
                after_read - after_write, ink);
    if (path)
        std::printf("  read and written again row by row in %.1f ms, %zu bytes (peak memory +%ld KiB)\n", again_ms,
                    again_bytes, after_again - after_write);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "small") {
        small();
    } else if (mode == "large") {
        large(argc > 2 ? argv[2] : nullptr);
    } else {
        std::fprintf(stderr, "usage: bench_codecs small | large [FILE.png]\n");
        return 2;
    }
    return 0;
}
