// The file layer: drivers, handles, the ring of I/O objects and the binary
// file driver.  Every host call goes through host.h.
#include "host.h"
#include "sk.h"
#include "sk_io.h"

#include <cstring>

int32_t SK_OSERR = 0;

namespace {

// ---- drivers ---------------------------------------------------------------

int16_t FIL_OPEN(HANDLE* handle, char* name, uint16_t mode);
int16_t BFL_OPEN(HANDLE* handle, char* name, uint16_t mode);
int16_t LISTING_OPEN(HANDLE* handle, char* name, uint16_t mode);
void BFL_REMOVE();

SK_DENT* INSTALLED = nullptr;      // most recently installed first
SK_DENT* DEFAULT_DRIVER = nullptr; // the installed "FIL"
SK_EXIT_ACTION EXIT_RECORD;
bool EXIT_REGISTERED = false;

// ---- handles ---------------------------------------------------------------
//
// A handle is a slot number (1 to SLOTS) in its low 8 bits and the slot's
// generation above them.  Closing a file moves its slot to the next
// generation, so an old handle no longer matches and is caught before any
// object is touched.

constexpr uint32_t SLOTS = 64;

struct SLOT {
    SK_IOOBJ* OBJECT;   // the bottom object of the open file, or null
    uint32_t GENERATION;
};

SLOT SLOT_TABLE[SLOTS] = {};

HANDLE HANDLE_OF(uint32_t index) {
    return ((SLOT_TABLE[index].GENERATION & 0xFFFFFFu) << 8) | (index + 1);
}

SK_IOOBJ* OBJECT_OF(HANDLE handle) {
    uint32_t index = (handle & 0xFFu) - 1;
    if (index >= SLOTS) return nullptr;
    const SLOT& slot = SLOT_TABLE[index];
    if (slot.OBJECT == nullptr || (slot.GENERATION & 0xFFFFFFu) != handle >> 8) return nullptr;
    return slot.OBJECT;
}

int32_t FREE_SLOT() {
    for (uint32_t i = 0; i < SLOTS; ++i)
        if (SLOT_TABLE[i].OBJECT == nullptr) return static_cast<int32_t>(i);
    return -1;
}

// ---- the binary file object ------------------------------------------------

constexpr uint16_t KIND_MASK = 0x000F;
constexpr uint16_t GROUP_MASK = 0x00F0;
constexpr uint16_t WRITE_ACCESS = 0x0100;
constexpr uint16_t READ_LIMIT = 16384;

struct SK_BFILE {
    SK_IOOBJ IO;
    uint16_t MODE;       // the mode word as the binary driver received it
    int FD;              // the host's handle of the file
    uint32_t POSITION;   // offset of the next byte read or written
    uint32_t SIZE;       // length of the file as the layer knows it
};

uint32_t CLAMP32(uint64_t value) { return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value); }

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
    int16_t r = HOST_READ(file->FD, request->ARG1, *count, &got);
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
    int16_t r = HOST_WRITE(file->FD, request->ARG1, count, &wrote);
    if (r >= 0 && wrote < count) r = wrote == 0 ? SK_ERR_DISKFULL : SK_ERR_WRITEFAULT;
    if (r < 0) {
        // The position stays; the host's own offset is brought back to it so
        // that a later write goes where the layer says.
        HOST_SEEK(file->FD, file->POSITION);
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
        HOST_SEEK(file->FD, static_cast<uint64_t>(target)) < 0)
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
        *request->STATUS = (file->MODE & WRITE_ACCESS) ? HOST_FLUSH(file->FD) : SK_ERR_READONLY;
        return;
    case SK_IO_SETSIZE:
        // The host layer offers no way to change a file's length.
        *request->STATUS = (file->MODE & WRITE_ACCESS) ? SK_ERR_NOTSUPPORTED : SK_ERR_READONLY;
        return;
    case SK_IO_CLOSE: {
        int16_t r = HOST_CLOSE(file->FD);
        SK_IOROOT(self, request);   // frees the object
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
        HOST_OPEN_HOW how = (file->MODE & WRITE_ACCESS) ? HOST_OPEN_UPDATE : HOST_OPEN_READ;
        int16_t r = HOST_OPEN(host_name, how, &file->FD);
        if (r < 0) return r;
        uint64_t length = 0;
        if (HOST_LENGTH(file->FD, &length) < 0) SK_PANIC(0x8002);
        file->SIZE = CLAMP32(length);
        file->POSITION = 0;
        if (kind == 3) {
            if (file->SIZE != 0 && HOST_SEEK(file->FD, file->SIZE) < 0) SK_PANIC(0x8002);
            file->POSITION = file->SIZE;
        }
        return 0;
    }
    case 1: return HOST_OPEN(host_name, HOST_OPEN_CREATE_NEW, &file->FD);
    case 2: return HOST_OPEN(host_name, HOST_OPEN_CREATE, &file->FD);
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
    int32_t slot = FREE_SLOT();
    uint16_t kind = mode & KIND_MASK;
    if (kind > 4) {
        r = SK_ERR_NOTSUPPORTED;
    } else if (slot < 0) {
        r = SK_ERR_NOMEMORY;   // as the host's "too many open files"
    } else if (kind == 4) {
        r = BFL_OPEN_UNIQUE(file, parsed, rec, name);
    } else {
        r = BFL_OPEN_KIND(file, parsed + rec.SYSTEM, kind);
    }
    if (r < 0) {
        if (file->FD >= 0) HOST_CLOSE(file->FD);
        SK_FREE(object);
        return r;
    }
    SLOT_TABLE[slot].OBJECT = object;
    *handle = HANDLE_OF(static_cast<uint32_t>(slot));
    return 0;
}

