/*
 * Gives tests a temporary directory to work in and runs code in a forked child whose output and
 * exit status come back as one value. SCRATCH holds only the directory's path, and its file
 * helpers build on PATH, with the text forms going through the byte forms. RUN_PICVERT hands
 * RUN_IN_CHILD a function that turns the forked child into the program. Problems with files or
 * set-up are recorded as test failures rather than thrown in most helpers, so a test carries on
 * after them.
 */
#include "testkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef PICVERT_BIN
#define PICVERT_BIN "build/picvert"
#endif

namespace fs = std::filesystem;

SCRATCH::SCRATCH() {
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string.
    std::string pattern = (fs::temp_directory_path() / "picvert-test-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
        return;
    }
    DIR = made;
}

SCRATCH::~SCRATCH() {
    std::error_code ec;
    // Read-only entries may have been made by a test; make them removable.
    for (auto it = fs::recursive_directory_iterator(DIR, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(DIR, ec);
}

std::string SCRATCH::PATH(const std::string& name) const { return DIR + "/" + name; }

void SCRATCH::WRITE(const std::string& name, const BYTES& bytes) const {
    std::ofstream out(PATH(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this one check covers opening and
    // writing.
    if (!out) ADD_FAILURE() << "cannot write " << name;
}

void SCRATCH::WRITE_TEXT(const std::string& name, const std::string& text) const {
    WRITE(name, BYTES(text.begin(), text.end()));
}

BYTES SCRATCH::READ(const std::string& name) const {
    std::ifstream in(PATH(name), std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "missing file " << name;
        return {};
    }
    return BYTES(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string SCRATCH::READ_TEXT(const std::string& name) const {
    BYTES b = READ(name);
    return std::string(b.begin(), b.end());
}

bool SCRATCH::EXISTS(const std::string& name) const {
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // existing.
    return fs::exists(fs::symlink_status(PATH(name), ec));
}

std::vector<std::string> SCRATCH::LIST() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(DIR)) names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Makes missing parents too, and a directory that is already there is no error.
void SCRATCH::MKDIR(const std::string& name) const { fs::create_directories(PATH(name)); }

RUN_RESULT RUN_IN_CHILD(const std::function<void()>& child, bool keep_stderr) {
    RUN_RESULT result{-1, "", ""};
    int out[2];
    if (::pipe(out) != 0) {
        ADD_FAILURE() << "pipe failed";
        return result;
    }
    // Standard error goes to a file: two pipes read one after the other
    // could each wait for the other.
    std::string err_name = (fs::temp_directory_path() / "picvert-stderr-XXXXXX").string();
    int err = keep_stderr ? ::mkstemp(err_name.data()) : -1;
    if (keep_stderr && err < 0) ADD_FAILURE() << "mkstemp failed";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        if (err >= 0) ::dup2(err, 2);
        ::close(out[0]);
        ::close(out[1]);
        child();
        ::_exit(99);
    }
    ::close(out[1]);
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(out[0], chunk, sizeof chunk)) > 0) result.STDOUT.append(chunk, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by signal 11 gives 128 + 11 = 139.
    result.STATUS = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (err >= 0) {
        ::close(err);
        // The child's writes moved the file offset it shares with err; opening by name reads from
        // the start.
        std::ifstream in(err_name, std::ios::binary);
        result.STDERR.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ::unlink(err_name.c_str());
    }
    return result;
}

RUN_RESULT RUN_PICVERT(const std::string& dir, const std::vector<std::string>& args, bool keep_stderr) {
    return RUN_IN_CHILD(
        [&] {
            std::FILE* none = std::fopen("/dev/null", "r");
            if (none) ::dup2(fileno(none), 0);
            // Exit status 126 means the directory could not be entered, 127 below that the program
            // could not be started.
            if (::chdir(dir.c_str()) != 0) ::_exit(126);
            std::vector<char*> argv;
            std::string program = PICVERT_BIN;
            argv.push_back(program.data());
            // execv wants writable char pointers. They point into program and copies, so neither
            // may change once argv is filled.
            std::vector<std::string> copies(args);
            for (auto& a : copies) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        },
        keep_stderr);
}

std::string DOS_NAME(const std::string& dir, const std::string& name) {
    std::error_code ec;
    // Links in the path are resolved first; if that fails, dir is used as given. A real path
    // /tmp/a with name x.pic gives LOC::C:\TMP\A\X.PIC.
    fs::path real = fs::canonical(dir, ec);
    std::string spec = "LOC::C:";
    for (char c : (ec ? dir : real.string()) + "/" + name)
        spec += c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return spec;
}

std::string MADE_NAME(const std::string& name) {
    std::string made = name;
    for (char& c : made) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return made;
}

std::string HEX(const BYTES& bytes) {
    std::string text;
    // Two digits and the terminating null need three of these bytes.
    char cell[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(cell, sizeof cell, "%02X", bytes[i]);
        if (i) text += ' ';
        text += cell;
    }
    return text;
}

void SETTLE_DIR(const std::string& dir) {
    struct stat st {};
    // ASSERT_EQ leaves only this function, so the calling test continues after a failure here.
    ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
    auto later = [](const timespec& a, const timespec& b) {
        return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
    };
    const timespec& latest = later(st.st_ctim, st.st_mtim) ? st.st_ctim : st.st_mtim;
    for (int waited = 0; waited < 1000; ++waited) {
        timespec now{};
#ifdef CLOCK_REALTIME_COARSE
        // Linux stamps files from a coarse clock that can lag behind the precise one, so the
        // precise one could pass the stamp too early.
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
#else
        clock_gettime(CLOCK_REALTIME, &now);
#endif
        // Past the stamp, and past any granularity of 10 ms it may have.
        if (later(now, latest) && waited > 10) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
