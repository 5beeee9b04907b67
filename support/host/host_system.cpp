// The host layer's calls to the system, for POSIX systems: the process
// services of host.h (arguments, working directory, standard output, exit,
// the signals that end a run) and the counted system calls the other
// host_*.cpp files make on files, with the loop that writes all of a
// buffer.  Nothing else in the program calls the operating system.
#include "host_internal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <unistd.h>

// Linux's own calls, flags and clocks (renameat2, O_PATH, statfs, the
// coarse clock) where the host has them.  A generic host build takes the
// branches a POSIX host without them compiles, on Linux too.
#if defined(__linux__) && !defined(PICVERT_GENERIC_HOST)
#define HOST_LINUX_EXTRAS 1
#else
#define HOST_LINUX_EXTRAS 0
#endif

#if HOST_LINUX_EXTRAS
#include <sys/vfs.h>
#endif

// ---- process ------------------------------------------------------------------

namespace {
int HOST_ARGC = 0;
char** HOST_ARGV = nullptr;
bool EXIT_TRAPPED = false;
// The working directory's DOS form once asked for, when the process holds
// its working directory (HOST_HOLD_CWD); empty until then.
bool CWD_HELD = false;
std::string HELD_CWD;
}  // namespace

void HOST_HOLD_CWD() { CWD_HELD = true; }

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

int16_t HOST_CWD_DOS(char* buf, size_t cap) {
    std::string asked;
    const std::string* dos = HOST_LAYER::TEST_CWD();
    if (dos == nullptr && CWD_HELD && !HELD_CWD.empty()) dos = &HELD_CWD;
    if (dos == nullptr) {
        std::string path(256, '\0');
        while (::getcwd(path.data(), path.size()) == nullptr) {
            if (errno != ERANGE) return SK_ERR_SYSTEM;
            path.resize(path.size() * 2);
        }
        path.resize(std::strlen(path.c_str()));
        for (char c : path) asked += c == '/' ? '\\' : c;
        if (asked.empty() || asked.back() != '\\') asked += '\\';
        if (CWD_HELD) HELD_CWD = asked;
        dos = &asked;
    }
    if (dos->size() + 1 > cap) return SK_ERR_BADPATH;
    std::memcpy(buf, dos->c_str(), dos->size() + 1);
    return 0;
}

int16_t HOST_STDOUT(const void* bytes, size_t length) {
    return HOST_LAYER::WRITE_WHOLE(STDOUT_FILENO, bytes, length, nullptr) == 0 ? 0 : SK_ERR_WRITEFAULT;
}

void HOST_TRAP_EXIT(bool on) { EXIT_TRAPPED = on; }

void HOST_EXIT(int status) {
    if (EXIT_TRAPPED) throw HOST_EXIT_TRAPPED{status & 0xFF};
    std::_Exit(status & 0xFF);
}

// ---- the signals that end a run -------------------------------------------------

namespace {

constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// The temporaries a signal removes, each by its leaf in its folder held
// open.  Written only while the signals are held (signals_held), read by the
// handler.
struct SIGNAL_SLOT {
    volatile sig_atomic_t LIVE;
    int FOLDER;
    char LEAF[256];
};
SIGNAL_SLOT SIGNAL_SLOT_TABLE[HOST_LAYER::SIGNAL_SLOTS];

sigset_t ending_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : ENDING_SIGNALS) sigaddset(&set, sig);
    return set;
}

// Async-signal-safe: unlinks the prepared paths, then ends the process by
// the same signal with its default action.
extern "C" void end_by_signal(int sig) {
    int saved = errno;
    for (SIGNAL_SLOT& slot : SIGNAL_SLOT_TABLE)
        if (slot.LIVE) ::unlinkat(slot.FOLDER, slot.LEAF, 0);
    ::signal(sig, SIG_DFL);
    ::raise(sig);  // held until the handler returns, then ends the process
    errno = saved;
}

}  // namespace

void HOST_CATCH_SIGNALS() {
    struct sigaction action {};
    action.sa_handler = end_by_signal;
    action.sa_mask = ending_set();
    for (int sig : ENDING_SIGNALS) {
        struct sigaction before {};
        if (::sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &action, nullptr);
    }
}