// Gathered writes of every file still open reach the host before the run
// ends, as the system's own files would at the end of a process.
void BFL_REMOVE() {
    for (SLOT& slot : SLOT_TABLE) {
        if (slot.OBJECT == nullptr) continue;
        auto* file = reinterpret_cast<SK_BFILE*>(slot.OBJECT);
        if (file->MODE & WRITE_ACCESS) HOST_FLUSH(file->FD);
    }
}

// Directory, drive and system listings: no part of the program opens them.
int16_t LISTING_OPEN(HANDLE*, char*, uint16_t) { return SK_ERR_NOTSUPPORTED; }

int16_t FIL_OPEN(HANDLE* handle, char* name, uint16_t mode) {
    if (mode & 0x8000) return SK_ERR_BADDEVICE;
    uint16_t group = mode & GROUP_MASK;
    switch (group) {
    case 0x40: return SK_ERR_NODRIVER;
    case 0x30: return SK_DFILE.OPEN(handle, name, mode);
    case 0x50: return SK_VOL.OPEN(handle, name, mode);
    case 0x60: return SK_NODE.OPEN(handle, name, mode);
    default: break;
    }
    uint16_t binary_mode = mode;
    if (group == 0x20 || group == 0x10) binary_mode = static_cast<uint16_t>(mode & ~group);
    int16_t r = SK_SFILE.OPEN(handle, name, binary_mode);
    if (r < 0 || group != 0x20) return r;
    return SK_LINES_PUSH(handle);
}

bool SAME_NAME(const char* a, const char* b) {
    for (size_t i = 0; i < 3; ++i) {
        if (SK_TOFOLD(static_cast<uint8_t>(a[i])) != SK_TOFOLD(static_cast<uint8_t>(b[i]))) return false;
        if (a[i] == '\0') return true;
    }
    return true;
}

void REMOVE_ALL() {
    for (SK_DENT* d = INSTALLED; d != nullptr; d = d->NEXT)
        if (d->REMOVE) d->REMOVE();
}

}  // namespace

// The static chain: "FIL" first, then the drivers it relies on.
SK_DENT SK_FILE = {&SK_SFILE, "FIL", nullptr, nullptr, FIL_OPEN};
SK_DENT SK_SFILE = {&SK_DFILE, "BFL", nullptr, BFL_REMOVE, BFL_OPEN};
SK_DENT SK_DFILE = {&SK_VOL, "DFL", nullptr, nullptr, LISTING_OPEN};
SK_DENT SK_VOL = {&SK_NODE, "VFL", nullptr, nullptr, LISTING_OPEN};
SK_DENT SK_NODE = {nullptr, "NFL", nullptr, nullptr, LISTING_OPEN};

// ---- installation and look-up ------------------------------------------------

