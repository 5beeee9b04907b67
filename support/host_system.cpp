// The host layer's calls to the system, for POSIX systems: the process
// services of host.h (arguments, working directory, standard output, exit)
// and the counted system calls the other host_*.cpp files make on files,
// with the loop that writes all of a buffer.
// Nothing else in the program calls the operating system.
#include "host_internal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

// ---- process ------------------------------------------------------------------

namespace {
// HOST_SET_ARGS borrows the argument array without copying it, so the array must outlive any call
// of HOST_COMMAND_TAIL. While the count is still 0 the tail is empty.
int HOST_ARGC = 0;
char** HOST_ARGV = nullptr;
// Decides how HOST_EXIT leaves: by an exception its caller catches, or by ending the process.
bool EXIT_TRAPPED = false;
// The working directory's DOS form once asked for, when the process holds
// its working directory (HOST_HOLD_CWD); empty until then.
bool CWD_HELD = false;
// Emptiness also means "not asked for yet". That works because a stored form ends in a backslash
// and so can't be empty.
std::string HELD_CWD;
}  // namespace

// Reads nothing itself: the first HOST_CWD_DOS after this that finds no test directory fills
// HELD_CWD, and later changes of directory no longer show.
void HOST_HOLD_CWD() { CWD_HELD = true; }

void HOST_SET_ARGS(int argc, char** argv) {
    HOST_ARGC = argc;
    HOST_ARGV = argv;
    // A message written to a closed pipe is lost; the run goes on to its end.
    std::signal(SIGPIPE, SIG_IGN);
}

// Returns the full length even when BUF is too small, so a result of CAP or more tells the caller
// the text was cut. Arguments "a/b" and "c" make " a\b c", length 6; with a CAP of 4 the buffer
// gets " a\" and the NUL, and 6 is still returned.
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
    // With a CAP of 0 there is no room even for the NUL, and CAP - 1 would wrap round.
    if (cap > 0) buf[length < cap ? length : cap - 1] = '\0';
    return length;
}

int16_t HOST_CWD_DOS(char* buf, size_t cap) {
    std::string dos;
    if (const std::string* test = HOST_LAYER::TEST_CWD()) {
        dos = *test;
    } else if (CWD_HELD && !HELD_CWD.empty()) {
        dos = HELD_CWD;
    } else {
        std::string path(256, '\0');
        while (::getcwd(path.data(), path.size()) == nullptr) {
            if (errno != ERANGE) return SK_ERR_SYSTEM;
            path.resize(path.size() * 2);
        }
        path.resize(std::strlen(path.c_str()));
        for (char c : path) dos += c == '/' ? '\\' : c;
        if (dos.empty() || dos.back() != '\\') dos += '\\';
        if (CWD_HELD) HELD_CWD = dos;
    }
    if (dos.size() + 1 > cap) return SK_ERR_BADPATH;
    std::memcpy(buf, dos.c_str(), dos.size() + 1);
    return 0;
}

// The null file name keeps these writes out of the write count and away from the fault plan.
int16_t HOST_STDOUT(const void* bytes, size_t length) {
    return HOST_LAYER::WRITE_WHOLE(STDOUT_FILENO, bytes, length, nullptr) == 0 ? 0 : SK_ERR_WRITEFAULT;
}

void HOST_TRAP_EXIT(bool on) { EXIT_TRAPPED = on; }

// Only the low 8 bits survive on both ways out, so -1 becomes 255 and 256 becomes 0. _Exit runs no
// destructors and no atexit actions, so whatever must be cleaned up has to be done before this
// call.
void HOST_EXIT(int status) {
    if (EXIT_TRAPPED) throw HOST_EXIT_TRAPPED{status & 0xFF};
    std::_Exit(status & 0xFF);
}

// ---- counted system calls on files ----------------------------------------------

