// What the fuzz targets that run the program share: one scratch directory
// per process (made once, the process's working directory from then on), the
// program run in-process on a command line, and the checks every run must
// pass whatever its input: no heap block and no host file outlives the run,
// and the files the run was not asked to change are as they were (an
// earlier file of an output's name among them, whenever the run fails).
//
// Standard output is sent to /dev/null once, so that the fuzzer's own report
// on standard error stays readable.
#pragma once

#include "tests/formats.h"
#include "tests/inprocess.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Ends the process with a report on standard error; libFuzzer saves the input.
[[noreturn]] inline void FUZZ_FAIL(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "\n==fuzz== check failed: %s %s\n", what, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

namespace FUZZ_DETAIL {
inline char DIR[4096];

inline void REMOVE_DIR() {
    std::error_code ec;
    std::filesystem::current_path("/", ec);
    std::filesystem::remove_all(DIR, ec);
}

// What a descriptor names (where the host shows it).
inline std::string FD_NAME(int fd) {
    char link[256];
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
    if (n < 0) return "?";
    return std::string(link, static_cast<size_t>(n));
}
}  // namespace FUZZ_DETAIL

// Makes the scratch directory and enters it, the first time only.  It is
// made in the directory FUZZ_SCRATCH names (fuzz/run.sh sets it, so that a
// crashed target leaves nothing behind), else in /tmp.  Since the target
// changes its working directory, libFuzzer must be given absolute paths.
inline const char* FUZZ_SETUP() {
    using namespace FUZZ_DETAIL;
    if (DIR[0] != '\0') return DIR;
    const char* parent = std::getenv("FUZZ_SCRATCH");
    std::string pattern = std::string(parent && *parent ? parent : "/tmp") + "/fzXXXXXX";
    if (pattern.size() >= sizeof DIR) FUZZ_FAIL("scratch directory name too long", pattern);
    std::strcpy(DIR, pattern.c_str());
    if (::mkdtemp(DIR) == nullptr) FUZZ_FAIL("mkdtemp", DIR);
    if (::chdir(DIR) != 0) FUZZ_FAIL("chdir", DIR);
    int null = ::open("/dev/null", O_WRONLY);
    if (null < 0 || ::dup2(null, 1) < 0) FUZZ_FAIL("cannot send standard output to /dev/null");
    ::close(null);
    std::atexit(REMOVE_DIR);
    return DIR;
}

inline void FUZZ_WRITE(const std::string& name, const uint8_t* data, size_t size) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) FUZZ_FAIL("cannot write", name);
}

inline void FUZZ_WRITE(const std::string& name, const BYTES& bytes) { FUZZ_WRITE(name, bytes.data(), bytes.size()); }

inline bool FUZZ_EXISTS(const std::string& name) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(name, ec));
}

// The file's bytes; MISSING is set when there is no such regular file.
inline BYTES FUZZ_READ(const std::string& name, bool* missing = nullptr) {
    std::ifstream in(name, std::ios::binary);
    if (missing) *missing = !in;
    return BYTES(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names of the scratch directory's entries, in directory order.
inline std::vector<std::string> FUZZ_LIST() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    return names;
}

inline bool FUZZ_IN(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// Entries of the scratch directory must be exactly NAMES.
inline void FUZZ_EXPECT_ENTRIES(const std::vector<std::string>& names, const std::string& run) {
    std::vector<std::string> list = FUZZ_LIST();
    bool ok = list.size() == names.size();
    for (const std::string& n : list) ok = ok && std::find(names.begin(), names.end(), n) != names.end();
    if (!ok) {
        std::string found;
        for (const std::string& n : list) found += " " + n;
        FUZZ_FAIL("unexpected files after", run + ":" + found);
    }
}

// Removes every entry of the scratch directory but KEEP.
inline void FUZZ_CLEAN(std::initializer_list<const char*> keep = {}) {
    for (const std::string& name : FUZZ_LIST()) {
        if (FUZZ_IN(name, keep)) continue;
        std::error_code ec;
        std::filesystem::remove_all(name, ec);
        if (ec) FUZZ_FAIL("cannot remove", name);
    }
}

// Runs picvert with ARGS (the words after the program name) inside this
// process and returns its exit status.
inline int FUZZ_PICVERT(const std::vector<std::string>& args) {
    SK_HEAP_LIMIT(SIZE_MAX);
    std::vector<bool> before = OPEN_DESCRIPTORS();
    int status = RUN_INPROCESS("", args, false).STATUS;

    // The run gave back all it held, and closed nothing it did not open.
    if (SK_HEAP_IN_USE() != 0) FUZZ_FAIL("heap blocks left after the run");
    std::vector<bool> after = OPEN_DESCRIPTORS();
    for (int fd = 0; fd < DESCRIPTOR_SCAN; ++fd) {
        if (after[fd] && !before[fd]) FUZZ_FAIL("a host file left open by the run:", FUZZ_DETAIL::FD_NAME(fd));
        if (before[fd] && !after[fd]) FUZZ_FAIL("the run closed a descriptor it did not open:", std::to_string(fd));
    }
    return status;
}

// The command line of a run, for the reports of the checks.
inline std::string FUZZ_SHOW(const std::vector<std::string>& args, int status) {
    std::string text = "picvert";
    for (const std::string& a : args) text += " " + a;
    return text + " (status " + std::to_string(status) + ")";
}

// An earlier file of an output's name, as a run finds it: bytes no run
// writes and permission bits no new file gets.  A failed run must leave it
// as it is; a run that succeeds replaces its bytes and keeps its bits.
inline const BYTES FUZZ_EARLIER = {'e', 'a', 'r', 'l', 'i', 'e', 'r', '\r', '\n'};
constexpr mode_t FUZZ_EARLIER_MODE = 0604;

inline void FUZZ_WRITE_EARLIER(const std::string& name) {
    FUZZ_WRITE(name, FUZZ_EARLIER);
    if (::chmod(name.c_str(), FUZZ_EARLIER_MODE) != 0) FUZZ_FAIL("chmod", name);
}

inline mode_t FUZZ_MODE(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// NAME still holds the earlier file, byte for byte, with its bits.
inline void FUZZ_EXPECT_EARLIER(const std::string& name, const std::string& run) {
    bool missing = false;
    if (FUZZ_READ(name, &missing) != FUZZ_EARLIER || missing || FUZZ_MODE(name) != FUZZ_EARLIER_MODE)
        FUZZ_FAIL("an earlier file was not kept whole by", run + ": " + name);
}

// NAME was replaced by a run that succeeded: its own bits stay.
inline void FUZZ_EXPECT_REPLACED(const std::string& name, const std::string& run) {
    if (FUZZ_READ(name) == FUZZ_EARLIER || FUZZ_MODE(name) != FUZZ_EARLIER_MODE)
        FUZZ_FAIL("an earlier file was not replaced keeping its bits by", run + ": " + name);
}

// Runs ARGS once more and requires the same status and the same OUTPUT file.
// The first run came after whatever input went before it, the second after
// a run that succeeded: a difference is state that one run left to the next.
inline void FUZZ_SAME_AGAIN(const std::vector<std::string>& args, const char* output, const BYTES& first,
                            const std::string& run) {
    int status = FUZZ_PICVERT(args);
    if (status != 0 || FUZZ_READ(output) != first) FUZZ_FAIL("the same run gave another result the second time:", run);
}
