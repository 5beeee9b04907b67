// Picture and PCX fixtures for the tests: files built byte by byte from the
// formats' rules, with reference forms of the checksum, the PCX code and the
// compressed storage kept apart from the program's own.
#pragma once

#include "testkit.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace picfix {

using ROWS = std::vector<BYTES>;

// CRC-16 with polynomial 0x1021, bit by bit, initial value 0.
inline uint16_t CRC(const BYTES& bytes) {
    uint16_t crc = 0;
    for (uint8_t b : bytes) {
        crc = static_cast<uint16_t>(crc ^ (b << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

inline uint8_t REVB(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i)) r = static_cast<uint8_t>(r | (0x80 >> i));
    return r;
}

inline uint16_t ROWBYTES(int width) { return width <= 0 ? 0 : static_cast<uint16_t>(2 * ((width + 15) / 16)); }

inline void ADD16(BYTES& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline uint16_t AT16(const BYTES& b, size_t at) { return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8)); }

inline BYTES JOIN(const ROWS& rows) {
    BYTES all;
    for (const auto& r : rows) all.insert(all.end(), r.begin(), r.end());
    return all;
}

// ---- picture files

// A single-bitmap file: signature, COUNT, descriptor, then DATA.
inline BYTES PIC_FILE(int width, int height, const BYTES& data, uint16_t count = 1) {
    BYTES f = {'P', 'I', 'C', 0xDC, '0', '0'};
    ADD16(f, count);
    ADD16(f, CRC(data));
    ADD16(f, static_cast<uint16_t>(width));
    ADD16(f, static_cast<uint16_t>(height));
    ADD16(f, static_cast<uint16_t>(data.size()));
    ADD16(f, 0);
    ADD16(f, 0);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

inline BYTES PIC_DATA(const BYTES& file) { return BYTES(file.begin() + 20, file.end()); }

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

inline ROWS SPLIT(const BYTES& data, uint16_t bytewid, int height) {
    ROWS rows;
    for (int y = 0; y < height; ++y) rows.emplace_back(data.begin() + y * bytewid, data.begin() + (y + 1) * bytewid);
    return rows;
}

// ---- PCX

inline BYTES PCX_HEAD(int tlx, int tly, int brx, int bry, int bplin, uint8_t nplanes = 1) {
    BYTES h(128, 0);
    h[0] = 10;
    h[1] = 5;
    h[2] = 1;
    h[3] = 1;
    auto put = [&](size_t at, int v) {
        h[at] = static_cast<uint8_t>(v);
        h[at + 1] = static_cast<uint8_t>(static_cast<unsigned>(v) >> 8);
    };
    put(4, tlx);
    put(6, tly);
    put(8, brx);
    put(10, bry);
    put(12, 300);
    put(14, 300);
    h[65] = nplanes;
    put(66, bplin);
    return h;
}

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

inline BYTES PCX_FILE(int width, int height, int bplin, const ROWS& rows) {
    BYTES f = PCX_HEAD(0, 0, width - 1, height - 1, bplin);
    for (const auto& r : rows) {
        BYTES code = PCX_ENCODE_ROW(r);
        f.insert(f.end(), code.begin(), code.end());
    }
    return f;
}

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

// The plain data that -P makes of decoded PCX rows for a picture of
// WIDTH x HEIGHT: each byte reversed (and complemented with -I), the rows cut
// or completed with zero bytes, rows below the PCX's last zero.
inline BYTES EXPECT_PLAIN(const ROWS& pcx_rows, int width, int height, bool invert) {
    uint16_t zw = ROWBYTES(width);
    BYTES out;
    for (int y = 0; y < height; ++y)
        for (uint16_t i = 0; i < zw; ++i) {
            if (y < static_cast<int>(pcx_rows.size()) && i < pcx_rows[y].size())
                out.push_back(static_cast<uint8_t>(REVB(pcx_rows[y][i]) ^ (invert ? 0xFF : 0)));
            else
                out.push_back(0);
        }
    return out;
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

// The full specification the program shows for NAME in the scratch folder:
// drive C: is the root, the path folded to upper case.
inline std::string DOS_NAME(const SCRATCH& s, const std::string& name) {
    char real[PATH_MAX];
    std::string dir = ::realpath(s.DIR.c_str(), real) ? real : s.DIR;
    std::string spec = "LOC::C:";
    for (char c : dir) spec += c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return spec + "\\" + name;
}

}  // namespace picfix
