// The host services of host_paths.h for POSIX systems, made through the host
// layer's counted system calls as the DOS file services are.
#include "host_paths.h"

#include "host_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

using namespace HOST_LAYER;

namespace host_paths {

namespace {

// TEXT folded as the DOS names are (no host name holds a NUL).
std::string folded(std::string text) {
    SK_SCONF(text.data());
    return text;
}

}  // namespace

std::string join(const std::string& dir, const std::string& leaf) {
    if (dir.empty()) return leaf;
    return dir.back() == '/' ? dir + leaf : dir + "/" + leaf;
}

std::string dir_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string leaf_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int read_file(const std::string& path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    // Without waiting: a pipe named here is refused below, never read.
    int fd = COUNTED_OPEN(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st;
    if (COUNTED_FSTAT(fd, &st, HOST_FAULT_LOOKUP, path) != 0) {
        int code = errno;
        COUNTED_CLOSE(fd, path);
        return code;
    }
    if (!S_ISREG(st.st_mode)) {
        COUNTED_CLOSE(fd, path);
        return S_ISDIR(st.st_mode) ? EISDIR : NOT_REGULAR;
    }
    bytes.reserve(static_cast<size_t>(st.st_size));
    uint8_t chunk[65536];
    for (;;) {
        ssize_t n = COUNTED_READ(fd, chunk, sizeof chunk, path);
        if (n < 0) {
            if (errno == EINTR) continue;
            int code = errno;
            COUNTED_CLOSE(fd, path);
            bytes.clear();
            return code;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    // Everything was read: what the close of a file read reports changes nothing.
    COUNTED_CLOSE(fd, path);
    return 0;
}

int check_directory(const std::string& path) {
    struct stat st;
    if (COUNTED_STAT(DIR_PATH(path), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int find_blind(const std::string& dir, const std::string& name, std::string& found) {
    found.clear();
    std::vector<std::string> names;
    if (!COUNTED_LIST(DIR_PATH(dir), names)) return errno;
    std::string wanted = folded(name);
    bool exact = false;
    for (const std::string& entry : names) {
        if (entry == name) {
            found = entry;
            exact = true;
        } else if (!exact && folded(entry) == wanted && (found.empty() || entry < found)) {
            found = entry;
        }
    }
    return 0;
}

int create_new(const std::string& dir, const std::vector<uint8_t>& bytes, std::string& temp_path) {
    // Names of this process, tried until one is free.
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        char leaf[64];
        std::snprintf(leaf, sizeof leaf, ".picvert-%ld-%u.tmp", static_cast<long>(::getpid()), serial++);
        std::string path = join(dir, leaf);
        int fd = COUNTED_OPEN(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return errno;
        }
        int code = WRITE_WHOLE(fd, bytes.data(), bytes.size(), &path);
        if (COUNTED_CLOSE(fd, path) != 0 && code == 0) code = errno;
        if (code != 0) {
            COUNTED_UNLINK(path);
            return code;
        }
        temp_path = path;
        return 0;
    }
    return EEXIST;
}

int rename_no_replace(const std::string& from, const std::string& to) {
    return move_without_replacing(from, to) == 0 ? 0 : errno;
}

int remove_file(const std::string& path) { return COUNTED_UNLINK(path) == 0 ? 0 : errno; }

namespace {
std::optional<signals_held> ENDING_HELD;
}

ending_signals_held::ending_signals_held() { ENDING_HELD.emplace(); }

ending_signals_held::~ending_signals_held() { ENDING_HELD.reset(); }

bool ending_signals_held::came() const { return ending_signal_waits(); }

int write_out(std::string_view text) { return WRITE_WHOLE(STDOUT_FILENO, text.data(), text.size(), nullptr); }

int write_err(std::string_view text) { return WRITE_WHOLE(STDERR_FILENO, text.data(), text.size(), nullptr); }

std::string reason(int code) {
    if (code == NOT_REGULAR) return "not a regular file";
    return std::strerror(code);
}

}  // namespace host_paths
