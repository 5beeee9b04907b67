// The file layer: the driver table, handles, the ring of I/O objects and the
// SK_ calls on files and names.  The drivers' own work is elsewhere: the
// binary file driver "BFL" in sk_binfile.cpp, the line layer in sk_lines.cpp.
// Every host call goes through host.h.
#include "../host/host.h"
#include "sk.h"
#include "sk_io.h"

#include <cstring>

namespace {

// ---- drivers ---------------------------------------------------------------

constexpr uint16_t GROUP_MASK = 0x00F0;

SK_DENT* INSTALLED = nullptr;       // most recently installed first
SK_DENT* DEFAULT_DRIVER = nullptr;  // the installed "FIL"
SK_EXIT_ACTION EXIT_RECORD;
bool EXIT_REGISTERED = false;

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

// ---- handles ---------------------------------------------------------------
//
// A handle is a slot number (1 to SLOTS) in its low 8 bits and the slot's
// generation above them.  Closing a file moves its slot to the next
// generation, so an old handle no longer matches and is caught before any
// object is touched.

constexpr uint32_t SLOTS = 64;

struct SLOT {
    SK_IOOBJ* OBJECT;  // the bottom object of the open file, or null
    uint32_t GENERATION;
};

SLOT SLOT_TABLE[SLOTS] = {};

HANDLE HANDLE_OF(uint32_t index) { return ((SLOT_TABLE[index].GENERATION & 0xFFFFFFu) << 8) | (index + 1); }

SK_IOOBJ* OBJECT_OF(HANDLE handle) {
    uint32_t index = (handle & 0xFFu) - 1;
    if (index >= SLOTS) return nullptr;
    const SLOT& slot = SLOT_TABLE[index];
    if (slot.OBJECT == nullptr || (slot.GENERATION & 0xFFFFFFu) != handle >> 8) return nullptr;
    return slot.OBJECT;
}

}  // namespace

// The static chain: "FIL" first, then the drivers it relies on ("BFL",
// SK_SFILE, is sk_binfile.cpp's).
SK_DENT SK_FILE = {&SK_SFILE, "FIL", nullptr, nullptr, FIL_OPEN};
SK_DENT SK_DFILE = {&SK_VOL, "DFL", nullptr, nullptr, LISTING_OPEN};
SK_DENT SK_VOL = {&SK_NODE, "VFL", nullptr, nullptr, LISTING_OPEN};
SK_DENT SK_NODE = {nullptr, "NFL", nullptr, nullptr, LISTING_OPEN};

// ---- handles, for the drivers -----------------------------------------------------

int32_t SK_SLOT_FREE() {
    for (uint32_t i = 0; i < SLOTS; ++i)
        if (SLOT_TABLE[i].OBJECT == nullptr) return static_cast<int32_t>(i);
    return -1;
}

HANDLE SK_SLOT_FILL(int32_t slot, SK_IOOBJ* object) {
    SLOT_TABLE[slot].OBJECT = object;
    return HANDLE_OF(static_cast<uint32_t>(slot));
}

void SK_SLOT_EACH(void (*visit)(SK_IOOBJ* bottom)) {
    for (SLOT& slot : SLOT_TABLE)
        if (slot.OBJECT != nullptr) visit(slot.OBJECT);
}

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
    auto* made = static_cast<SK_IOOBJ*>(SK_ALLOC(bytes));  // zero-filled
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

int16_t SK_SEEK(HANDLE handle, uint16_t mode, int32_t* position) { return SK_IOW(handle, SK_IO_SEEK, &mode, position); }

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
    info->KEPT_BY_DIR = entry.KEPT_BY_DIR;
    info->LENGTH = SK_CLAMP32(entry.LENGTH);
    info->IS_LINK = entry.IS_LINK;
    return 0;
}

int16_t SK_DELETE(const char* name) {
    SK_SPEC parsed;
    struct SK_FPARSE rec {};
    int16_t r = SK_FPARSE(name, nullptr, parsed, &rec);
    if (r < 0) return r;
    if (rec.NAME == 0) return SK_ERR_NOTFOUND;  // names nothing: touch nothing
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

int16_t SK_IDENTIFY(const char* name, SK_FILE_ID* id) {
    SK_SPEC parsed;
    struct SK_FPARSE rec {};
    int16_t r = SK_FPARSE(name, nullptr, parsed, &rec);
    if (r < 0) return r;
    return SK_IDENTIFY_PARSED(parsed, rec, id);
}

int16_t SK_IDENTIFY_PARSED(const char* parsed, const struct SK_FPARSE& rec, SK_FILE_ID* id) {
    return HOST_IDENTIFY(parsed + rec.SYSTEM, id);
}

int16_t SK_SAME_ID(SK_FILE_ID& a, SK_FILE_ID& b) { return HOST_SAME_ID(a, b); }

int16_t SK_SAMEFILE(const char* name_a, const char* name_b) {
    SK_FILE_ID a;
    SK_FILE_ID b;
    int16_t r = SK_IDENTIFY(name_a, &a);
    if (r < 0) return r;
    r = SK_IDENTIFY(name_b, &b);
    if (r < 0) return r;
    return SK_SAME_ID(a, b);
}

int16_t SK_NOTREGULAR(const char* name) {
    SK_SPEC parsed;
    struct SK_FPARSE rec {};
    if (SK_FPARSE(name, nullptr, parsed, &rec) < 0) return 0;
    HOST_ENTRY entry{};
    if (HOST_LOOKUP(parsed + rec.SYSTEM, &entry) < 0) return 0;
    return entry.IS_REGULAR ? 0 : 1;
}

int16_t SK_COMMIT(uint16_t* failed) {
    size_t which = 0;
    int16_t r = HOST_COMMIT(&which);
    if (failed != nullptr) *failed = static_cast<uint16_t>(which);
    return r;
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
