// The binary file driver "BFL" (SK_SFILE): a file of bytes on the host,
// opened by kind (existing, new, created, appended, a unique name), read,
// written and positioned through host.h.  The bottom object of every open
// file is one of these.
#include "../host/host.h"
#include "sk.h"
#include "sk_io.h"

#include <cstring>

namespace {

// A host result; a descriptor the host says it never opened is the layer's
// own fault, and the run stops on it.
int16_t ON_HOST(int16_t r) {
    if (r == HOST_NOT_OPEN) SK_PANIC(0x8020);
    return r;
}

constexpr uint16_t KIND_MASK = 0x000F;
constexpr uint16_t WRITE_ACCESS = 0x0100;
constexpr uint16_t READ_LIMIT = 16384;

struct SK_BFILE {
    SK_IOOBJ IO;
    uint16_t MODE;      // the mode word as the binary driver received it
    int FD;             // the host's handle of the file
    uint32_t POSITION;  // offset of the next byte read or written
    uint32_t SIZE;      // length of the file as the layer knows it
};

void BFL_READ(SK_BFILE* file, SK_IOREQ* request) {
    auto* count = static_cast<uint16_t*>(request->ARG2);
    if (*count > READ_LIMIT) {
        *request->STATUS = SK_ERR_ARGUMENT;
        return;
    }
    // The end test costs no system call.
    if (file->POSITION >= file->SIZE) {
        *request->STATUS = SK_ERR_EOF;
        return;
    }
    if (*count == 0) {
        *request->STATUS = 0;
        return;
    }
    size_t got = 0;
    int16_t r = ON_HOST(HOST_READ(file->FD, request->ARG1, *count, &got));
    if (r < 0) {
        *request->STATUS = r;
        return;
    }
    file->POSITION += static_cast<uint32_t>(got);
    *count = static_cast<uint16_t>(got);
    *request->STATUS = 0;
}

void BFL_WRITE(SK_BFILE* file, SK_IOREQ* request) {
    uint16_t count = *static_cast<uint16_t*>(request->ARG2);
    if (!(file->MODE & WRITE_ACCESS)) {
        *request->STATUS = SK_ERR_READONLY;
        return;
    }
    if (count == 0) {
        *request->STATUS = 0;
        return;
    }
    size_t wrote = 0;
    int16_t r = ON_HOST(HOST_WRITE(file->FD, request->ARG1, count, &wrote));
    if (r >= 0 && wrote < count) r = wrote == 0 ? SK_ERR_DISKFULL : SK_ERR_WRITEFAULT;
    if (r < 0) {
        // The position stays; the host's own offset is brought back to it so
        // that a later write goes where the layer says.
        ON_HOST(HOST_SEEK(file->FD, file->POSITION));
        *request->STATUS = r;
        return;
    }
    file->POSITION += count;
    if (file->POSITION > file->SIZE) file->SIZE = file->POSITION;
    *request->STATUS = 0;
}

void BFL_SEEK(SK_BFILE* file, SK_IOREQ* request) {
    uint16_t how = *static_cast<uint16_t*>(request->ARG1);
    auto* position = static_cast<int32_t*>(request->ARG2);
    int64_t target;
    switch (how) {
    case 1: target = *position; break;
    case 2: target = static_cast<int64_t>(file->SIZE) + *position; break;
    case 3: target = static_cast<int64_t>(file->POSITION) + *position; break;
    default: *request->STATUS = SK_ERR_NOTSUPPORTED; return;
    }
    if (target > static_cast<int64_t>(file->SIZE)) target = file->SIZE;
    if (target < 0) target = 0;
    // The host's offset always equals POSITION, so staying put needs no call.
    if (static_cast<uint32_t>(target) != file->POSITION &&
        ON_HOST(HOST_SEEK(file->FD, static_cast<uint64_t>(target))) < 0)
        SK_PANIC(0x8001);
    file->POSITION = static_cast<uint32_t>(target);
    *position = static_cast<int32_t>(target);
    *request->STATUS = 0;
}

void BFL_HANDLER(SK_IOOBJ* self, SK_IOREQ* request) {
    auto* file = reinterpret_cast<SK_BFILE*>(self);
    switch (request->CODE) {
    case SK_IO_READ: BFL_READ(file, request); return;
    case SK_IO_WRITE: BFL_WRITE(file, request); return;
    case SK_IO_SEEK: BFL_SEEK(file, request); return;
    case SK_IO_FLUSH:
        *request->STATUS = (file->MODE & WRITE_ACCESS) ? ON_HOST(HOST_FLUSH(file->FD)) : SK_ERR_READONLY;
        return;
    case SK_IO_SETSIZE:
        // The host layer offers no way to change a file's length.
        *request->STATUS = (file->MODE & WRITE_ACCESS) ? SK_ERR_NOTSUPPORTED : SK_ERR_READONLY;
        return;
    case SK_IO_CLOSE: {
        int16_t r = ON_HOST(HOST_CLOSE(file->FD));
        SK_IOROOT(self, request);  // frees the object
        *request->STATUS = r;
        return;
    }
    default: SK_IOROOT(self, request); return;
    }
}

// Opens the host file for kinds 0 to 3; fills FD, POSITION and SIZE.
int16_t BFL_OPEN_KIND(SK_BFILE* file, const char* host_name, uint16_t kind) {
    switch (kind) {
    case 0:
    case 3: {
        HOST_OPEN_HOW how = (file->MODE & WRITE_ACCESS)   ? HOST_OPEN_UPDATE
                            : (file->MODE & SK_OPEN_HELD) ? HOST_OPEN_HOLD
                                                          : HOST_OPEN_READ;
        int16_t r = HOST_OPEN(host_name, how, &file->FD);
        if (r < 0) return r;
        uint64_t length = 0;
        if (ON_HOST(HOST_LENGTH(file->FD, &length)) < 0) SK_PANIC(0x8002);
        file->SIZE = SK_CLAMP32(length);
        file->POSITION = 0;
        if (kind == 3) {
            if (file->SIZE != 0 && ON_HOST(HOST_SEEK(file->FD, file->SIZE)) < 0) SK_PANIC(0x8002);
            file->POSITION = file->SIZE;
        }
        return 0;
    }
    case 1: return HOST_OPEN(host_name, HOST_OPEN_CREATE_NEW, &file->FD);
    // Put in place whole by SK_COMMIT (or written directly: a device, a pipe).
    case 2:
        return HOST_OPEN(host_name, (file->MODE & SK_OPEN_IN_PLACE) ? HOST_OPEN_IN_PLACE : HOST_OPEN_REPLACE,
                         &file->FD);
    default: return SK_ERR_NOTSUPPORTED;
    }
}

// Kind 4: "ftmptmpa.tmp" to "ftmptmpz.tmp" in the name's directory, the
// first that can be created new.  The full name is written back to NAME.
int16_t BFL_OPEN_UNIQUE(SK_BFILE* file, const SK_SPEC& parsed, const struct SK_FPARSE& rec, char* name) {
    static constexpr char BASE[] = "ftmptmpa.tmp";
    size_t keep = static_cast<size_t>(rec.SYSTEM) + rec.DEVICE + rec.PATH;
    if (keep + sizeof BASE > SK_SPEC_SIZE) return SK_ERR_BADPATH;
    SK_SPEC unique;
    std::memcpy(unique, parsed, keep);
    std::memcpy(unique + keep, BASE, sizeof BASE);
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        unique[keep + 7] = letter;
        if (HOST_OPEN(unique + rec.SYSTEM, HOST_OPEN_CREATE_NEW, &file->FD) < 0) continue;
        std::memcpy(name, unique, keep + sizeof BASE);
        file->MODE |= WRITE_ACCESS;
        return 0;
    }
    return SK_ERR_GENERAL;
}

