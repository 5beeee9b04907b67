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

void HOST_SET_TEST_CWD(const char* dos_dir) {
    TEST_CWD_SET = dos_dir != nullptr;
    TEST_CWD = dos_dir ? dos_dir : "";
}

int16_t HOST_CWD_DOS(char* buf, size_t cap) {
    std::string dos;
    if (TEST_CWD_SET) {
        dos = TEST_CWD;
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

int16_t HOST_STDOUT(const void* bytes, size_t length) {
    const char* p = static_cast<const char*>(bytes);
    while (length > 0) {
        ssize_t n = ::write(STDOUT_FILENO, p, length);
        if (n < 0) {
            if (errno == EINTR) continue;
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

HOST_CALLS HOST_CALL_COUNT = {};

// Names: "C:\WORK\LOGO.PIC" becomes a host path.  Drive C: is the root, "\"
// and "/" separate components, and each component is looked up in its
// directory without regard to case (folded as the specification parser
// folds), an exact match first.  A component that matches nothing is used as
// it stands, so new files get the folded name.  A path that begins with the
// working directory's own DOS form stands for the working directory and
// becomes a relative path: deep working directories need no look-up.
//
// Writes are gathered per file and reach the file at a flush, a close, a
// seek, a read, or when the gathering buffer is full; a failure found then
// is reported by the next flush, close or write.

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr size_t GATHER_SIZE = 65536;   // more than one request of 65,535 bytes

constexpr size_t AHEAD_SIZE = 65536;    // a whole picture's data in one read

struct HOST_FILE {
    int FD;
    std::vector<char> GATHER;   // allocated at the first gathered write
    size_t USED;
    int16_t PENDING;            // a failure found by a flush nobody asked for
    int PENDING_ERRNO;
    int POISON;                 // a failed write still to surface (tests), or 0
    std::string PATH;           // host path it was opened by
    // A regular file opened for reading only is read ahead: the layer's
    // requests are 512 bytes or so, and one system call each would cost
    // more than the work on them.  AHEAD[AT, END) are the next bytes.
    bool READS_AHEAD;
    std::vector<char> AHEAD;
    size_t AT;
    size_t END;
};

std::vector<HOST_FILE> FILES;

// Files deleted in this run, so that a rename that makes the DOS name again
// gives the result the host name and permission bits it had.
struct DELETED {
    bool DIR_KNOWN;             // DEV and INO hold its directory's identity
    dev_t DEV;
    ino_t INO;
    std::string DIR;            // its directory as mapped
    std::string LEAF;           // host name as it was found
    std::string FOLDED;
    mode_t MODE;
};
constexpr size_t DELETED_KEPT = 16;
std::vector<DELETED> DELETED_NAMES;

struct MAPPED {
    std::string PATH;     // the host path ("." for the working directory)
    std::string DIR;      // its directory: "" working directory, "/" root
    std::string LEAF;     // last component as mapped; empty for a directory itself
    bool FOUND;           // LEAF was found in DIR
};

void CLEAR_ERROR() { SK_OSERR = 0; }

// ---- fault injection --------------------------------------------------------

struct FAULT_PLAN {
    bool ARMED;
    bool FIRED;
    HOST_FAULT_KIND KIND;
    uint32_t CALL;
    int ERROR;
    uint32_t CALLS[HOST_FAULT_KINDS];
    std::string PATH;   // of the call that failed
};

FAULT_PLAN FAULT = {};

// Counts one call of KIND; the error code it is to fail with, or 0.
int FAULT_HERE(HOST_FAULT_KIND kind, const std::string& path) {
    uint32_t of_kind = ++FAULT.CALLS[kind];
    uint32_t of_all = ++FAULT.CALLS[HOST_FAULT_ANY];
    if (!FAULT.ARMED || FAULT.FIRED) return 0;
    uint32_t n = FAULT.KIND == HOST_FAULT_ANY ? of_all : FAULT.KIND == kind ? of_kind : 0;
    if (n != FAULT.CALL) return 0;
    FAULT.FIRED = true;
    FAULT.PATH = path;
    return FAULT.ERROR;
}

// A system call that does not happen: -1 with the armed code in errno.
int FAULTED(int code) {
    errno = code == HOST_FAULT_SHORT ? EIO : code;
    return -1;
}

int16_t FAILED(int code, int16_t number) {
    SK_OSERR = code;
    return number;
}

// ---- host errors to the library's numbers ----------------------------------
//
// One table: a row for each host error, a column for each kind of call, the
// number from rulings H4 and the conditions of Part 4.4 in each cell.  A host
// error in no row is -3.  Not errors but counts: a write that wrote part of
// its bytes is -34, one that wrote nothing and said no error is ENOSPC.

enum HOST_CALL_KIND : uint8_t {
    CALL_OPEN,     // opening a file, looking up a name, resolving a path
    CALL_FILE,     // reading, positioning, measuring or closing an open file
    CALL_WRITE,    // a write that wrote nothing
    CALL_DELETE,   // removing a file
    CALL_RMDIR,    // removing a directory
    CALL_RENAME,   // renaming a file
    CALL_KINDS,
};

// Two rows of no host error: ENOENT for a call on a name whose directory a
// look-up then finds missing (NO_DIRECTORY) or no directory (NOT_DIRECTORY;
// a name below a file fails with ENOTDIR, so only a directory replaced by a
// file between the two calls comes here).  A 0 cell: that kind of call does
// not look.
constexpr int NO_DIRECTORY = -1;
constexpr int NOT_DIRECTORY = -2;

struct HOST_ERROR_ROW {
    int CODE;
    int16_t NUMBER[CALL_KINDS];
};

constexpr int16_t NOTFOUND = SK_ERR_NOTFOUND, BADPATH = SK_ERR_BADPATH, BADNAME = SK_ERR_BADNAME,
                  ACCESS = SK_ERR_ACCESS, EXISTS = SK_ERR_EXISTS, SYSTEM = SK_ERR_SYSTEM,
                  NOMEMORY = SK_ERR_NOMEMORY, PROTECTED = SK_ERR_PROTECTED, FAILURE = SK_ERR_FAILURE,
                  BADDEVICE = SK_ERR_BADDEVICE, DISKFULL = SK_ERR_DISKFULL;

constexpr HOST_ERROR_ROW HOST_ERRORS[] = {
    //               open       file       write      delete     rmdir      rename
    {ENOENT,        {NOTFOUND,  NOTFOUND,  NOTFOUND,  NOTFOUND,  BADPATH,   BADPATH}},
    {NO_DIRECTORY,  {BADPATH,   0,         0,         BADNAME,   0,         0}},
    {NOT_DIRECTORY, {BADPATH,   0,         0,         NOTFOUND,  0,         0}},
    {ENOTDIR,       {BADPATH,   BADPATH,   BADPATH,   BADNAME,   BADPATH,   BADPATH}},
    {EACCES,        {ACCESS,    ACCESS,    ACCESS,    ACCESS,    EXISTS,    BADNAME}},
    {EPERM,         {ACCESS,    ACCESS,    ACCESS,    ACCESS,    EXISTS,    BADNAME}},
    {EISDIR,        {ACCESS,    ACCESS,    ACCESS,    ACCESS,    ACCESS,    ACCESS}},
    {EEXIST,        {EXISTS,    EXISTS,    EXISTS,    EXISTS,    EXISTS,    EXISTS}},
    {ENOTEMPTY,     {SYSTEM,    SYSTEM,    SYSTEM,    SYSTEM,    EXISTS,    EXISTS}},
    {EMFILE,        {NOMEMORY,  NOMEMORY,  NOMEMORY,  NOMEMORY,  NOMEMORY,  NOMEMORY}},
    {ENFILE,        {NOMEMORY,  NOMEMORY,  NOMEMORY,  NOMEMORY,  NOMEMORY,  NOMEMORY}},
    {ENOMEM,        {NOMEMORY,  NOMEMORY,  NOMEMORY,  NOMEMORY,  NOMEMORY,  NOMEMORY}},
    {EROFS,         {PROTECTED, PROTECTED, PROTECTED, PROTECTED, PROTECTED, PROTECTED}},
    {EIO,           {FAILURE,   FAILURE,   FAILURE,   FAILURE,   FAILURE,   FAILURE}},
    {EXDEV,         {BADDEVICE, BADDEVICE, BADDEVICE, BADDEVICE, BADDEVICE, BADDEVICE}},
    {ENAMETOOLONG,  {BADNAME,   BADNAME,   BADNAME,   BADNAME,   BADNAME,   BADNAME}},
    {ENOSPC,        {DISKFULL,  DISKFULL,  DISKFULL,  DISKFULL,  DISKFULL,  DISKFULL}},
    {EDQUOT,        {DISKFULL,  DISKFULL,  DISKFULL,  DISKFULL,  DISKFULL,  DISKFULL}},
    {EFBIG,         {SYSTEM,    SYSTEM,    DISKFULL,  SYSTEM,    SYSTEM,    SYSTEM}},
};

// The number for host error CODE (or one of the two rows above) of a call of
// kind CALL.
int16_t NUMBER_OF(HOST_CALL_KIND call, int code) {
    for (const HOST_ERROR_ROW& row : HOST_ERRORS)
        if (row.CODE == code) return row.NUMBER[call];
    return SK_ERR_SYSTEM;
}

// A failed call of kind CALL: SK_OSERR holds CODE, the result is its number.
int16_t FAILED_AS(HOST_CALL_KIND call, int code) { return FAILED(code, NUMBER_OF(call, code)); }

std::string FOLD(const std::string& text) {
    std::string folded(text);
    for (char& c : folded) c = static_cast<char>(SK_TOFOLD(static_cast<uint8_t>(c)));
    return folded;
}

std::string JOIN(const std::string& dir, const std::string& leaf) {
    if (dir.empty()) return leaf;
    if (dir == "/") return "/" + leaf;
    return dir + "/" + leaf;
}

const char* DIR_PATH(const std::string& dir) { return dir.empty() ? "." : dir.c_str(); }

int COUNTED_LSTAT(const std::string& path, struct stat* st) {
    ++HOST_CALL_COUNT.LOOKUPS;
    if (int code = FAULT_HERE(HOST_FAULT_LOOKUP, path)) return FAULTED(code);
    return ::lstat(path.c_str(), st);
}

int COUNTED_STAT(const char* path, struct stat* st) {
    ++HOST_CALL_COUNT.LOOKUPS;
    if (int code = FAULT_HERE(HOST_FAULT_LOOKUP, path)) return FAULTED(code);
    return ::stat(path, st);
}

DIR* COUNTED_OPENDIR(const char* path) {
    ++HOST_CALL_COUNT.LOOKUPS;
    if (int code = FAULT_HERE(HOST_FAULT_LOOKUP, path)) {
        FAULTED(code);
        return nullptr;
    }
    return ::opendir(path);
}

int COUNTED_CLOSE(int fd, const std::string& path) {
    ++HOST_CALL_COUNT.CLOSES;
    int r = ::close(fd);
    // The descriptor is gone whatever close reports.
    if (int code = FAULT_HERE(HOST_FAULT_CLOSE, path)) return FAULTED(code);
    return r;
}

int COUNTED_UNLINK(const std::string& path) {
    ++HOST_CALL_COUNT.DELETES;
    if (int code = FAULT_HERE(HOST_FAULT_DELETE, path)) return FAULTED(code);
    return ::unlink(path.c_str());
}

// The working directory's DOS form, folded; empty when it cannot be had.
std::string CWD_PREFIX() {
    std::string buf(512, '\0');
    for (;;) {
        int16_t r = HOST_CWD_DOS(buf.data(), buf.size());
        if (r == 0) break;
        if (r != SK_ERR_BADPATH || buf.size() >= (1u << 20)) return std::string();
        buf.resize(buf.size() * 2);
    }
    buf.resize(std::strlen(buf.c_str()));
    return FOLD(buf);
}

// One component in DIR: an exact entry, else the first entry in byte order
// whose folded name matches, else the component as it stands (FOUND false).
int16_t RESOLVE(const std::string& dir, const std::string& comp, std::string& result, bool& found,
                bool& dir_missing) {
    struct stat st;
    result = comp;
    found = false;
    if (COUNTED_LSTAT(JOIN(dir, comp), &st) == 0) {
        found = true;
        return 0;
    }
    int code = errno;
    if (code == ENAMETOOLONG) return FAILED_AS(CALL_OPEN, code);
    if (code != ENOENT) {
        dir_missing = true;   // not a directory, or not searchable
        return 0;
    }
    DIR* listing = COUNTED_OPENDIR(DIR_PATH(dir));
    if (listing == nullptr) {
        dir_missing = true;
        return 0;
    }
    std::string wanted = FOLD(comp);
    while (dirent* entry = ::readdir(listing)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (FOLD(name) != wanted) continue;
        if (!found || name < result) result = name;
        found = true;
    }
    ::closedir(listing);
    return 0;
}

int16_t MAP_NAME(const char* name, MAPPED& out) {
    std::string text = name;
    size_t colon = text.find(':');
    if (colon != std::string::npos) {
        if (colon != 1 || SK_TOFOLD(static_cast<uint8_t>(text[0])) != 'C') return SK_ERR_BADDEVICE;
        text.erase(0, colon + 1);
    }
    std::string dir;   // "" is the working directory
    size_t start = 0;
    if (!text.empty() && text[0] == '\\') {
        std::string prefix = CWD_PREFIX();
        if (!prefix.empty() && FOLD(text).compare(0, prefix.size(), prefix) == 0) {
            start = prefix.size();
        } else {
            dir.push_back('/');
            start = 1;
        }
    }
    std::vector<std::string> comps;
    std::string comp;
    for (size_t i = start; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\\' || text[i] == '/') {
            if (!comp.empty()) comps.push_back(comp);
            comp.clear();
        } else {
            comp += text[i];
        }
    }
    // LOGO. names the file LOGO.
    if (!comps.empty()) {
        std::string& last = comps.back();
        if (last.size() > 1 && last.back() == '.' && last != "..") last.pop_back();
    }
    out = MAPPED{dir.empty() ? "." : dir, dir, "", true};
    bool dir_missing = false;
    for (size_t i = 0; i < comps.size(); ++i) {
        std::string mapped = comps[i];
        bool found = false;
        if (!dir_missing) {
            int16_t r = RESOLVE(dir, comps[i], mapped, found, dir_missing);
            if (r < 0) return r;
        }
        if (i + 1 == comps.size()) {
            out = MAPPED{JOIN(dir, mapped), dir, mapped, found};
        } else {
            if (!found) dir_missing = true;
            dir = JOIN(dir, mapped);
        }
    }
    return 0;
}

// A failed call of kind CALL on the mapped name M.  Where the table says so,
// ENOENT looks up M's directory to tell a missing file from a missing path.
int16_t NAME_FAILED(HOST_CALL_KIND call, int code, const MAPPED& m) {
    if (code == ENOENT && NUMBER_OF(call, NO_DIRECTORY) != 0) {
        struct stat st;
        if (COUNTED_STAT(DIR_PATH(m.DIR), &st) != 0) return FAILED(code, NUMBER_OF(call, NO_DIRECTORY));
        if (!S_ISDIR(st.st_mode)) return FAILED(code, NUMBER_OF(call, NOT_DIRECTORY));
    }
    return FAILED_AS(call, code);
}

HOST_FILE* FIND(int fd) {
    for (HOST_FILE& f : FILES)
        if (f.FD == fd) return &f;
    // The file layer never hands over a handle it did not get here.
    SK_PANIC(0x8020);
}

int16_t FD_FAILURE(int code, HOST_CALL_KIND call = CALL_FILE) {
    if (code == EBADF) SK_PANIC(0x8020);
    return FAILED_AS(call, code);
}

// The armed failure of this write to F, or 0: first a failed HOST_WRITE
// whose bytes it carries, then a failed flush of gathered bytes.
int WRITE_FAULT(HOST_FILE& f, bool gathered) {
    int code = gathered ? FAULT_HERE(HOST_FAULT_FLUSH, f.PATH) : 0;
    if (f.POISON != 0) {
        code = f.POISON;
        f.POISON = 0;
    }
    return code;
}

// Writes all of BYTES to F (GATHERED: its gathered bytes); WRITTEN tells how
// many reached the file, the result is 0 or the errno of the call that
// stopped (0 also for a write of nothing).
int WRITE_ALL(HOST_FILE& f, const char* bytes, size_t length, size_t* written, bool gathered) {
    int fd = f.FD;
    *written = 0;
    bool full = false;   // an armed short write filled the medium
    while (*written < length) {
        ++HOST_CALL_COUNT.WRITES;
        int code = full ? ENOSPC : WRITE_FAULT(f, gathered);
        ssize_t n;
        if (code == HOST_FAULT_SHORT) {
            size_t half = (length - *written) / 2;
            n = half > 0 ? ::write(fd, bytes + *written, half) : FAULTED(ENOSPC);
            full = true;
        } else {
            n = code ? FAULTED(code) : ::write(fd, bytes + *written, length - *written);
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        *written += static_cast<size_t>(n);
    }
    return 0;
}

int16_t WRITE_RESULT(int code, size_t written, size_t length) {
    if (written == length) return 0;
    if (written > 0) return FAILED(code, SK_ERR_WRITEFAULT);
    // Nothing written: the medium (or the file's allowed size) is full.
    return FD_FAILURE(code == 0 ? ENOSPC : code, CALL_WRITE);
}

int16_t FLUSH_GATHERED(HOST_FILE& f) {
    if (f.USED == 0) return 0;
    size_t written = 0;
    int code = WRITE_ALL(f, f.GATHER.data(), f.USED, &written, true);
    int16_t r = WRITE_RESULT(code, written, f.USED);
    f.USED = 0;
    return r;
}

// A flush that a seek, read or length query needs: its failure waits for
// the next flush, close or write of the file.
void FLUSH_FOR(HOST_FILE& f) {
    int16_t r = FLUSH_GATHERED(f);
    if (r < 0 && f.PENDING == 0) {
        f.PENDING = r;
        f.PENDING_ERRNO = SK_OSERR;
    }
}

int16_t TAKE_PENDING(HOST_FILE& f) {
    int16_t r = f.PENDING;
    if (r < 0) FAILED(f.PENDING_ERRNO, r);
    f.PENDING = 0;
    return r;
}

bool READ_ONLY_FILE(const struct stat& st) { return !S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR); }

}  // namespace

int16_t HOST_MAP(const char* name, std::string& host_path) {
    CLEAR_ERROR();
    MAPPED m;
    int16_t r = MAP_NAME(name, m);
    if (r < 0) return r;
    host_path = m.PATH;
    return 0;
}

int16_t HOST_OPEN(const char* name, HOST_OPEN_HOW how, int* fd) {
    CLEAR_ERROR();
    MAPPED m;
    int16_t r = MAP_NAME(name, m);
    if (r < 0) return r;
    struct stat st;
    // A file is read-only by its owner write bit, as DOS files are, also for
    // a user who could write it anyway.
    if ((how == HOST_OPEN_UPDATE || how == HOST_OPEN_CREATE) && COUNTED_STAT(m.PATH.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return FAILED_AS(CALL_OPEN, EISDIR);
        if (!(st.st_mode & S_IWUSR)) return FAILED_AS(CALL_OPEN, EACCES);
    }
    int flags = O_CLOEXEC;
    switch (how) {
    case HOST_OPEN_READ: flags |= O_RDONLY; break;
    case HOST_OPEN_UPDATE: flags |= O_RDWR; break;
    case HOST_OPEN_CREATE_NEW: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    case HOST_OPEN_CREATE: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    int opened;
    do {
        ++HOST_CALL_COUNT.OPENS;
        int code = FAULT_HERE(HOST_FAULT_OPEN, m.PATH);
        opened = code ? FAULTED(code) : ::open(m.PATH.c_str(), flags, 0666);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) return NAME_FAILED(CALL_OPEN, errno, m);
    ++HOST_CALL_COUNT.LOOKUPS;
    int code = FAULT_HERE(HOST_FAULT_LOOKUP, m.PATH);
    const bool known = (code ? FAULTED(code) : ::fstat(opened, &st)) == 0;
    if (known && S_ISDIR(st.st_mode)) {
        COUNTED_CLOSE(opened, m.PATH);
        return FAILED_AS(CALL_OPEN, EISDIR);
    }
    // A file whose kind the look-up could not tell is read as asked.
    bool reads_ahead = how == HOST_OPEN_READ && known && S_ISREG(st.st_mode);
    FILES.push_back(HOST_FILE{opened, {}, 0, 0, 0, 0, m.PATH, reads_ahead, {}, 0, 0});
    *fd = opened;
    return 0;
}

namespace {

// One read of F into BUFFER; the byte count, or -1 with errno set.
ssize_t READ_ONCE(HOST_FILE& f, void* buffer, size_t count) {
    ssize_t n;
    do {
        ++HOST_CALL_COUNT.READS;
        int code = FAULT_HERE(HOST_FAULT_READ, f.PATH);
        n = code ? FAULTED(code) : ::read(f.FD, buffer, count);
    } while (n < 0 && errno == EINTR);
    return n;
}

// A read of a file read ahead gives what a read of the file itself gives: a
// regular file delivers the whole count up to its end.  When a read fails,
// the bytes just taken from the current fill of AHEAD go back, so that the
// file stands where the bytes delivered leave it: the failure is reported
// when nothing else was delivered, else the bytes before are, as a short read.
int16_t READ_AHEAD(HOST_FILE& f, char* buffer, size_t count, size_t* got) {
    if (f.AHEAD.empty()) {
        try {
            f.AHEAD.resize(AHEAD_SIZE);
        } catch (const std::bad_alloc&) {
            f.READS_AHEAD = false;   // read as asked
            ssize_t n = READ_ONCE(f, buffer, count);
            if (n < 0) return FD_FAILURE(errno);
            *got = static_cast<size_t>(n);
            return 0;
        }
    }
    size_t taken = 0;
    size_t from_fill = 0;   // the last of TAKEN, from the current fill
    while (taken < count) {
        if (f.AT == f.END) {
            size_t left = count - taken;
            bool direct = left >= AHEAD_SIZE;
            ssize_t n = direct ? READ_ONCE(f, buffer + taken, left) : READ_ONCE(f, f.AHEAD.data(), AHEAD_SIZE);
            if (n < 0) {
                int code = errno;
                f.AT -= from_fill;
                if (taken == from_fill) return FD_FAILURE(code);
                *got = taken - from_fill;
                return 0;
            }
            if (n == 0) break;   // the end of the file
            from_fill = 0;
            if (direct) {
                taken += static_cast<size_t>(n);
                continue;
            }
            f.AT = 0;
            f.END = static_cast<size_t>(n);
        }
        size_t take = std::min(count - taken, f.END - f.AT);
        std::memcpy(buffer + taken, f.AHEAD.data() + f.AT, take);
        f.AT += take;
        taken += take;
        from_fill += take;
    }
    *got = taken;
    return 0;
}

}  // namespace

int16_t HOST_READ(int fd, void* buffer, size_t count, size_t* got) {
    CLEAR_ERROR();
    HOST_FILE& f = *FIND(fd);
    if (f.READS_AHEAD) return READ_AHEAD(f, static_cast<char*>(buffer), count, got);
    FLUSH_FOR(f);
    ssize_t n = READ_ONCE(f, buffer, count);
    if (n < 0) return FD_FAILURE(errno);
    *got = static_cast<size_t>(n);
    return 0;
}

int16_t HOST_WRITE(int fd, const void* buffer, size_t count, size_t* wrote) {
    CLEAR_ERROR();
    HOST_FILE& f = *FIND(fd);
    *wrote = 0;
    if (int code = FAULT_HERE(HOST_FAULT_WRITE, f.PATH)) f.POISON = code;
    if (f.PENDING < 0) return TAKE_PENDING(f);
    const char* p = static_cast<const char*>(buffer);
    if (f.GATHER.empty() && count > 0) {
        try {
            f.GATHER.resize(GATHER_SIZE);
        } catch (const std::bad_alloc&) {
            f.GATHER.clear();   // not gathered: straight to the file
        }
    }
    if (f.GATHER.empty()) {
        int code = WRITE_ALL(f, p, count, wrote, false);
        return WRITE_RESULT(code, *wrote, count);
    }
    size_t left = count;
    while (left > 0) {
        if (f.USED == 0 && left >= GATHER_SIZE) {
            size_t written = 0;
            int code = WRITE_ALL(f, p, left, &written, false);
            int16_t r = WRITE_RESULT(code, written, left);
            if (r < 0) return r;
            break;
        }
        size_t take = std::min(left, GATHER_SIZE - f.USED);
        std::memcpy(f.GATHER.data() + f.USED, p, take);
        f.USED += take;
        p += take;
        left -= take;
        if (f.USED == GATHER_SIZE) {
            int16_t r = FLUSH_GATHERED(f);
            if (r < 0) return r;
        }
    }
    *wrote = count;
    return 0;
}

int16_t HOST_FLUSH(int fd) {
    CLEAR_ERROR();
    HOST_FILE& f = *FIND(fd);
    int16_t r = FLUSH_GATHERED(f);
    if (r < 0) return r;
    return TAKE_PENDING(f);
}

int16_t HOST_SEEK(int fd, uint64_t position) {
    CLEAR_ERROR();
    HOST_FILE& f = *FIND(fd);
    FLUSH_FOR(f);
    // What was read ahead is dropped: the next read starts at POSITION.
    f.AT = f.END = 0;
    ++HOST_CALL_COUNT.SEEKS;
    int code = FAULT_HERE(HOST_FAULT_SEEK, f.PATH);
    if ((code ? FAULTED(code) : ::lseek(fd, static_cast<off_t>(position), SEEK_SET)) < 0) return FD_FAILURE(errno);
    return 0;
}

int16_t HOST_LENGTH(int fd, uint64_t* length) {
    CLEAR_ERROR();
    HOST_FILE& f = *FIND(fd);
    FLUSH_FOR(f);
    struct stat st;
    ++HOST_CALL_COUNT.LOOKUPS;
    int code = FAULT_HERE(HOST_FAULT_LENGTH, f.PATH);
    if ((code ? FAULTED(code) : ::fstat(fd, &st)) != 0) return FD_FAILURE(errno);
    *length = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    return 0;
}

int16_t HOST_CLOSE(int fd) {
    CLEAR_ERROR();
    HOST_FILE& f = *FIND(fd);
    int16_t r = FLUSH_GATHERED(f);
    int16_t pending = TAKE_PENDING(f);
    if (r == 0) r = pending;
    int saved = SK_OSERR;
    std::string path = std::move(f.PATH);
    FILES.erase(FILES.begin() + (&f - FILES.data()));
    // The descriptor is gone after close, whatever it reports (EINTR too).
    if (COUNTED_CLOSE(fd, path) != 0 && r == 0 && errno != EINTR) return FD_FAILURE(errno);
    if (r < 0) FAILED(saved, r);
    return r;
}

int16_t HOST_LOOKUP(const char* name, HOST_ENTRY* entry) {
    CLEAR_ERROR();
    MAPPED m;
    int16_t r = MAP_NAME(name, m);
    if (r < 0) return r;
    struct stat st;
    if (COUNTED_STAT(m.PATH.c_str(), &st) != 0) {
        int code = errno;
        // A link that leads nowhere is still an entry of its directory.
        if (code != ENOENT || COUNTED_LSTAT(m.PATH, &st) != 0) return NAME_FAILED(CALL_OPEN, code, m);
    }
    entry->IS_DIR = S_ISDIR(st.st_mode);
    entry->IS_REGULAR = S_ISREG(st.st_mode);
    entry->READ_ONLY = READ_ONLY_FILE(st);
    entry->LENGTH = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    return 0;
}

int16_t HOST_DELETE(const char* name) {
    CLEAR_ERROR();
    MAPPED m;
    int16_t r = MAP_NAME(name, m);
    if (r < 0) return r;
    struct stat st;
    if (COUNTED_LSTAT(m.PATH, &st) != 0) return NAME_FAILED(CALL_DELETE, errno, m);
    if (S_ISDIR(st.st_mode)) return FAILED_AS(CALL_DELETE, EISDIR);
    if (READ_ONLY_FILE(st)) return FAILED_AS(CALL_DELETE, EACCES);
    struct stat dir;
    bool dir_known = COUNTED_STAT(DIR_PATH(m.DIR), &dir) == 0;
    if (COUNTED_UNLINK(m.PATH) != 0) return NAME_FAILED(CALL_DELETE, errno, m);
    if (!m.LEAF.empty()) {
        if (DELETED_NAMES.size() == DELETED_KEPT) DELETED_NAMES.erase(DELETED_NAMES.begin());
        DELETED_NAMES.push_back(DELETED{dir_known, dir_known ? dir.st_dev : 0, dir_known ? dir.st_ino : 0, m.DIR,
                                        m.LEAF, FOLD(m.LEAF), st.st_mode & 07777});
    }
    return 0;
}

int16_t HOST_RMDIR(const char* name) {
    CLEAR_ERROR();
    MAPPED m;
    int16_t r = MAP_NAME(name, m);
    if (r < 0) return r;
    ++HOST_CALL_COUNT.DELETES;
    int fault = FAULT_HERE(HOST_FAULT_RMDIR, m.PATH);
    if ((fault ? FAULTED(fault) : ::rmdir(m.PATH.c_str())) == 0) return 0;
    return FAILED_AS(CALL_RMDIR, errno);
}

namespace {

// Renames without ever replacing: the host's own no-replace rename, else a
// link under the new name and the old one removed.
int16_t MOVE_NO_REPLACE(const std::string& from, const std::string& to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    ++HOST_CALL_COUNT.RENAMES;
    int fault = FAULT_HERE(HOST_FAULT_RENAME, from);
    if ((fault ? FAULTED(fault)
               : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE)) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return FAILED_AS(CALL_RENAME, errno);
#endif
    ++HOST_CALL_COUNT.RENAMES;
    int code = FAULT_HERE(HOST_FAULT_RENAME, from);
    if ((code ? FAULTED(code) : ::link(from.c_str(), to.c_str())) != 0) return FAILED_AS(CALL_RENAME, errno);
    if (COUNTED_UNLINK(from) != 0) {
        code = errno;
        COUNTED_UNLINK(to);
        return FAILED_AS(CALL_RENAME, code);
    }
    return 0;
}

}  // namespace

int16_t HOST_RENAME(const char* old_name, const char* new_name) {
    CLEAR_ERROR();
    MAPPED from;
    MAPPED to;
    int16_t r = MAP_NAME(old_name, from);
    if (r < 0) return r;
    r = MAP_NAME(new_name, to);
    if (r < 0) return r;
    // A DOS name that this run deleted comes back with its host name and
    // permission bits (a result put in place of its input).
    bool restore = false;
    mode_t mode = 0;
    struct stat dir;
    if (!to.FOUND && !to.LEAF.empty() && !DELETED_NAMES.empty()) {
        // The directory is told by its identity, or by its mapped path when
        // a look-up of it failed.
        bool dir_known = COUNTED_STAT(DIR_PATH(to.DIR), &dir) == 0;
        std::string folded = FOLD(to.LEAF);
        for (size_t i = DELETED_NAMES.size(); i-- > 0;) {
            const DELETED& d = DELETED_NAMES[i];
            bool same_dir = d.DIR_KNOWN && dir_known ? d.DEV == dir.st_dev && d.INO == dir.st_ino : d.DIR == to.DIR;
            if (!same_dir || d.FOLDED != folded) continue;
            to.LEAF = d.LEAF;
            to.PATH = JOIN(to.DIR, d.LEAF);
            mode = d.MODE;
            restore = true;
            DELETED_NAMES.erase(DELETED_NAMES.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    r = MOVE_NO_REPLACE(from.PATH, to.PATH);
    if (r < 0) return r;
    if (restore) ::chmod(to.PATH.c_str(), mode);
    return 0;
}

int16_t HOST_SAME_FILE(const char* name_a, const char* name_b) {
    CLEAR_ERROR();
    MAPPED a;
    MAPPED b;
    int16_t r = MAP_NAME(name_a, a);
    if (r < 0) return r;
    r = MAP_NAME(name_b, b);
    if (r < 0) return r;
    struct stat sa;
    struct stat sb;
    bool has_a = COUNTED_STAT(a.PATH.c_str(), &sa) == 0;
    bool has_b = COUNTED_STAT(b.PATH.c_str(), &sb) == 0;
    if (has_a && has_b) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino ? 1 : 0;
    // One look-up failed: one host path is still one file, whatever the
    // look-up said of it.
    if (has_a || has_b) return a.PATH == b.PATH ? 1 : 0;
    // Neither exists yet: the same name in the same directory.
    if (a.LEAF != b.LEAF) return 0;
    if (COUNTED_STAT(DIR_PATH(a.DIR), &sa) == 0 && COUNTED_STAT(DIR_PATH(b.DIR), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino ? 1 : 0;
    return a.PATH == b.PATH ? 1 : 0;
}

void HOST_FILES_RESET() {
    for (HOST_FILE& f : FILES) {
        FLUSH_GATHERED(f);
        ::close(f.FD);
    }
    FILES.clear();
    DELETED_NAMES.clear();
    HOST_CALL_COUNT = {};
}

void HOST_FAULT_ARM(HOST_FAULT_KIND kind, uint32_t call, int error) {
    FAULT = FAULT_PLAN{true, false, kind, call, error, {}, {}};
}

void HOST_FAULT_DISARM() { FAULT = FAULT_PLAN{}; }

uint32_t HOST_FAULT_CALLS(HOST_FAULT_KIND kind) { return kind < HOST_FAULT_KINDS ? FAULT.CALLS[kind] : 0; }

bool HOST_FAULT_FIRED() { return FAULT.FIRED; }

std::string HOST_FAULT_PATH() { return FAULT.PATH; }
