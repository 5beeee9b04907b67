// The host services of sk_paths.h for POSIX systems.
#include "sk_paths.h"

#include "sk.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sk_paths {

namespace {

// Each byte goes through uint8_t first, so a byte above 0x7F reaches SK_TOFOLD as 128 to 255 and
// not as a negative char.
std::string fold(const std::string& text) {
    std::string folded(text);
    for (char& c : folded) c = static_cast<char>(SK_TOFOLD(static_cast<uint8_t>(c)));
    return folded;
}

// An empty dir stands for the working directory and yields the bare leaf; a trailing slash is not
// doubled, so "/" and "a" give "/a".
std::string join(const std::string& dir, const std::string& leaf) {
    if (dir.empty()) return leaf;
    if (dir.back() == '/') return dir + leaf;
    return dir + "/" + leaf;
}

// Returns 0 or an errno value. A short write moves on to the remaining bytes; after a failure, the
// bytes already written stay in the file.
int write_all(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace

int read_file(const std::string& path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    // Without waiting: a pipe named here is refused below, never read.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st;
    // The check is made on the open descriptor, so the file judged is the very one read below,
    // even if the name is moved meanwhile.
    if (::fstat(fd, &st) != 0) {
        int code = errno;
        ::close(fd);
        return code;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return S_ISDIR(st.st_mode) ? EISDIR : NOT_REGULAR;
    }
    // The size only saves reallocations; the loop reads until read returns 0, so a file that grows
    // or shrinks meanwhile still works.
    bytes.reserve(static_cast<size_t>(st.st_size));
    uint8_t chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first because close may change errno.
            int code = errno;
            ::close(fd);
            bytes.clear();
            return code;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return 0;
}

int check_directory(const std::string& path) {
    struct stat st;
    if (::stat(path.empty() ? "." : path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// An exact name wins wherever it is listed; otherwise the lowest folded match in byte order does,
// whatever the listing order. With "Logo.pic" and "LOGO.PIC" present, "logo.pic" finds "LOGO.PIC",
// since 'O' sorts before 'o'. No match is a 0 result with found empty.
int find_blind(const std::string& dir, const std::string& name, std::string& found) {
    found.clear();
    DIR* listing = ::opendir(dir.empty() ? "." : dir.c_str());
    if (listing == nullptr) return errno;
    std::string wanted = fold(name);
    bool exact = false;
    int code = 0;
    for (;;) {
        // readdir returns null both at the end and on an error; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        dirent* entry = ::readdir(listing);
        if (entry == nullptr) {
            code = errno;
            break;
        }
        std::string entry_name = entry->d_name;
        if (entry_name == "." || entry_name == "..") continue;
        if (entry_name == name) {
            found = entry_name;
            exact = true;
        } else if (!exact && fold(entry_name) == wanted && (found.empty() || entry_name < found)) {
            found = entry_name;
        }
    }
    ::closedir(listing);
    // A listing cut short may have missed a better match, so its candidate is dropped.
    if (code != 0) found.clear();
    return code;
}

// On success the finished file stays on disk and temp_path names it; on failure temp_path is
// untouched.
int create_new(const std::string& dir, const std::vector<uint8_t>& bytes, std::string& temp_path) {
    // Names of this process, tried until one is free.
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        char leaf[64];
        std::snprintf(leaf, sizeof leaf, ".picvert-%ld-%u.tmp", static_cast<long>(::getpid()), serial++);
        std::string path = join(dir, leaf);
        // O_EXCL makes the test for a free name and the creation one step, so an existing file is
        // never overwritten.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return errno;
        }
        int code = write_all(fd, reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // A close can report a late write error, but an earlier write failure keeps precedence.
        if (::close(fd) != 0 && code == 0) code = errno;
        if (code != 0) {
            ::unlink(path.c_str());
            return code;
        }
        temp_path = path;
        return 0;
    }
    return EEXIST;
}

int rename_no_replace(const std::string& from, const std::string& to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // A file system without the no-replace rename: the link below.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
    // link fails with EEXIST when the new name is taken, which keeps this path from replacing a
    // file.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    // If the old name cannot be removed, the new one is withdrawn, so the file does not keep both.
    if (::unlink(from.c_str()) != 0) {
        int code = errno;
        ::unlink(to.c_str());
        return code;
    }
    return 0;
}

int remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int write_out(std::string_view text) { return write_all(1, text.data(), text.size()); }

int write_err(std::string_view text) { return write_all(2, text.data(), text.size()); }

std::string reason(int code) {
    if (code == NOT_REGULAR) return "not a regular file";
    return std::strerror(code);
}

}  // namespace sk_paths
