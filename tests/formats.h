// The file formats built byte by byte from their rules, for the tests and
// the fuzz targets: picture files in plain and compressed storage, single
// and linked, PCX headers and files, rows drawn as text, the C header of
// -L.  Every reference form here (the CRC, the PCX code, compressed storage,
// bit reversal, the header's lines) is written apart from the program's
// own, so that a test compares the program with something it did not make.
#pragma once

#include "tests/testkit.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using ROWS = std::vector<BYTES>;

// ---- little-endian fields and rows ------------------------------------------

inline void ADD16(BYTES& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void ADD32(BYTES& b, uint32_t v) {
    ADD16(b, v & 0xFFFF);
    ADD16(b, v >> 16);
}
inline uint16_t AT16(const BYTES& b, size_t at) { return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8)); }
inline uint32_t AT32(const BYTES& b, size_t at) { return AT16(b, at) | static_cast<uint32_t>(AT16(b, at + 2)) << 16; }

// Bytes per picture row: the width in whole 16-bit words, none below 1 pixel.
inline uint16_t ROW_BYTES(int width) { return width <= 0 ? 0 : static_cast<uint16_t>(2 * ((width + 15) / 16)); }

// The byte with its bit order reversed, bit by bit.
inline uint8_t REVERSED(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i)) r = static_cast<uint8_t>(r | (0x80 >> i));
    return r;
}

inline BYTES JOIN(const ROWS& rows) {
    BYTES all;
    for (const auto& r : rows) all.insert(all.end(), r.begin(), r.end());
    return all;
}

inline BYTES CAT(BYTES a, const BYTES& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The first N bytes of B: a file cut short.
inline BYTES CUT_TO(BYTES b, size_t n) {
    b.resize(n);
    return b;
}

inline ROWS SPLIT(const BYTES& data, uint16_t bytewid, int height) {
    ROWS rows;
    for (int y = 0; y < height; ++y) rows.emplace_back(data.begin() + y * bytewid, data.begin() + (y + 1) * bytewid);
    return rows;
}

// N bytes that differ from their neighbours, from SEED on.
inline BYTES PATTERN(size_t n, uint8_t seed) {
    BYTES b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + 37 * i);
    return b;
}

// Random rows with long runs and zero words among them, so that both the PCX
// code and compressed storage meet every kind of word.
inline ROWS RANDOM_ROWS(std::mt19937& rng, int height, int bytes) {
    ROWS rows;
    for (int y = 0; y < height; ++y) {
        BYTES row;
        while (static_cast<int>(row.size()) < bytes) {
            uint32_t kind = rng() % 4;
            size_t run = 1 + rng() % 80;
            uint8_t v = kind == 0 ? 0 : kind == 1 ? 0xFF : static_cast<uint8_t>(rng());
            if (kind == 3) run = 1 + rng() % 3;
            for (size_t k = 0; k < run && static_cast<int>(row.size()) < bytes; ++k)
                row.push_back(kind == 3 ? static_cast<uint8_t>(rng()) : v);
        }
        rows.push_back(row);
    }
    return rows;
}

// ---- drawings ---------------------------------------------------------------------

// Rows of pixels drawn as text: '#' a set bit (ink), '.' a clear one.
using DRAWING = std::vector<std::string>;

// WIDTH x HEIGHT pixels, about a third of them ink.
inline DRAWING RANDOM_DRAWING(std::mt19937& rng, int width, int height) {
    DRAWING d(static_cast<size_t>(height), std::string(static_cast<size_t>(width), '.'));
    for (auto& row : d)
        for (auto& c : row) c = rng() % 3 == 0 ? '#' : '.';
    return d;
}

// The rows of D, BYTES bytes each, the leftmost pixel in bit 0 as a picture
// holds it or, with PCX_ORDER, in bit 7 as a PCX image does.  The bits past
// the drawing's width are set, so that nothing past it may be shown.
inline ROWS DRAWING_ROWS(const DRAWING& d, size_t bytes, bool pcx_order) {
    ROWS rows;
    for (const auto& line : d) {
        BYTES row(bytes, 0);
        for (size_t x = 0; x < 8 * bytes; ++x)
            if (x >= line.size() || line[x] == '#')
                row[x / 8] = static_cast<uint8_t>(row[x / 8] | (pcx_order ? 0x80 >> (x % 8) : 1 << (x % 8)));
        rows.push_back(row);
    }
    return rows;
}

// ---- the checksum -------------------------------------------------------------

