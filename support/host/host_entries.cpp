// The host layer's calls on directory entries by name: look-up, delete,
// remove a directory, rename (never replacing), and whether two
// names are one file.  Names are mapped by host_names.cpp; each change is
// told to the directory's kept listing (host_listings.cpp).
#include "host_internal.h"
#include "host_paths.h"

#include <cerrno>

using namespace HOST_LAYER;

namespace {

// A file is read-only by its owner write bit, as DOS files are.
bool READ_ONLY_FILE(const struct stat& st) { return !S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR); }

// Renames without ever replacing (move_without_replacing).
int16_t MOVE_NO_REPLACE(const MAPPED& from, const MAPPED& to) {
    if (move_without_replacing(from.PATH, to.PATH, &from.DIR, &to.DIR) == 0) return 0;
    return FAILED_AS(CALL_RENAME, errno);
}

// ID's file looked up, once.
void look_up_file(SK_FILE_ID& id) {
    if (id.LOOKED_UP) return;
    struct stat st;
    id.LOOKED_UP = true;
    id.EXISTS = COUNTED_STAT(id.PATH.c_str(), &st) == 0;
    if (id.EXISTS) {
        id.DEV = st.st_dev;
        id.INO = st.st_ino;
    }
}

// Whether two names that do not both exist are one: the same name in the
// same directory.
int16_t same_place(const SK_FILE_ID& a, const SK_FILE_ID& b) {
    if (a.LEAF != b.LEAF) return 0;
    SK_FILE_ID da = a;
    SK_FILE_ID db = b;
    for (SK_FILE_ID* d : {&da, &db}) {
        struct stat st;
        if (d->DIR_KNOWN || COUNTED_STAT(DIR_PATH(d->DIR), &st) != 0) continue;
        d->DIR_KNOWN = true;
        d->DIR_DEV = st.st_dev;
        d->DIR_INO = st.st_ino;
    }
    if (da.DIR_KNOWN && db.DIR_KNOWN) return da.DIR_DEV == db.DIR_DEV && da.DIR_INO == db.DIR_INO ? 1 : 0;
    return a.PATH == b.PATH ? 1 : 0;
}

}  // namespace

bool HOST_LAYER::kept_by_dir(const std::string& dir, const struct stat& file) {
    uid_t user = effective_user();
    if (user == 0 || user == file.st_uid) return false;
    struct stat d;
    // A directory that cannot be told keeps nothing: the change itself will tell.
    if (COUNTED_STAT(DIR_PATH(dir), &d) != 0) return false;
    return (d.st_mode & S_ISVTX) != 0 && user != d.st_uid;
}

int16_t HOST_LOOKUP(const char* name, HOST_ENTRY* entry) {
    MAPPED m;
    if (int16_t r = START_CALL(name, m); r < 0) return r;
    struct stat st;
    if (COUNTED_LSTAT(m.PATH, &st) != 0) return NAME_FAILED(CALL_OPEN, errno, m);
    entry->IS_LINK = S_ISLNK(st.st_mode);
    if (entry->IS_LINK) {
        struct stat target;
        if (COUNTED_STAT(m.PATH.c_str(), &target) == 0) st = target;
        // A link that leads nowhere is still an entry of its directory.
        else if (errno != ENOENT) return NAME_FAILED(CALL_OPEN, errno, m);
    }
    entry->IS_DIR = S_ISDIR(st.st_mode);
    entry->IS_REGULAR = S_ISREG(st.st_mode);
    entry->READ_ONLY = READ_ONLY_FILE(st);
    // A link's file lies in the directory the link leads to.
    std::string dir = m.DIR;
    std::string end;
    if (entry->IS_LINK && link_end(m.PATH, end) == 0) dir = host_paths::dir_of(end);
    entry->KEPT_BY_DIR = kept_by_dir(dir, st);
    entry->LENGTH = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    return 0;
}

int16_t HOST_DELETE(const char* name) {
    MAPPED m;
    if (int16_t r = START_CALL(name, m); r < 0) return r;
    struct stat st;
    if (COUNTED_LSTAT(m.PATH, &st) != 0) return NAME_FAILED(CALL_DELETE, errno, m);
    if (S_ISDIR(st.st_mode)) return FAILED_AS(CALL_DELETE, EISDIR);
    if (READ_ONLY_FILE(st)) return FAILED_AS(CALL_DELETE, EACCES);
    if (COUNTED_UNLINK(m.PATH, &m.DIR) != 0) return NAME_FAILED(CALL_DELETE, errno, m);
    dir_removed(m.DIR, m.LEAF);
    return 0;
}

int16_t HOST_RMDIR(const char* name) {
    MAPPED m;
    if (int16_t r = START_CALL(name, m); r < 0) return r;
    if (COUNTED_RMDIR(m.PATH, &m.DIR) != 0) return FAILED_AS(CALL_RMDIR, errno);
    dir_removed(m.DIR, m.LEAF);
    return 0;
}

int16_t HOST_RENAME(const char* old_name, const char* new_name) {
    MAPPED from;
    MAPPED to;
    int16_t r = START_CALL(old_name, from, new_name, to);
    if (r < 0) return r;
    r = MOVE_NO_REPLACE(from, to);
    if (r < 0) return r;
    dir_renamed(from.DIR, from.LEAF, to.DIR, to.LEAF);
    return 0;
}

int16_t HOST_IDENTIFY(const char* name, SK_FILE_ID* id) {
    MAPPED m;
    if (int16_t r = START_CALL(name, m); r < 0) return r;
    *id = SK_FILE_ID{};
    id->PATH = m.PATH;
    id->DIR = m.DIR;
    id->LEAF = m.LEAF;
    id->DIR_KNOWN = m.DIR_ID.KNOWN;
    id->DIR_DEV = m.DIR_ID.DEV;
    id->DIR_INO = m.DIR_ID.INO;
    return 0;
}

int16_t HOST_SAME_ID(SK_FILE_ID& a, SK_FILE_ID& b) {
    // Where B does not exist, A is B only by name: A would exist just as
    // well if it were B, so A need not be looked up.
    look_up_file(b);
    if (!b.EXISTS) return same_place(a, b);
    look_up_file(a);
    if (a.EXISTS) return a.DEV == b.DEV && a.INO == b.INO ? 1 : 0;
    // One look-up failed: one host path is still one file, whatever the
    // look-up said of it.
    return a.PATH == b.PATH ? 1 : 0;
}
