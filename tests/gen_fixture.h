// PCX images built byte by byte for the generator tests, and the texts the
// generators are expected to write for them.
#pragma once

#include "testkit.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

// Header fields that the header test looks at, and the corners.
struct PCX_FIELDS {
    uint8_t MANUF = 10;
    uint8_t HARD = 5;
    uint8_t ENCOD = 1;
    uint8_t BITPX = 1;
    uint8_t NPLANES = 1;
    int16_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    uint16_t BPLIN = 0;
};

inline PCX_FIELDS PCX_SIZE(int width, int height, int bplin) {
    PCX_FIELDS f;
    f.X1 = static_cast<int16_t>(width - 1);
    f.Y1 = static_cast<int16_t>(height - 1);
    f.BPLIN = static_cast<uint16_t>(bplin);
    return f;
}

inline BYTES PCX_HEAD(const PCX_FIELDS& f) {
    BYTES h(128, 0);
    auto put16 = [&](size_t at, uint16_t v) {
        h[at] = static_cast<uint8_t>(v);
        h[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    h[0] = f.MANUF;
    h[1] = f.HARD;
    h[2] = f.ENCOD;
    h[3] = f.BITPX;
    put16(4, static_cast<uint16_t>(f.X0));
    put16(6, static_cast<uint16_t>(f.Y0));
    put16(8, static_cast<uint16_t>(f.X1));
    put16(10, static_cast<uint16_t>(f.Y1));
    put16(12, 720);
    put16(14, 348);
    h[65] = f.NPLANES;
    put16(66, f.BPLIN);
    return h;
}

// One row in the run-length code: runs of up to 63 equal bytes; a single byte
// below 0xC0 stands for itself.
inline BYTES RLE_ROW(const BYTES& row) {
    BYTES out;
    for (size_t i = 0; i < row.size();) {
        size_t n = 1;
        while (i + n < row.size() && row[i + n] == row[i] && n < 63) ++n;
        if (n == 1 && row[i] < 0xC0) {
            out.push_back(row[i]);
        } else {
            out.push_back(static_cast<uint8_t>(0xC0 | n));
            out.push_back(row[i]);
        }
        i += n;
    }
    return out;
}

// A whole file: header, then each row encoded by itself.
inline BYTES PCX_FILE(const PCX_FIELDS& f, const std::vector<BYTES>& rows) {
    BYTES file = PCX_HEAD(f);
    for (const auto& row : rows) {
        BYTES code = RLE_ROW(row);
        file.insert(file.end(), code.begin(), code.end());
    }
    return file;
}

// A header followed by image data given as raw codes.
inline BYTES PCX_CODES(const PCX_FIELDS& f, const BYTES& codes) {
    BYTES file = PCX_HEAD(f);
    for (uint8_t code : codes) file.push_back(code);
    return file;
}

inline std::string TEXT_OF(const BYTES& b) { return std::string(b.begin(), b.end()); }

// The five header lines of a font source file.
inline std::vector<std::string> FSC_HEAD(const std::string& name, int height) {
    return {"*name " + name, "*descent 0", "*height " + std::to_string(height), "*char 32", ""};
}

inline std::vector<std::string> JOIN(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The progress line for an input NAME (upper case) in the scratch directory.
inline std::string PROGRESS(const SCRATCH& s, const std::string& name, const std::string& what) {
    std::string dos = s.DIR;
    std::replace(dos.begin(), dos.end(), '/', '\\');
    for (auto& c : dos) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "Converting LOC::C:" + dos + "\\" + name + " from " + what + "\r\n";
}

inline const char* const PAST_END = "Error read past end of file, or too big buffer";