// CRC-16 with polynomial 0x1021, most significant bit first, bit by bit;
// CRC carries on a CRC begun before.
inline uint16_t CRC(const uint8_t* bytes, size_t n, uint16_t crc = 0) {
    for (size_t i = 0; i < n; ++i) {
        crc = static_cast<uint16_t>(crc ^ (bytes[i] << 8));
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}
inline uint16_t CRC(const BYTES& bytes) { return CRC(bytes.data(), bytes.size()); }

// ---- picture files --------------------------------------------------------------

inline const BYTES PIC_SIGNATURE = {'P', 'I', 'C', 0xDC, '0', '0'};

// One bitmap: its descriptor's fields and its stored data (BYTE_SIZE is the
// data's length).
struct BITMAP {
    uint16_t CHECKSUM;
    int16_t WIDTH;
    int16_t HEIGHT;
    BYTES DATA;
};

// A bitmap whose checksum is its data's CRC.
inline BITMAP BITMAP_OF(int width, int height, const BYTES& data) {
    return {CRC(data), static_cast<int16_t>(width), static_cast<int16_t>(height), data};
}

inline void ADD_DESCRIPTOR(BYTES& b, const BITMAP& p, uint32_t offset) {
    ADD16(b, p.CHECKSUM);
    ADD16(b, static_cast<uint16_t>(p.WIDTH));
    ADD16(b, static_cast<uint16_t>(p.HEIGHT));
    ADD16(b, static_cast<uint16_t>(p.DATA.size()));
    ADD32(b, offset);
}

// A file of one descriptor with its data right behind it.  COUNT and OFFSET
// are what those fields hold, whatever they would mean.
inline BYTES PIC_FILE(const BITMAP& p, uint16_t count = 1, uint32_t offset = 0) {
    BYTES b = PIC_SIGNATURE;
    ADD16(b, count);
    ADD_DESCRIPTOR(b, p, offset);
    b.insert(b.end(), p.DATA.begin(), p.DATA.end());
    return b;
}

inline BYTES PIC_FILE(int width, int height, const BYTES& data, uint16_t count = 1) {
    return PIC_FILE(BITMAP_OF(width, height, data), count);
}

// FILE with FILE_VN and APP_VN as the version bytes of its signature.
inline BYTES WITH_VERSIONS(BYTES file, uint8_t file_vn, uint8_t app_vn) {
    file.at(4) = file_vn;
    file.at(5) = app_vn;
    return file;
}

// The data behind a single bitmap's 20-byte header.
inline BYTES PIC_DATA(const BYTES& file) { return BYTES(file.begin() + 20, file.end()); }

// A file of several bitmaps as the format lays it out: all descriptors,
// then the data blocks in descriptor order, the data of bitmap k lying
// 12 * (n - 1 - k) plus the sizes of the blocks before it behind the end of
// its descriptor.
inline BYTES LINKED_FILE(const std::vector<BITMAP>& bitmaps) {
    BYTES b = PIC_SIGNATURE;
    ADD16(b, static_cast<uint16_t>(bitmaps.size()));
    uint32_t before = 0;
    for (size_t k = 0; k < bitmaps.size(); ++k) {
        ADD_DESCRIPTOR(b, bitmaps[k], static_cast<uint32_t>(12 * (bitmaps.size() - 1 - k)) + before);
        before += static_cast<uint32_t>(bitmaps[k].DATA.size());
    }
    for (const auto& p : bitmaps) b.insert(b.end(), p.DATA.begin(), p.DATA.end());
    return b;
}

// Compressed storage, row by row: non-zero words as they are, a run of zero
// words as 0 and its length.
inline BYTES PIX_ENCODE(const ROWS& rows) {
    BYTES out;
    for (const auto& row : rows) {
        size_t n = row.size() / 2;
        for (size_t i = 0; i < n;) {
            uint16_t w = AT16(row, 2 * i);
            if (w != 0) {
                ADD16(out, w);
                ++i;
                continue;
            }
            size_t k = 0;
            while (i < n && AT16(row, 2 * i) == 0) ++k, ++i;
            ADD16(out, 0);
            ADD16(out, static_cast<uint16_t>(k));
        }
    }
    return out;
}

// Decodes well-formed compressed data into HEIGHT rows of BYTEWID bytes.
inline BYTES PIX_DECODE(const BYTES& data, int height, uint16_t bytewid) {
    BYTES out;
    size_t at = 0;
    for (int y = 0; y < height; ++y) {
        size_t row_end = out.size() + bytewid;
        while (out.size() < row_end) {
            uint16_t w = AT16(data, at);
            at += 2;
            if (w != 0) {
                ADD16(out, w);
                continue;
            }
            uint16_t k = AT16(data, at);
            at += 2;
            out.insert(out.end(), 2u * k, 0);
        }
    }
    return out;
}

// ---- PCX ------------------------------------------------------------------------

// The header's fields; the values are those the program writes, so that
// PCX_HEAD(PCX_SIZE(w, h, bplin)) is the header of -W's output.
struct PCX_FIELDS {
    uint8_t MANUF = 10;
    uint8_t HARD = 3;
    uint8_t ENCOD = 1;
    uint8_t BITPX = 1;
    int16_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    int16_t HRES = 720, VRES = 348;
    uint8_t NPLANES = 1;
    uint16_t BPLIN = 0;
};

// A picture of WIDTH x HEIGHT with its top left corner at (0, 0).
inline PCX_FIELDS PCX_SIZE(int width, int height, int bplin) {
    PCX_FIELDS f;
    f.X1 = static_cast<int16_t>(width - 1);
    f.Y1 = static_cast<int16_t>(height - 1);
    f.BPLIN = static_cast<uint16_t>(bplin);
    return f;
}

inline BYTES PCX_HEAD(const PCX_FIELDS& f) {
    BYTES h(128, 0);
    auto put16 = [&](size_t at, int v) {
        h[at] = static_cast<uint8_t>(v);
        h[at + 1] = static_cast<uint8_t>(static_cast<unsigned>(v) >> 8);
    };
    h[0] = f.MANUF;
    h[1] = f.HARD;
    h[2] = f.ENCOD;
    h[3] = f.BITPX;
    put16(4, f.X0);
    put16(6, f.Y0);
    put16(8, f.X1);
    put16(10, f.Y1);
    put16(12, f.HRES);
    put16(14, f.VRES);
    h[65] = f.NPLANES;
    put16(66, f.BPLIN);
    return h;
}

inline BYTES PCX_HEAD(int width, int height, int bplin) { return PCX_HEAD(PCX_SIZE(width, height, bplin)); }

// One row in runs of at most 63 equal bytes; a byte of 0xC0 or more always
// behind a count byte.
inline BYTES PCX_ENCODE_ROW(const BYTES& row) {
    BYTES out;
    for (size_t i = 0; i < row.size();) {
        size_t n = 1;
        while (i + n < row.size() && n < 63 && row[i + n] == row[i]) ++n;
        if (n > 1 || row[i] >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 + n));
        out.push_back(row[i]);
        i += n;
    }
    return out;
}

