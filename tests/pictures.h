// Fixtures for the end-to-end tests of the driver and of picture to PCX:
// picture files built by the format's rules, the PCX header the program
// writes, and the full specification the program shows for a scratch file.
#pragma once

#include "testkit.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// A single-bitmap picture file: signature, COUNT, descriptor, DATA as given.
// The checksum is left 0: no reader of -W compares it.
inline BYTES PIC_FILE(int16_t width, int16_t height, const BYTES& data, uint16_t count = 1) {
    BYTES f = {'P', 'I', 'C', 0xDC, '0', '0'};
    auto put16 = [&](uint16_t v) {
        f.push_back(static_cast<uint8_t>(v));
        f.push_back(static_cast<uint8_t>(v >> 8));
    };
    put16(count);
    put16(0);                                    // CHECKSUM
    put16(static_cast<uint16_t>(width));
    put16(static_cast<uint16_t>(height));
    put16(static_cast<uint16_t>(data.size()));   // BYTE_SIZE
    put16(0);                                    // OFFSET
    put16(0);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// The 128-byte PCX header written for a picture of WIDTH x HEIGHT.
inline BYTES PCX_HEAD(int16_t width, int16_t height, uint16_t bplin) {
    BYTES h(128, 0);
    auto put16 = [&](size_t at, uint16_t v) {
        h[at] = static_cast<uint8_t>(v);
        h[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    h[0] = 10;
    h[1] = 3;
    h[2] = 1;
    h[3] = 1;
    put16(8, static_cast<uint16_t>(width - 1));
    put16(10, static_cast<uint16_t>(height - 1));
    put16(12, 720);
    put16(14, 348);
    h[65] = 1;
    put16(66, bplin);
    return h;
}

inline BYTES CAT(BYTES a, const BYTES& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The full specification the program shows for NAME (relative, "/" between
// directories) inside DIR: LOC::C: and the real path in DOS form, upper case.
inline std::string DOS_SPEC(const std::string& dir, const std::string& name) {
    char* real = ::realpath(dir.c_str(), nullptr);
    std::string path = real ? real : dir;
    std::free(real);
    std::string spec = "LOC::C:";
    for (char c : path + "/" + name) spec += c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return spec;
}

inline const std::vector<std::string> USAGE_LINES = {
    "",
    "Zarv bitmap and PCX file conversion utility version 2.11D",
    "",
    "picvert [-W | -P | -F | -A | -L] [-I] [-T | -U] [-X<num> -Y<num>] [-S] <filename>",
    "    -W  -   Convert ZV spec .pic file to PCX",
    "    -P  -   Convert PCX spec file to ZV .pic",
    "    -F  -   Convert PCX to .FSC font source file",
    "    -C  -   Concert PCX to 1 character in a .FSC file",
    "    -A  -   Convert PCX to .ASM",
    "    -L  -   Link a list of .PIC files from a .plk file",
    "    -I  -   Invert picture .pic file (can be used with -W -P or neither)",
    "    -O  -   Override default output file name",
    "    -T  -   Output to a .tmp file",
    "    -U  -   Input from a .tmp file, destroying it upon completion",
    "    -S  -   Silent mode",
    "    -X  -   Clip size on x-axis (PCX to zarv only)",
    "    -Y  -   Clip size on y-axis (PCX to zarv only)",
};
