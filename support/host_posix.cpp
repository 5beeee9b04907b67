// The host layer for POSIX systems: the only file that calls the operating
// system.  See host.h for what each call answers.
#include "host.h"

#include "sk.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

// ---- process --------------------------------------------------------------

namespace {
int HOST_ARGC = 0;
char** HOST_ARGV = nullptr;
bool EXIT_TRAPPED = false;
bool TEST_CWD_SET = false;
std::string TEST_CWD;
}  // namespace

void HOST_SET_ARGS(int argc, char** argv) {
    HOST_ARGC = argc;
    HOST_ARGV = argv;
    // A message written to a closed pipe is lost; the run goes on to its end.
    std::signal(SIGPIPE, SIG_IGN);
}

size_t HOST_COMMAND_TAIL(char* buf, size_t cap) {
    size_t length = 0;
    auto put = [&](char c) {
        if (length + 1 < cap) buf[length] = c;
        ++length;
    };
    for (int i = 1; i < HOST_ARGC; ++i) {
        put(' ');
        for (const char* p = HOST_ARGV[i]; *p; ++p) put(*p == '/' ? '\\' : *p);
    }
    if (cap > 0) buf[length < cap ? length : cap - 1] = '\0';
    return length;
}

void HOST_SET_TEST_CWD(const char* dos_dir) {
    TEST_CWD_SET = dos_dir != nullptr;
    TEST_CWD = dos_dir ? dos_dir : "";
}

int16_t HOST_CWD_DOS(char* buf, size_t cap) {
    std::string dos;
    if (TEST_CWD_SET) {
        dos = TEST_CWD;
    } else {
        std::string path(256, '\0');
        while (::getcwd(path.data(), path.size()) == nullptr) {
            if (errno != ERANGE) {
                HOST_ERRNO = errno;
                return SK_ERR_SYSTEM;
            }
            path.resize(path.size() * 2);
        }
        path.resize(std::strlen(path.c_str()));
        for (char c : path) dos += c == '/' ? '\\' : c;
        if (dos.empty() || dos.back() != '\\') dos += '\\';
    }
    if (dos.size() + 1 > cap) return SK_ERR_BADPATH;
    std::memcpy(buf, dos.c_str(), dos.size() + 1);
    return 0;
}

int16_t HOST_STDOUT(const void* bytes, size_t length) {
    const char* p = static_cast<const char*>(bytes);
    while (length > 0) {
        ssize_t n = ::write(STDOUT_FILENO, p, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            HOST_ERRNO = errno;
            return SK_ERR_WRITEFAULT;
        }
        p += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

void HOST_TRAP_EXIT(bool on) { EXIT_TRAPPED = on; }

void HOST_EXIT(int status) {
    if (EXIT_TRAPPED) throw HOST_EXIT_TRAPPED{status & 0xFF};
    std::_Exit(status & 0xFF);
}

// ---- files ----------------------------------------------------------------

int32_t HOST_ERRNO = 0;
