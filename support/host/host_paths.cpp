// The host services of host_paths.h for POSIX systems, made through the host
// layer's counted system calls as the DOS file services are.
#include "host_paths.h"

#include "host_internal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

using namespace HOST_LAYER;

namespace host_paths {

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

int open_reader(const std::string& path, reader& file) {
    file = {-1, 0, path};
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
    file = {fd, static_cast<uint64_t>(st.st_size), path};
    return 0;
}

int read_at(const reader& file, uint64_t at, size_t count, std::vector<uint8_t>& bytes) {
    bytes.resize(count);
    if (COUNTED_SEEK(file.FD, at, file.PATH) != 0) return errno;
    size_t got = 0;
    while (got < count) {
        ssize_t n = COUNTED_READ(file.FD, bytes.data() + got, count - got, file.PATH);
        if (n < 0) {
            if (errno == EINTR) continue;
            bytes.clear();
            return errno;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return 0;
}

void close_reader(reader& file) {
    // Everything was read: what the close of a file read reports changes nothing.
    if (file.FD >= 0) COUNTED_CLOSE(file.FD, file.PATH);
    file.FD = -1;
}

namespace {

// The rest of FILE, to its end as it stands now (it may have grown since it
// was opened), after BYTES.
int read_rest(reader& file, std::vector<uint8_t>& bytes) {
    uint8_t chunk[65536];
    for (;;) {
        ssize_t n = COUNTED_READ(file.FD, chunk, sizeof chunk, file.PATH);
        if (n < 0) {
            if (errno == EINTR) continue;
            int code = errno;
            close_reader(file);
            bytes.clear();
            return code;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    close_reader(file);
    return 0;
}

}  // namespace

int read_file(const std::string& path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    reader file;
    if (int code = open_reader(path, file)) return code;
    bytes.reserve(static_cast<size_t>(file.SIZE));
    return read_rest(file, bytes);
}

int read_file_within(const std::string& path, uint64_t most, size_t head, std::vector<uint8_t>& bytes, bool& whole) {
    bytes.clear();
    whole = false;
    reader file;
    if (int code = open_reader(path, file)) return code;
    if (file.SIZE <= most) {
        whole = true;
        bytes.reserve(static_cast<size_t>(file.SIZE));
        return read_rest(file, bytes);
    }
    int code = read_at(file, 0, head, bytes);
    close_reader(file);
    return code;
}

int read_in(std::vector<uint8_t>& bytes) {
    bytes.clear();
    uint8_t chunk[65536];
    for (;;) {
        ssize_t n = COUNTED_READ(STDIN_FILENO, chunk, sizeof chunk, "-");
        if (n < 0) {
            if (errno == EINTR) continue;
            bytes.clear();
            return errno;
        }
        if (n == 0) return 0;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

int identify(const std::string& path, file_identity& id) {
    struct stat st;
    if (COUNTED_STAT(DIR_PATH(path), &st) != 0) return errno;
    id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return 0;
}
uint32_t output_columns() { return TERMINAL_COLUMNS(STDOUT_FILENO); }

int check_directory(const std::string& path) {
    struct stat st;
    if (COUNTED_STAT(DIR_PATH(path), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int find_blind(const std::string& dir, const std::string& name, std::string& found) {
    found.clear();
    errno = 0;
    LISTED listed = look_up_listed(dir, name, false);
    switch (listed.KIND) {
    case LISTED_EXACT:
    case LISTED_MATCH: found = listed.NAME; return 0;
    case LISTED_NONE: return 0;
    default: return errno != 0 ? errno : ENOTDIR;
    }
}

namespace {
std::optional<signals_held> ENDING_HELD;
}

ending_signals_held::ending_signals_held() { ENDING_HELD.emplace(); }

ending_signals_held::~ending_signals_held() { ENDING_HELD.reset(); }

bool ending_signals_held::came() const { return ending_signal_waits(); }

int write_out(std::string_view text) { return WRITE_WHOLE(STDOUT_FILENO, text.data(), text.size(), nullptr); }

int write_out(std::span<const uint8_t> bytes) {
    return WRITE_WHOLE(STDOUT_FILENO, bytes.data(), bytes.size(), nullptr);
}

bool err_is_terminal() { return is_terminal(STDERR_FILENO); }

double seconds_now() {
    timespec coarse{}, fine{};
    CLOCKS_NOW(&coarse, &fine);
    return static_cast<double>(fine.tv_sec) + static_cast<double>(fine.tv_nsec) * 1e-9;
}

int write_err(std::string_view text) { return WRITE_WHOLE(STDERR_FILENO, text.data(), text.size(), nullptr); }

std::string reason(int code) {
    if (code == NOT_REGULAR) return "not a regular file";
    if (code == IS_INPUT) return "is the input";
    return std::strerror(code);
}

}  // namespace host_paths
