// The program run inside the calling process, for the tests and the fuzz
// targets: what a test sets in code (a heap limit, a failing host call) holds
// for the run, the run's status comes back instead of the process ending,
// and what it wrote to standard output can be collected.
#pragma once

#include "driver/picvert.h"
#include "tests/testkit.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace inprocess_detail {
inline std::function<int()> ROUTINE;
inline int CALL_ROUTINE() { return ROUTINE(); }
}  // namespace inprocess_detail

// Runs ROUTINE as the program's main routine on the command line "picvert
// ARGS", every module of the program first put back to its start, with DIR
// as the working directory for the run ("" keeps the present one).  With
// CAPTURE, standard output is collected into STDOUT; else it goes where
// standard output goes.  STATUS is -1 when DIR cannot be entered or left.
inline RUN_RESULT RUN_ROUTINE(const std::string& dir, const std::function<int()>& routine,
                              const std::vector<std::string>& args = {}, bool capture = true) {
    RUN_RESULT result{-1, "", ""};
    std::vector<std::string> words = {"picvert"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    char here[4096];
    if (!dir.empty() && (::getcwd(here, sizeof here) == nullptr || ::chdir(dir.c_str()) != 0)) return result;
    std::FILE* collected = capture ? std::tmpfile() : nullptr;
    int saved = -1;
    if (collected) {
        saved = ::dup(1);
        ::dup2(fileno(collected), 1);
    }

    inprocess_detail::ROUTINE = routine;
    PICVERT_RESET();
    result.STATUS = SK_RUN(static_cast<int>(words.size()), argv.data(), inprocess_detail::CALL_ROUTINE);
    inprocess_detail::ROUTINE = nullptr;

    if (collected) {
        ::dup2(saved, 1);
        ::close(saved);
        std::rewind(collected);
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, collected)) > 0) result.STDOUT.append(chunk, n);
        std::fclose(collected);
    }
    if (!dir.empty() && ::chdir(here) != 0) result.STATUS = -1;
    return result;
}

// The program itself, "picvert ARGS", run in DIR.
inline RUN_RESULT RUN_INPROCESS(const std::string& dir, const std::vector<std::string>& args, bool capture = true) {
    return RUN_ROUTINE(dir, MAIN, args, capture);
}

// A heap limit for the runs made while it lives.
struct HEAP_LIMIT {
    explicit HEAP_LIMIT(size_t bytes) { SK_HEAP_LIMIT(bytes); }
    ~HEAP_LIMIT() { SK_HEAP_LIMIT(SIZE_MAX); }
    HEAP_LIMIT(const HEAP_LIMIT&) = delete;
    HEAP_LIMIT& operator=(const HEAP_LIMIT&) = delete;
};

// The descriptors open now, over the first DESCRIPTOR_SCAN: a descriptor a
// run opens is the lowest one free at that moment, so one it leaves open
// shows here unless it held over a hundred at once.
inline constexpr int DESCRIPTOR_SCAN = 256;
inline std::vector<bool> OPEN_DESCRIPTORS() {
    std::vector<bool> open(DESCRIPTOR_SCAN);
    for (int fd = 0; fd < DESCRIPTOR_SCAN; ++fd) open[fd] = ::fcntl(fd, F_GETFD) != -1;
    return open;
}
