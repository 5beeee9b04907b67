// The host layer's calls on directory entries by name: look-up, delete,
// remove a directory, rename (never replacing), and whether two
// names are one file.  Names are mapped by host_names.cpp.
#include "host_internal.h"

#include <cerrno>

using namespace HOST_LAYER;

namespace {

// A file is read-only by its owner write bit, as DOS files are.
bool READ_ONLY_FILE(const struct stat& st) { return !S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR); }

// Renames without ever replacing: the host's own no-replace rename, else a
// link under the new name and the old one removed.
int16_t MOVE_NO_REPLACE(const std::string& from, const std::string& to) {
    if (COUNTED_RENAME_NOREPLACE(from, to) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return FAILED_AS(CALL_RENAME, errno);
    if (COUNTED_LINK(from, to) != 0) return FAILED_AS(CALL_RENAME, errno);
    if (COUNTED_UNLINK(from) != 0) {
        int code = errno;
        COUNTED_UNLINK(to);
        return FAILED_AS(CALL_RENAME, code);
    }
    return 0;
}

}  // namespace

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
    if (COUNTED_UNLINK(m.PATH) != 0) return NAME_FAILED(CALL_DELETE, errno, m);
    return 0;
}

int16_t HOST_RMDIR(const char* name) {
    MAPPED m;
    if (int16_t r = START_CALL(name, m); r < 0) return r;
    if (COUNTED_RMDIR(m.PATH) == 0) return 0;
    return FAILED_AS(CALL_RMDIR, errno);
}

int16_t HOST_RENAME(const char* old_name, const char* new_name) {
    MAPPED from;
    MAPPED to;
    int16_t r = START_CALL(old_name, from, new_name, to);
    if (r < 0) return r;
    return MOVE_NO_REPLACE(from.PATH, to.PATH);
}

int16_t HOST_SAME_FILE(const char* name_a, const char* name_b) {
    MAPPED a;
    MAPPED b;
    if (int16_t r = START_CALL(name_a, a, name_b, b); r < 0) return r;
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