int16_t SK_INST(std::initializer_list<SK_DENT*> chains) {
    for (SK_DENT* entry : chains) {
        while (entry != nullptr) {
            // Installing relinks the entry, so its successor is taken first.
            SK_DENT* next = entry->NEXT;
            if (SK_DEVFND(entry->NAME, nullptr) == nullptr) {
                entry->NEXT = INSTALLED;
                INSTALLED = entry;
                if (SAME_NAME(entry->NAME, "FIL")) DEFAULT_DRIVER = entry;
                if (entry->INSTALL) entry->INSTALL();
            }
            entry = next;
        }
    }
    if (!EXIT_REGISTERED) {
        SK_ONEXIT(&EXIT_RECORD, REMOVE_ALL);
        EXIT_REGISTERED = true;
    }
    return 0;
}

SK_DENT* SK_DEVFND(const char* name, SK_DENT** preceding) {
    SK_DENT* before = nullptr;
    for (SK_DENT* d = INSTALLED; d != nullptr; before = d, d = d->NEXT) {
        if (SAME_NAME(d->NAME, name)) {
            if (preceding) *preceding = before;
            return d;
        }
    }
    return nullptr;
}

// ---- the request machinery -----------------------------------------------------

int16_t SK_IOALLOC(SK_IOOBJ** object, uint16_t size, SK_IOHANDLER handler) {
    size_t bytes = size < sizeof(SK_IOOBJ) ? sizeof(SK_IOOBJ) : size;
    auto* made = static_cast<SK_IOOBJ*>(SK_ALLOC(bytes));   // zero-filled
    if (made == nullptr) return SK_ERR_NOMEMORY;
    made->LINK = made;
    made->HANDLER = handler;
    *object = made;
    return 0;
}

void SK_IOROOT(SK_IOOBJ* self, SK_IOREQ* request) {
    switch (request->CODE) {
    case 0: SK_PANIC(0x8429);
    case SK_IO_CLOSE:
        for (SLOT& slot : SLOT_TABLE) {
            if (slot.OBJECT == self) {
                slot.OBJECT = nullptr;
                ++slot.GENERATION;
            }
        }
        SK_FREE(self);
        *request->STATUS = 0;
        return;
    case SK_IO_NOP: *request->STATUS = 0; return;
    case SK_IO_PUSH: {
        auto* layer = static_cast<SK_IOOBJ*>(request->ARG1);
        layer->LINK = self->LINK;
        self->LINK = layer;
        *request->STATUS = 0;
        return;
    }
    case SK_IO_POP:
        if (self->LINK != self) self->LINK = self->LINK->LINK;
        *request->STATUS = 0;
        return;
    default: *request->STATUS = SK_ERR_NOTSUPPORTED; return;
    }
}

int16_t SK_IOW(HANDLE handle, uint16_t code, void* arg1, void* arg2) {
    SK_IOOBJ* bottom = OBJECT_OF(handle);
    if (bottom == nullptr) SK_PANIC(0x8428);
    int16_t status = 0;
    SK_IOREQ request{code, &status, arg1, arg2};
    SK_IOOBJ* top = bottom->LINK;
    top->HANDLER(top, &request);
    return status;
}

// ---- the calls -------------------------------------------------------------------

int16_t SK_OPEN(HANDLE* handle, char* name, uint16_t mode) {
    // "XXX:" names a driver; parsed names ("LOC::...") never do.
    size_t length = std::strlen(name);
    if (length >= 4 && name[3] == ':' && (length == 4 || name[4] != ':')) {
        char driver[4] = {name[0], name[1], name[2], '\0'};
        if (SK_DENT* d = SK_DEVFND(driver, nullptr)) return d->OPEN(handle, name + 4, mode);
    }
    if (DEFAULT_DRIVER == nullptr) return SK_ERR_NODRIVER;
    return DEFAULT_DRIVER->OPEN(handle, name, mode);
}

int16_t SK_READ(HANDLE handle, void* buffer, uint16_t count) {
    uint16_t delivered = count;
    int16_t status = SK_IOW(handle, SK_IO_READ, buffer, &delivered);
    return status == 0 ? static_cast<int16_t>(delivered) : status;
}

int16_t SK_WRITE(HANDLE handle, const void* buffer, uint16_t count) {
    return SK_IOW(handle, SK_IO_WRITE, const_cast<void*>(buffer), &count);
}

int16_t SK_SEEK(HANDLE handle, uint16_t mode, int32_t* position) {
    return SK_IOW(handle, SK_IO_SEEK, &mode, position);
}

