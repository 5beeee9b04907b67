// What the generator tests expect besides the file formats: the font source
// header, the progress line, the message of a short input.
#pragma once

#include "tests/formats.h"
#include "tests/testkit.h"

#include <string>
#include <vector>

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
    return "Converting " + DOS_NAME(s, name) + " from " + what + "\r\n";
}

inline const char* const PAST_END = "Error read past end of file, or too big buffer";