namespace HOST_LAYER {

signals_held::signals_held() {
    sigset_t set = ending_set();
    ::sigprocmask(SIG_BLOCK, &set, &BEFORE);
}

signals_held::~signals_held() { ::sigprocmask(SIG_SETMASK, &BEFORE, nullptr); }

bool signal_removes(size_t slot, int folder, const std::string& leaf) {
    SIGNAL_SLOT& s = SIGNAL_SLOT_TABLE[slot];
    if (leaf.size() >= sizeof s.LEAF) return false;
    std::memcpy(s.LEAF, leaf.c_str(), leaf.size() + 1);
    s.FOLDER = folder;
    s.LIVE = 1;
    return true;
}

void signal_forgets(size_t slot) { SIGNAL_SLOT_TABLE[slot].LIVE = 0; }

void raise_signal(int signal) { ::raise(signal); }

bool ending_signal_waits() {
    sigset_t waiting;
    if (::sigpending(&waiting) != 0) return false;
    for (int sig : ENDING_SIGNALS) {
        if (sigismember(&waiting, sig) != 1) continue;
        // A signal ignored (under nohup, or in a script's background job)
        // still waits while it is held, but it ends nothing.
        struct sigaction now {};
        if (::sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
        return true;
    }
    return false;
}

}  // namespace HOST_LAYER

// ---- counted system calls on files ----------------------------------------------

namespace HOST_LAYER {

namespace {

// Counts one call in COUNT; the code the fault plan fails it with, or 0.
int PLAN(uint32_t& count, HOST_FAULT_KIND kind, const std::string& path) {
    ++count;
    return FAULT_HERE(kind, path);
}

}  // namespace

int COUNTED_OPEN(const std::string& path, int flags, const std::string* creates_in) {
    int code = PLAN(HOST_CALL_COUNT.OPENS, HOST_FAULT_OPEN, path);
    if (code) return FAULTED(code);
    if (creates_in != nullptr) check_before_change(creates_in, nullptr);
    return ::open(path.c_str(), flags, 0666);
}

ssize_t COUNTED_READ(int fd, void* buffer, size_t count, const std::string& path) {
    int code = PLAN(HOST_CALL_COUNT.READS, HOST_FAULT_READ, path);
    return code ? FAULTED(code) : ::read(fd, buffer, count);
}

ssize_t COUNTED_WRITE(int fd, const void* bytes, size_t count, int fault) {
    ++HOST_CALL_COUNT.WRITES;
    return fault ? FAULTED(fault) : ::write(fd, bytes, count);
}

int COUNTED_SEEK(int fd, uint64_t position, const std::string& path) {
    int code = PLAN(HOST_CALL_COUNT.SEEKS, HOST_FAULT_SEEK, path);
    if (code) return FAULTED(code);
    return ::lseek(fd, static_cast<off_t>(position), SEEK_SET) < 0 ? -1 : 0;
}

int COUNTED_FSTAT(int fd, struct stat* st, HOST_FAULT_KIND kind, const std::string& path) {
    ++HOST_CALL_COUNT.STATS;
    int code = PLAN(HOST_CALL_COUNT.LOOKUPS, kind, path);
    return code ? FAULTED(code) : ::fstat(fd, st);
}

int COUNTED_CLOSE(int fd, const std::string& path) {
    ++HOST_CALL_COUNT.CLOSES;
    int r = ::close(fd);
    // The descriptor is gone whatever close reports.
    if (int code = FAULT_HERE(HOST_FAULT_CLOSE, path)) return FAULTED(code);
    return r;
}

int COUNTED_STAT(const char* path, struct stat* st) {
    ++HOST_CALL_COUNT.STATS;
    int code = PLAN(HOST_CALL_COUNT.LOOKUPS, HOST_FAULT_LOOKUP, path);
    return code ? FAULTED(code) : ::stat(path, st);
}

int COUNTED_LSTAT(const std::string& path, struct stat* st) {
    ++HOST_CALL_COUNT.STATS;
    int code = PLAN(HOST_CALL_COUNT.LOOKUPS, HOST_FAULT_LOOKUP, path);
    return code ? FAULTED(code) : ::lstat(path.c_str(), st);
}

bool CLOCKS_NOW(timespec* coarse, timespec* fine) {
    ::clock_gettime(CLOCK_REALTIME, fine);
#if HOST_LINUX_EXTRAS && defined(CLOCK_REALTIME_COARSE)
    ::clock_gettime(CLOCK_REALTIME_COARSE, coarse);
    return true;
#else
    *coarse = *fine;
    return false;
#endif
}

bool COUNTED_FINE_STAMPS(const char* dir) {
#if HOST_LINUX_EXTRAS
    // Linux 6.13 and later stamps changes on these file systems finer than
    // its clock tick once their stamps were asked for ("multigrain").
    static const bool recent = [] {
        struct utsname name {};
        unsigned major = 0;
        unsigned minor = 0;
        return ::uname(&name) == 0 && std::sscanf(name.release, "%u.%u", &major, &minor) == 2 &&
               (major > 6 || (major == 6 && minor >= 13));
    }();
    if (!recent) return false;
    int code = PLAN(HOST_CALL_COUNT.LOOKUPS, HOST_FAULT_LOOKUP, dir);
    struct statfs fs {};
    if (code != 0 || ::statfs(dir, &fs) != 0) return false;
    constexpr long EXT4 = 0xEF53, XFS = 0x58465342, BTRFS = 0x9123683E, TMPFS = 0x01021994;
    long type = static_cast<long>(fs.f_type);
    return type == EXT4 || type == XFS || type == BTRFS || type == TMPFS;
#else
    (void)dir;
    return false;
#endif
}

int STAT_AFTER_CHANGE(const char* path, struct stat* st) {
    ++HOST_CALL_COUNT.STATS;
    ++HOST_CALL_COUNT.LOOKUPS;
    return ::stat(path, st);
}

bool COUNTED_LIST(const char* dir, std::vector<std::string>& names) {
    ++HOST_CALL_COUNT.DIR_READS;
    ++HOST_CALL_COUNT.DIR_READS_OF[dir];
    int code = PLAN(HOST_CALL_COUNT.LOOKUPS, HOST_FAULT_LOOKUP, dir);
    if (code) {
        FAULTED(code);
        return false;
    }
    DIR* listing = ::opendir(dir);
    if (listing == nullptr) return false;
    names.clear();
    while (dirent* entry = ::readdir(listing)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(listing);
    return true;
}

int COUNTED_UNLINK(const std::string& path, const std::string* dir) {
    int code = PLAN(HOST_CALL_COUNT.DELETES, HOST_FAULT_DELETE, path);
    if (code) return FAULTED(code);
    check_before_change(dir, nullptr);
    return ::unlink(path.c_str());
}

int COUNTED_UNLINK_AT(const FOLDER& folder, const std::string& leaf, HOST_FAULT_KIND kind, const std::string& label) {
    int code = PLAN(HOST_CALL_COUNT.DELETES, kind, label);
    if (code) return FAULTED(code);
    check_before_change(&folder.PATH, nullptr);
    return ::unlinkat(folder.FD, leaf.c_str(), 0);
}

int COUNTED_RMDIR(const std::string& path, const std::string* dir) {
    int code = PLAN(HOST_CALL_COUNT.DELETES, HOST_FAULT_RMDIR, path);
    if (code) return FAULTED(code);
    check_before_change(dir, nullptr);
    return ::rmdir(path.c_str());
}

namespace {

// The host's rename with FLAGS (no replace, exchange): Linux's renameat2,
// or macOS's renameatx_np (RENAME_EXCL, RENAME_SWAP, on the file systems
// that have them).
#if HOST_LINUX_EXTRAS && defined(RENAME_NOREPLACE) && defined(RENAME_EXCHANGE)
#define HOST_RENAMES_FLAGGED 1
constexpr unsigned NO_REPLACE = RENAME_NOREPLACE, EXCHANGE = RENAME_EXCHANGE;
constexpr auto rename_flagged = ::renameat2;
#elif defined(__APPLE__) && defined(RENAME_EXCL) && defined(RENAME_SWAP)
#define HOST_RENAMES_FLAGGED 1
constexpr unsigned NO_REPLACE = RENAME_EXCL, EXCHANGE = RENAME_SWAP;
constexpr auto rename_flagged = ::renameatx_np;
#else
#define HOST_RENAMES_FLAGGED 0
constexpr unsigned NO_REPLACE = 1, EXCHANGE = 2;
#endif

// The flagged rename told by LABEL, the directories it changes checked
// against their listings just before it; ENOSYS where the host has none.
#if HOST_RENAMES_FLAGGED
int RENAME_FLAGGED(int from_at, const std::string& from, int to_at, const std::string& to, unsigned flags,
                   const std::string& label, const std::string* from_dir = nullptr,
                   const std::string* to_dir = nullptr) {
    int code = PLAN(HOST_CALL_COUNT.RENAMES, HOST_FAULT_RENAME, label);
    if (code) return FAULTED(code);
    check_before_change(from_dir, to_dir);
    return rename_flagged(from_at, from.c_str(), to_at, to.c_str(), flags);
}
#else
int RENAME_FLAGGED(int, const std::string&, int, const std::string&, unsigned, const std::string&,
                   const std::string* = nullptr, const std::string* = nullptr) {
    errno = ENOSYS;
    return -1;
}
#endif

// Where the host has no rename that never replaces: a link under the new
// name and the old one removed, told by LABEL.
int LINK_THEN_UNLINK(int from_at, const std::string& from, int to_at, const std::string& to, const std::string& label,
                     const std::string* from_dir, const std::string* to_dir) {
    int code = PLAN(HOST_CALL_COUNT.RENAMES, HOST_FAULT_RENAME, label);
    if (code) return FAULTED(code);
    check_before_change(to_dir, nullptr);
    if (::linkat(from_at, from.c_str(), to_at, to.c_str(), 0) != 0) return -1;
    code = PLAN(HOST_CALL_COUNT.DELETES, HOST_FAULT_DELETE, from);
    check_before_change(from_dir, nullptr);
    if (code == 0 && ::unlinkat(from_at, from.c_str(), 0) == 0) return 0;
    if (code != 0) errno = code;
    int saved = errno;
    ::unlinkat(to_at, to.c_str(), 0);
    errno = saved;
    return -1;
}

}  // namespace

int move_without_replacing(const std::string& from, const std::string& to, const std::string* from_dir,
                           const std::string* to_dir) {
    if (RENAME_FLAGGED(AT_FDCWD, from, AT_FDCWD, to, NO_REPLACE, from, from_dir, to_dir) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
    return LINK_THEN_UNLINK(AT_FDCWD, from, AT_FDCWD, to, from, from_dir, to_dir);
}

int move_without_replacing_at(const FOLDER& folder, const std::string& from, const std::string& to,
                              const std::string& label) {
    if (RENAME_FLAGGED(folder.FD, from, folder.FD, to, NO_REPLACE, label, &folder.PATH, &folder.PATH) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
    return LINK_THEN_UNLINK(folder.FD, from, folder.FD, to, label, &folder.PATH, &folder.PATH);
}

int COUNTED_OPEN_FOLDER(const std::string& dir, const std::string& label, FOLDER* folder) {
    int code = PLAN(HOST_CALL_COUNT.OPENS, HOST_FAULT_OPEN, label);
    if (code) return FAULTED(code);
#if HOST_LINUX_EXTRAS && defined(O_PATH)
    // Searching the folder is all its changes need, not reading it.
    constexpr int HOW = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
    constexpr int HOW = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
    int fd = ::open(DIR_PATH(dir), HOW);
    if (fd < 0) return -1;
    *folder = FOLDER{fd, dir};
    return 0;
}

void CLOSE_FOLDER(FOLDER& folder) {
    if (folder.FD >= 0) ::close(folder.FD);
    folder.FD = -1;
}

int COUNTED_CREATE_AT(const FOLDER& folder, const std::string& leaf, mode_t mode, const std::string& label) {
    int code = PLAN(HOST_CALL_COUNT.OPENS, HOST_FAULT_OPEN, label);
    if (code) return FAULTED(code);
    check_before_change(&folder.PATH, nullptr);
    // The bits are the file's from its creation on: the umask is set aside
    // for this one call.
    mode_t mask = ::umask(0);
    int fd = ::openat(folder.FD, leaf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    int saved = errno;
    ::umask(mask);
    errno = saved;
    return fd;
}

int COUNTED_RENAME_AT(const FOLDER& folder, const std::string& from, const std::string& to, const std::string& label) {
    int code = PLAN(HOST_CALL_COUNT.RENAMES, HOST_FAULT_RENAME, label);
    if (code) return FAULTED(code);
    check_before_change(&folder.PATH, nullptr);
    return ::renameat(folder.FD, from.c_str(), folder.FD, to.c_str());
}

int COUNTED_EXCHANGE_AT(const FOLDER& folder, const std::string& from, const std::string& to,
                        const std::string& label) {
    return RENAME_FLAGGED(folder.FD, from, folder.FD, to, EXCHANGE, label, &folder.PATH);
}

int COUNTED_EXCHANGE_BY_LINK_AT(const FOLDER& folder, const std::string& from, const std::string& to,
                                const std::string& spare, const std::string& label) {
    int code = PLAN(HOST_CALL_COUNT.RENAMES, HOST_FAULT_RENAME, label);
    if (code) return FAULTED(code);
    check_before_change(&folder.PATH, nullptr);
    if (::linkat(folder.FD, to.c_str(), folder.FD, spare.c_str(), 0) != 0) {
        // A file system without links, or a TO that cannot be linked (a directory).
        if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EMLINK) errno = ENOSYS;
        return -1;
    }
    if (::renameat(folder.FD, from.c_str(), folder.FD, to.c_str()) != 0) {
        int saved = errno;
        ::unlinkat(folder.FD, spare.c_str(), 0);
        errno = saved;
        return -1;
    }
    if (::renameat(folder.FD, spare.c_str(), folder.FD, from.c_str()) == 0) return 0;
    // TO's own file back under its name, in one step; FROM's file is gone.
    int saved = errno;
    ::renameat(folder.FD, spare.c_str(), folder.FD, to.c_str());
    errno = saved;
    return -1;
}

int COUNTED_LSTAT_AT(const FOLDER& folder, const std::string& leaf, struct stat* st) {
    ++HOST_CALL_COUNT.STATS;
    int code = PLAN(HOST_CALL_COUNT.LOOKUPS, HOST_FAULT_LOOKUP, join(folder.PATH, leaf));
    return code ? FAULTED(code) : ::fstatat(folder.FD, leaf.c_str(), st, AT_SYMLINK_NOFOLLOW);
}

int COUNTED_READLINK(const std::string& path, std::string& target) {
    int code = PLAN(HOST_CALL_COUNT.LOOKUPS, HOST_FAULT_LOOKUP, path);
    if (code) return FAULTED(code);
    std::string buf(256, '\0');
    for (;;) {
        ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0) return -1;
        if (static_cast<size_t>(n) < buf.size()) {
            target.assign(buf.data(), static_cast<size_t>(n));
            return 0;
        }
        buf.resize(buf.size() * 2);
    }
}

int COUNTED_WRITABLE(const std::string& path) {
    int code = PLAN(HOST_CALL_COUNT.LOOKUPS, HOST_FAULT_LOOKUP, path);
    return code ? FAULTED(code) : ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS);
}

int COUNTED_LOCK(int fd, const std::string& path) {
    int code = PLAN(HOST_CALL_COUNT.LOCKS, HOST_FAULT_LOCK, path);
    return code ? FAULTED(code) : ::flock(fd, LOCK_EX);
}

void CLOSE_QUIETLY(int fd) { ::close(fd); }

int duplicate(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

int descriptor_access(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    return flags < 0 ? -1 : flags & O_ACCMODE;
}

int move_descriptor(int from, int to) {
    int r = ::dup2(from, to) < 0 ? -1 : 0;
    int saved = errno;
    ::close(from);
    errno = saved;
    return r;
}

void clear_nonblock(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// Asked once: a run never changes whose rights it has.
uid_t effective_user() {
    static const uid_t user = ::geteuid();
    return user;
}

mode_t new_file_mode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

uint64_t name_seed() {
    static uint64_t calls = 0;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<uint64_t>(::getpid()) << 40) ^ (static_cast<uint64_t>(now.tv_sec) << 20) ^
           static_cast<uint64_t>(now.tv_nsec) ^ (++calls * 0x9E3779B97F4A7C15u);
}

int WRITE_WHOLE(int fd, const void* bytes, size_t count, const std::string* file) {
    const char* at = static_cast<const char*>(bytes);
    int fault = file != nullptr ? FAULT_HERE(HOST_FAULT_WRITE, *file) : 0;
    while (count > 0) {
        ssize_t n = file != nullptr ? COUNTED_WRITE(fd, at, count, fault) : ::write(fd, at, count);
        fault = 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        at += n;
        count -= static_cast<size_t>(n);
    }
    return 0;
}

uint32_t TERMINAL_COLUMNS(int fd) {
    if (::isatty(fd) != 1) return 0;
    struct winsize size{};
    // A terminal that does not tell its width is taken as the usual 80.
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
    return size.ws_col;
}

}  // namespace HOST_LAYER