namespace HOST_LAYER {

namespace {

// Counts one call in COUNT; the code the fault plan fails it with, or 0.
int PLAN(uint32_t& count, HOST_FAULT_KIND kind, const std::string& path) {
    // Counted before the plan is asked, so a call the plan fails still shows in the counts.
    ++count;
    return FAULT_HERE(kind, path);
}

}  // namespace

// CREATES_IN is null when the open changes no directory. The check comes last before the open,
// leaving as little time as possible for the directory to change in between. The umask cuts the
// 0666 of a file created here.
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

// FAULT was already decided by WRITE_WHOLE, which asks the plan once for a whole buffer, while
// WRITES counts each single write.
ssize_t COUNTED_WRITE(int fd, const void* bytes, size_t count, int fault) {
    ++HOST_CALL_COUNT.WRITES;
    return fault ? FAULTED(fault) : ::write(fd, bytes, count);
}

// The new offset is reduced to 0 or -1, since an int couldn't hold a large one.
int COUNTED_SEEK(int fd, uint64_t position, const std::string& path) {
    int code = PLAN(HOST_CALL_COUNT.SEEKS, HOST_FAULT_SEEK, path);
    if (code) return FAULTED(code);
    return ::lseek(fd, static_cast<off_t>(position), SEEK_SET) < 0 ? -1 : 0;
}

// Counts both as a stat and as a lookup; the caller picks the fault kind.
int COUNTED_FSTAT(int fd, struct stat* st, HOST_FAULT_KIND kind, const std::string& path) {
    ++HOST_CALL_COUNT.STATS;
    int code = PLAN(HOST_CALL_COUNT.LOOKUPS, kind, path);
    return code ? FAULTED(code) : ::fstat(fd, st);
}

// The real close comes before the plan is asked, so a planned failure leaks no descriptor. After
// -1 the caller must not close FD again.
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

// False tells the caller that no separate coarse clock exists and that COARSE is just a copy of
// FINE.
bool CLOCKS_NOW(timespec* coarse, timespec* fine) {
    ::clock_gettime(CLOCK_REALTIME, fine);
#ifdef CLOCK_REALTIME_COARSE
    ::clock_gettime(CLOCK_REALTIME_COARSE, coarse);
    return true;
#else
    *coarse = *fine;
    return false;
#endif
}

bool COUNTED_FINE_STAMPS(const char* dir) {
#ifdef __linux__
    // Linux 6.13 and later stamps changes on these file systems finer than
    // its clock tick once their stamps were asked for ("multigrain").
    static const bool recent = [] {
        struct utsname name {};
        unsigned major = 0;
        unsigned minor = 0;
        // A release "6.13.2-x" reads as 6 and 13 and passes, as does any 7.x; "6.12" doesn't, nor
        // does a text without two numbers.
        return ::uname(&name) == 0 && std::sscanf(name.release, "%u.%u", &major, &minor) == 2 &&
               (major > 6 || (major == 6 && minor >= 13));
    }();
    // An older kernel is answered before anything is counted or the plan is asked.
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

// Counted but never put to the plan: the change is already made, so no planned failure or hook can
// strike here.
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
        // Called only to set errno as a failed system call would.
        FAULTED(code);
        return false;
    }
    DIR* listing = ::opendir(dir);
    if (listing == nullptr) return false;
    // Cleared only once the directory is open, so a failed call leaves the caller's names alone.
    // The names then come in the system's order, unsorted.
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

int COUNTED_RMDIR(const std::string& path, const std::string* dir) {
    int code = PLAN(HOST_CALL_COUNT.DELETES, HOST_FAULT_RMDIR, path);
    if (code) return FAULTED(code);
    check_before_change(dir, nullptr);
    return ::rmdir(path.c_str());
}

int COUNTED_RENAME_NOREPLACE(const std::string& from, const std::string& to, const std::string* from_dir,
                             const std::string* to_dir) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    int code = PLAN(HOST_CALL_COUNT.RENAMES, HOST_FAULT_RENAME, from);
    if (code) return FAULTED(code);
    check_before_change(from_dir, to_dir);
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
#else
    (void)from;
    (void)to;
    (void)from_dir;
    (void)to_dir;
    errno = ENOSYS;
    return -1;
#endif
}

// Counted and failed as a rename, whose place it takes. A link fails when TO exists, which keeps
// the rule of not replacing.
int COUNTED_LINK(const std::string& from, const std::string& to, const std::string* to_dir) {
    int code = PLAN(HOST_CALL_COUNT.RENAMES, HOST_FAULT_RENAME, from);
    if (code) return FAULTED(code);
    check_before_change(to_dir, nullptr);
    return ::link(from.c_str(), to.c_str());
}

void SET_MODE(const std::string& path, mode_t mode) { ::chmod(path.c_str(), mode); }

void CLOSE_QUIETLY(int fd) { ::close(fd); }

// Returns 0 or the positive errno code, not -1.
int WRITE_WHOLE(int fd, const void* bytes, size_t count, const std::string* file) {
    const char* at = static_cast<const char*>(bytes);
    int fault = file != nullptr ? FAULT_HERE(HOST_FAULT_WRITE, *file) : 0;
    while (count > 0) {
        ssize_t n = file != nullptr ? COUNTED_WRITE(fd, at, count, fault) : ::write(fd, at, count);
        // The planned fault strikes the first write only. A planned EINTR is thus followed by a
        // real write, which tests the retry.
        fault = 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write may take less than it was given: if 4096 of 10000 bytes go out, the next round
        // starts there with 5904 left.
        at += n;
        count -= static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace HOST_LAYER