// The header, then each row encoded by itself.
inline BYTES PCX_FILE(const PCX_FIELDS& f, const ROWS& rows) {
    BYTES file = PCX_HEAD(f);
    for (const auto& row : rows) file = CAT(file, PCX_ENCODE_ROW(row));
    return file;
}

inline BYTES PCX_FILE(int width, int height, int bplin, const ROWS& rows) {
    return PCX_FILE(PCX_SIZE(width, height, bplin), rows);
}

// The header, then image data given as raw codes.
inline BYTES PCX_CODES(const PCX_FIELDS& f, const BYTES& codes) { return CAT(PCX_HEAD(f), codes); }

// Decodes HEIGHT rows from the image data behind the header: codes until a
// row holds at least BPLIN bytes, the code that reaches it taken whole, so a
// row may hold more than BPLIN bytes.
inline ROWS PCX_DECODE(const BYTES& file, int height, int bplin) {
    ROWS rows;
    size_t at = 128;
    for (int y = 0; y < height; ++y) {
        BYTES row;
        while (row.size() < static_cast<size_t>(bplin)) {
            uint8_t b = file.at(at++);
            size_t n = 1;
            if ((b & 0xC0) == 0xC0) {
                n = b & 0x3F;
                b = file.at(at++);
            }
            row.insert(row.end(), n, b);
        }
        rows.push_back(row);
    }
    return rows;
}

// ---- text files -------------------------------------------------------------------

inline BYTES TEXT_BYTES(const std::string& text) { return BYTES(text.begin(), text.end()); }

// The C header -L writes: its first and last lines, and three lines for
// each picture, "%3d" done by hand.
inline const std::string PH_FIRST = "/* $CONVERT$ */";
inline const std::string PH_LAST = "/* $END_CONVERT$ */";

inline std::vector<std::string> PH_DEFINES(const std::string& head, const std::string& pic, long index, long w,
                                           long h) {
    auto field = [](long v) {
        char text[32];
        std::snprintf(text, sizeof text, "%3ld", v);
        return std::string(text);
    };
    return {"#define " + head + "_" + pic + " " + field(index), "#define " + head + "_" + pic + "_WIDTH " + field(w),
            "#define " + head + "_" + pic + "_HEIGHT " + field(h)};
}

// One picture of a header: its name there and its size.
struct PH_PICTURE {
    std::string NAME;
    long WIDTH;
    long HEIGHT;
};

// The lines of the header of output HEAD for PICTURES, indexed from 0.
inline std::vector<std::string> PH_LINES(const std::string& head, const std::vector<PH_PICTURE>& pictures) {
    std::vector<std::string> lines = {PH_FIRST};
    for (size_t k = 0; k < pictures.size(); ++k) {
        const PH_PICTURE& p = pictures[k];
        for (auto& line : PH_DEFINES(head, p.NAME, static_cast<long>(k), p.WIDTH, p.HEIGHT)) lines.push_back(line);
    }
    lines.push_back(PH_LAST);
    return lines;
}