int16_t SK_FLUSH(HANDLE handle) { return SK_IOW(handle, SK_IO_FLUSH, nullptr, nullptr); }

int16_t SK_CLOSE(HANDLE handle) {
    if (handle == 0) return 0;
    return SK_IOW(handle, SK_IO_CLOSE, nullptr, nullptr);
}

int16_t SK_FINFO(const char* name, SK_FINFO_REC* info) {
    SK_SPEC parsed;
    struct SK_FPARSE rec {};
    int16_t r = SK_FPARSE(name, nullptr, parsed, &rec);
    if (r < 0) return r;
    // A name without its name component is no entry of a directory.
    if (rec.NAME == 0) return SK_ERR_NOTFOUND;
    HOST_ENTRY entry{};
    r = HOST_LOOKUP(parsed + rec.SYSTEM, &entry);
    if (r < 0) return r;
    info->IS_DIR = entry.IS_DIR;
    info->READ_ONLY = entry.READ_ONLY;
    info->LENGTH = CLAMP32(entry.LENGTH);
    return 0;
}

int16_t SK_DELETE(const char* name) {
    SK_SPEC parsed;
    struct SK_FPARSE rec {};
    int16_t r = SK_FPARSE(name, nullptr, parsed, &rec);
    if (r < 0) return r;
    if (rec.NAME == 0) return SK_ERR_NOTFOUND;   // names nothing: touch nothing
    SK_FINFO_REC info{};
    r = SK_FINFO(parsed, &info);
    if (r < 0) return r;
    return info.IS_DIR ? HOST_RMDIR(parsed + rec.SYSTEM) : HOST_DELETE(parsed + rec.SYSTEM);
}

int16_t SK_RENAME(const char* old_name, const char* new_name) {
    SK_SPEC old_parsed;
    SK_SPEC new_parsed;
    struct SK_FPARSE old_rec {};
    struct SK_FPARSE new_rec {};
    int16_t r = SK_FPARSE(old_name, nullptr, old_parsed, &old_rec);
    if (r < 0) return r;
    r = SK_FPARSE(new_name, nullptr, new_parsed, &new_rec);
    if (r < 0) return r;
    SK_FINFO_REC info{};
    r = SK_FINFO(old_parsed, &info);
    if (r < 0) return r;
    // An existing file is never replaced; the host's rename refuses too,
    // should one appear after this look-up.  Another drive names no place.
    r = SK_FINFO(new_parsed, &info);
    if (r == SK_ERR_BADDEVICE) return r;
    if (r != SK_ERR_NOTFOUND) return SK_ERR_EXISTS;
    return HOST_RENAME(old_parsed + old_rec.SYSTEM, new_parsed + new_rec.SYSTEM);
}

int16_t SK_SAMEFILE(const char* name_a, const char* name_b) {
    SK_SPEC a;
    SK_SPEC b;
    struct SK_FPARSE rec_a {};
    struct SK_FPARSE rec_b {};
    int16_t r = SK_FPARSE(name_a, nullptr, a, &rec_a);
    if (r < 0) return r;
    r = SK_FPARSE(name_b, nullptr, b, &rec_b);
    if (r < 0) return r;
    return HOST_SAME_FILE(a + rec_a.SYSTEM, b + rec_b.SYSTEM);
}

int16_t SK_NOTREGULAR(const char* name) {
    SK_SPEC parsed;
    struct SK_FPARSE rec {};
    if (SK_FPARSE(name, nullptr, parsed, &rec) < 0) return 0;
    HOST_ENTRY entry{};
    if (HOST_LOOKUP(parsed + rec.SYSTEM, &entry) < 0) return 0;
    return entry.IS_REGULAR ? 0 : 1;
}

void SK_FILE_RESET() {
    for (uint32_t i = 0; i < SLOTS; ++i)
        if (SLOT_TABLE[i].OBJECT != nullptr) SK_CLOSE(HANDLE_OF(i));
    for (SLOT& slot : SLOT_TABLE) slot = {};
    SK_FILE.NEXT = &SK_SFILE;
    SK_SFILE.NEXT = &SK_DFILE;
    SK_DFILE.NEXT = &SK_VOL;
    SK_VOL.NEXT = &SK_NODE;
    SK_NODE.NEXT = nullptr;
    INSTALLED = nullptr;
    DEFAULT_DRIVER = nullptr;
    EXIT_REGISTERED = false;
    SK_OSERR = 0;
}
