// The host layer's open files: descriptors, write gathering and read-ahead.
// HOST_OPEN is the one place where a file is opened; an output's temporary
// is made by host_replace.cpp.
//
// Writes are gathered per file and reach the file at a flush, a close, a
// seek, a read, or when the gathering buffer is full; a failure found then
// is reported by the next flush, close or write.  A regular file opened for
// reading only is read ahead.
#include "host_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>

using namespace HOST_LAYER;

namespace {

constexpr size_t GATHER_SIZE = 65536;  // more than one request of 65,535 bytes

constexpr size_t AHEAD_SIZE = 65536;  // a whole picture's data in one read
constexpr size_t AHEAD_LEAST = 512;   // for a file that its open found shorter
// The first fill of a file: a small file whole, and no more of a large one
// than a look at its header needs (the linker's first pass reads only that).
constexpr size_t FIRST_FILL = 8192;

struct HOST_FILE {
    int FD;
    std::vector<char> GATHER;  // allocated at the first gathered write
    size_t USED;
    int16_t PENDING;  // a failure found by a flush nobody asked for
    int PENDING_ERRNO;
    int POISON;        // a failed write still to surface (tests), or 0
    std::string PATH;  // host path it was opened by
    // The length its open's look-up found, until the file is first written:
    // the file layer asks for it at once.
    bool LENGTH_KNOWN;
    uint64_t LENGTH;
    // A regular file opened for reading only is read ahead: the layer's
    // requests are 512 bytes or so, and one system call each would cost
    // more than the work on them.  AHEAD[AT, END) are the next bytes.
    bool READS_AHEAD;
    std::vector<char> AHEAD;
    size_t AT;
    size_t END;
    bool FILLED;  // after the first fill, each fills the whole buffer
};

std::vector<HOST_FILE> FILES;

// The open file of FD, or null for one the host did not open.
HOST_FILE* FIND(int fd) {
    for (HOST_FILE& f : FILES)
        if (f.FD == fd) return &f;
    return nullptr;
}

int16_t FD_FAILURE(int code, HOST_CALL_KIND call = CALL_FILE) {
    if (code == EBADF) return HOST_NOT_OPEN;
    return FAILED_AS(call, code);
}

// ---- gathering writes -----------------------------------------------------------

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
    *written = 0;
    bool full = false;  // an armed short write filled the medium
    while (*written < length) {
        int code = full ? ENOSPC : WRITE_FAULT(f, gathered);
        size_t ask = length - *written;
        if (code == HOST_FAULT_SHORT) {
            // Half of the bytes go in; the medium is then full.
            ask /= 2;
            code = ask > 0 ? 0 : ENOSPC;
            full = true;
        }
        ssize_t n = COUNTED_WRITE(f.FD, bytes + *written, ask, code);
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

// ---- reading ahead ------------------------------------------------------------

// One read of F into BUFFER; the byte count, or -1 with errno set.
ssize_t READ_ONCE(HOST_FILE& f, void* buffer, size_t count) {
    ssize_t n;
    do n = COUNTED_READ(f.FD, buffer, count, f.PATH);
    while (n < 0 && errno == EINTR);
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
            // No more than the file held at its open (and a little): a run
            // that links many small pictures reads each of them whole.
            uint64_t want = f.LENGTH + 1 < AHEAD_LEAST ? AHEAD_LEAST : f.LENGTH + 1;
            f.AHEAD.resize(want < AHEAD_SIZE ? static_cast<size_t>(want) : AHEAD_SIZE);
        } catch (const std::bad_alloc&) {
            f.READS_AHEAD = false;  // read as asked
            ssize_t n = READ_ONCE(f, buffer, count);
            if (n < 0) return FD_FAILURE(errno);
            *got = static_cast<size_t>(n);
            return 0;
        }
    }
    size_t taken = 0;
    size_t from_fill = 0;  // the last of TAKEN, from the current fill
    while (taken < count) {
        if (f.AT == f.END) {
            size_t left = count - taken;
            // A buffer cut to a short file still serves every request that
            // a full one would: one of AHEAD_SIZE or more goes past it.
            bool direct = left >= AHEAD_SIZE;
            size_t fill = f.FILLED ? f.AHEAD.size() : std::min(f.AHEAD.size(), FIRST_FILL);
            ssize_t n = direct ? READ_ONCE(f, buffer + taken, left) : READ_ONCE(f, f.AHEAD.data(), fill);
            if (n < 0) {
                int code = errno;
                f.AT -= from_fill;
                if (taken == from_fill) return FD_FAILURE(code);
                *got = taken - from_fill;
                return 0;
            }
            if (n == 0) break;  // the end of the file
            from_fill = 0;
            f.FILLED = true;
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

// ---- the calls ------------------------------------------------------------------

int16_t HOST_OPEN(const char* name, HOST_OPEN_HOW how, int* fd) {
    MAPPED m;
    if (int16_t r = START_CALL(name, m); r < 0) return r;
    int opened = -1;
    std::string label = m.PATH;
    if (how == HOST_OPEN_REPLACE || how == HOST_OPEN_IN_PLACE) {
        int16_t r = open_output(m, how == HOST_OPEN_IN_PLACE, &opened, label);
        if (r < 0) return r;
        FILES.push_back(HOST_FILE{opened, {}, 0, 0, 0, 0, label, false, 0, false, {}, 0, 0, false});
        *fd = opened;
        return 0;
    }
    const bool reading = how == HOST_OPEN_READ || how == HOST_OPEN_HOLD;
    struct stat st;
    // A file is read-only by its owner write bit, as DOS files are, also for
    // a user who could write it anyway.
    bool creates = how == HOST_OPEN_CREATE_NEW;
    if (how == HOST_OPEN_UPDATE && COUNTED_STAT(m.PATH.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return FAILED_AS(CALL_OPEN, EISDIR);
        if (!(st.st_mode & S_IWUSR)) return FAILED_AS(CALL_OPEN, EACCES);
    }
    int flags = O_CLOEXEC;
    switch (how) {
    // An input never waits: a pipe without a writer opens at once, and is
    // then refused by its kind.
    case HOST_OPEN_READ:
    case HOST_OPEN_HOLD: flags |= O_RDONLY | O_NONBLOCK; break;
    case HOST_OPEN_UPDATE: flags |= O_RDWR; break;
    default: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    }
    do opened = COUNTED_OPEN(m.PATH, flags, creates ? &m.DIR : nullptr);
    while (opened < 0 && errno == EINTR);
    if (opened < 0) return NAME_FAILED(CALL_OPEN, errno, m);
    if (creates) dir_created(m.DIR, m.LEAF);
    bool known = COUNTED_FSTAT(opened, &st, HOST_FAULT_LOOKUP, m.PATH) == 0;
    if (known && S_ISDIR(st.st_mode)) {
        COUNTED_CLOSE(opened, m.PATH);
        return FAILED_AS(CALL_OPEN, EISDIR);
    }
    // A file to read is a regular file or a device; a pipe or a socket
    // would make the run wait for another program.
    if (reading && known && !S_ISREG(st.st_mode)) {
        if (!S_ISCHR(st.st_mode)) {
            COUNTED_CLOSE(opened, m.PATH);
            return FAILED_AS(CALL_OPEN, ENXIO);
        }
        clear_nonblock(opened);
    }
    if (how == HOST_OPEN_HOLD) {
        if (int16_t r = hold_input(m, &opened, &st, &known); r < 0) return r;
    }
    // A file whose kind the look-up could not tell is read as asked.
    bool reads_ahead = reading && known && S_ISREG(st.st_mode);
    uint64_t length = known && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    FILES.push_back(HOST_FILE{opened, {}, 0, 0, 0, 0, label, known, length, reads_ahead, {}, 0, 0, false});
    *fd = opened;
    return 0;
}

int16_t HOST_READ(int fd, void* buffer, size_t count, size_t* got) {
    CLEAR_ERROR();
    HOST_FILE* found = FIND(fd);
    if (found == nullptr) return HOST_NOT_OPEN;
    HOST_FILE& f = *found;
    if (f.READS_AHEAD) return READ_AHEAD(f, static_cast<char*>(buffer), count, got);
    FLUSH_FOR(f);
    ssize_t n = READ_ONCE(f, buffer, count);
    if (n < 0) return FD_FAILURE(errno);
    *got = static_cast<size_t>(n);
    return 0;
}

int16_t HOST_WRITE(int fd, const void* buffer, size_t count, size_t* wrote) {
    CLEAR_ERROR();
    HOST_FILE* found = FIND(fd);
    if (found == nullptr) return HOST_NOT_OPEN;
    HOST_FILE& f = *found;
    *wrote = 0;
    f.LENGTH_KNOWN = false;
    if (int code = FAULT_HERE(HOST_FAULT_WRITE, f.PATH)) f.POISON = code;
    if (f.PENDING < 0) return TAKE_PENDING(f);
    const char* p = static_cast<const char*>(buffer);
    if (f.GATHER.empty() && count > 0) {
        try {
            f.GATHER.resize(GATHER_SIZE);
        } catch (const std::bad_alloc&) {
            f.GATHER.clear();  // not gathered: straight to the file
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
    HOST_FILE* found = FIND(fd);
    if (found == nullptr) return HOST_NOT_OPEN;
    HOST_FILE& f = *found;
    int16_t r = FLUSH_GATHERED(f);
    if (r < 0) return r;
    return TAKE_PENDING(f);
}

int16_t HOST_SEEK(int fd, uint64_t position) {
    CLEAR_ERROR();
    HOST_FILE* found = FIND(fd);
    if (found == nullptr) return HOST_NOT_OPEN;
    HOST_FILE& f = *found;
    FLUSH_FOR(f);
    // What was read ahead is dropped: the next read starts at POSITION.
    f.AT = f.END = 0;
    if (COUNTED_SEEK(fd, position, f.PATH) < 0) return FD_FAILURE(errno);
    return 0;
}

int16_t HOST_LENGTH(int fd, uint64_t* length) {
    CLEAR_ERROR();
    HOST_FILE* found = FIND(fd);
    if (found == nullptr) return HOST_NOT_OPEN;
    HOST_FILE& f = *found;
    if (f.LENGTH_KNOWN) {
        // The question is still put to the fault plan, as the look-up it
        // stands for would be.
        if (int code = FAULT_HERE(HOST_FAULT_LENGTH, f.PATH)) {
            FAULTED(code);
            return FD_FAILURE(errno);
        }
        *length = f.LENGTH;
        return 0;
    }
    FLUSH_FOR(f);
    struct stat st;
    if (COUNTED_FSTAT(fd, &st, HOST_FAULT_LENGTH, f.PATH) != 0) return FD_FAILURE(errno);
    *length = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    return 0;
}

int16_t HOST_CLOSE(int fd) {
    CLEAR_ERROR();
    HOST_FILE* found = FIND(fd);
    if (found == nullptr) return HOST_NOT_OPEN;
    HOST_FILE& f = *found;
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

void HOST_FILES_RESET() {
    for (HOST_FILE& f : FILES) {
        FLUSH_GATHERED(f);
        CLOSE_QUIETLY(f.FD);
    }
    FILES.clear();
    forget_replacements();
    forget_listings();
    HOST_CALL_COUNT = {};
}
