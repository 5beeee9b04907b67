// Runs the program inside the test process (for what a test sets in code,
// such as a heap limit): the run's status comes back instead of the process
// ending, and what it wrote to standard output is captured.
#pragma once

#include "testkit.h"

#include "driver/picvert.h"

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

inline RUN_RESULT RUN_INPROCESS(const std::string& dir, const std::vector<std::string>& args) {
    RUN_RESULT result{-1, ""};
    std::vector<std::string> copies;
    copies.push_back("picvert");
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    char here[4096];
    if (::getcwd(here, sizeof here) == nullptr || ::chdir(dir.c_str()) != 0) return result;
    std::FILE* capture = std::tmpfile();
    int saved = ::dup(1);
    ::dup2(fileno(capture), 1);

    PICVERT_RESET();
    result.STATUS = SK_RUN(static_cast<int>(copies.size()), argv.data(), MAIN);

    ::dup2(saved, 1);
    ::close(saved);
    std::rewind(capture);
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, capture)) > 0) result.STDOUT.append(chunk, n);
    std::fclose(capture);
    if (::chdir(here) != 0) result.STATUS = -1;
    return result;
}