int16_t BFL_OPEN(HANDLE* handle, char* name, uint16_t mode) {
    SK_SPEC parsed;
    struct SK_FPARSE rec {};
    int16_t r = SK_FPARSE(name, nullptr, parsed, &rec);
    if (r < 0) return r;
    SK_IOOBJ* object = nullptr;
    r = SK_IOALLOC(&object, sizeof(SK_BFILE), BFL_HANDLER);
    if (r < 0) return r;
    auto* file = reinterpret_cast<SK_BFILE*>(object);
    file->MODE = mode;
    file->FD = -1;
    int32_t slot = SK_SLOT_FREE();
    uint16_t kind = mode & KIND_MASK;
    if (kind > 4) {
        r = SK_ERR_NOTSUPPORTED;
    } else if (slot < 0) {
        r = SK_ERR_NOMEMORY;  // as the host's "too many open files"
    } else if (kind == 4) {
        r = BFL_OPEN_UNIQUE(file, parsed, rec, name);
    } else {
        r = BFL_OPEN_KIND(file, parsed + rec.SYSTEM, kind);
    }
    if (r < 0) {
        if (file->FD >= 0) ON_HOST(HOST_CLOSE(file->FD));
        SK_FREE(object);
        return r;
    }
    *handle = SK_SLOT_FILL(slot, object);
    return 0;
}

// Gathered writes of every file still open reach the host before the run
// ends, as the system's own files would at the end of a process; outputs
// not put in place by SK_COMMIT are removed: the run failed, and their
// names keep what they held.
void BFL_REMOVE() {
    SK_SLOT_EACH([](SK_IOOBJ* bottom) {
        auto* file = reinterpret_cast<SK_BFILE*>(bottom);
        if (file->MODE & WRITE_ACCESS) ON_HOST(HOST_FLUSH(file->FD));
    });
    HOST_DISCARD();
}

}  // namespace

SK_DENT SK_SFILE = {&SK_DFILE, "BFL", nullptr, BFL_REMOVE, BFL_OPEN};
