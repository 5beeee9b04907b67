// Running the other programs that some tests need (PCX tools, the manual
// page formatter) as processes, without a shell, and saying so when one is
// missing: such a test fails when CI is set and is skipped otherwise.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

inline bool IN_CI() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0' && std::strcmp(ci, "false") != 0 && std::strcmp(ci, "0") != 0;
}

// Runs ARGV (ARGV[0] a path) in DIR with standard input from IN and standard
// output to OUT, both names in DIR ("" is /dev/null), and standard error to
// ERR ("" is /dev/null).  ENV holds NAME=VALUE entries added to the
// environment.  Returns the exit status, 128 + the signal when killed.
inline int RUN_TOOL(const std::string& dir, const std::vector<std::string>& argv, const std::string& in = "",
                    const std::string& out = "", const std::string& err = "TOOL.ERR",
                    const std::vector<std::string>& env = {}) {
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        int fin = ::open(in.empty() ? "/dev/null" : in.c_str(), O_RDONLY);
        int fout = ::open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int ferr = ::open(err.empty() ? "/dev/null" : err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fin < 0 || fout < 0 || ferr < 0) ::_exit(126);
        ::dup2(fin, 0);
        ::dup2(fout, 1);
        ::dup2(ferr, 2);
        std::vector<std::string> copies(argv);
        std::vector<char*> args;
        for (auto& a : copies) args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<std::string> settings(env);
        for (auto& e : settings) ::putenv(e.data());
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline bool EXECUTABLE(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// NAME looked up on PATH; "" when it is not there.
inline std::string FIND_PROGRAM(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty()) dir.push_back('.');
        std::string candidate = dir + "/" + name;
        if (EXECUTABLE(candidate)) return candidate;
        start = end + 1;
    }
    return "";
}

#define REQUIRE_TOOL(path, what)                                                                     \
    if ((path).empty()) {                                                                            \
        if (IN_CI()) FAIL() << what << " is missing (tests/interop/install-tools.sh installs it)";   \
        GTEST_SKIP() << what << " is missing: skipped (tests/interop/install-tools.sh installs it)"; \
    }

// The python3 that can import Pillow: Debian's python3-pil belongs to
// Debian's own python3, which need not be the first python3 on PATH.  ""
// when there is none.
inline std::string FIND_PILLOW_PYTHON() {
    for (const std::string& py : {std::string("/usr/bin/python3"), FIND_PROGRAM("python3")})
        if (!py.empty() && EXECUTABLE(py) && RUN_TOOL("/", {py, "-c", "import PIL.Image"}, "", "", "") == 0) return py;
    return "";
}

// ImageMagick's converter, under the names of its own binaries first (a
// "convert" on PATH may be another program's wrapper); "" when missing.
inline std::string FIND_IMAGEMAGICK() {
    for (const char* name : {"convert-im6.q16", "magick", "convert-im7.q16"}) {
        std::string found = FIND_PROGRAM(name);
        if (!found.empty()) return found;
    }
    return EXECUTABLE("/usr/bin/convert") ? "/usr/bin/convert" : "";
}
