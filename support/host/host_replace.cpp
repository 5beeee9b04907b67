// Outputs put in place whole.  An output that leads to a regular file, or to
// no file yet, is written under a temporary name of its own beside the file
// it leads to and put onto that file's name in one step by HOST_COMMIT; what
// is not committed is removed by HOST_DISCARD, or by a signal that ends the
// run.  The input of an in-place run is held (locked) from its open to the
// step that puts its result in its place, so that two such runs on one file
// take turns.
//
// The entries of a directory change in a few places only, each telling the
// directory's kept listing what it did: create_temporary makes a temporary,
// take_final_name puts one onto its final name and give_back_final_name
// takes that back, remove_replaced removes the file it replaced,
// remove_temporary removes one; and the signal handler of host_system.cpp,
// on the way out of the process.  Each is made relative to the folder held
// open since the temporary's creation.
//
// A file made whole at once (replace_file, for --to) takes the outputs' way:
// a temporary in a signal slot in the file's folder held open, then
// take_final_name.
//
// New files made all or none (place_new_files, for --split) take the same
// way: temporaries beside their names in their folder held open, put in
// place by take_final_name, never over a file; their maker holds the ending
// signals throughout and takes back what it made (the placed ones too, where
// their names still lead to them) when one comes.
#include "host_internal.h"
#include "host_paths.h"

#include <cerrno>
#include <fcntl.h>

using namespace HOST_LAYER;

namespace {

// An output written under TEMPORARY until it is renamed onto FINAL, both in
// the folder AT, held open from the temporary's creation on: every change
// the output makes is made there by leaf, wherever the path that named the
// folder leads meanwhile.
struct replacement {
    std::string TEMPORARY;
    std::string FINAL;
    FOLDER AT;
    bool OWNS_FOLDER;  // AT is closed with the replacement; else its maker's
    size_t SLOT;       // its signal slot, or NO_SLOT
    bool REPLACES;     // FINAL was a file when the output was opened
    bool NEW_ONLY;     // put in place only where FINAL names no file
    dev_t DEV;         // the temporary's file, as it was created
    ino_t INO;
};
// The slot of a temporary whose maker holds the ending signals until it has
// put it in place or taken it back (place_new_files).
constexpr size_t NO_SLOT = SIGNAL_SLOTS;
std::vector<replacement> REPLACEMENTS;  // in the order they were opened
bool SLOT_TAKEN[SIGNAL_SLOTS] = {};

// The input of an in-place run, from its open to HOST_COMMIT.
struct held_input {
    bool ACTIVE;
    std::string PATH;  // as mapped: its host name as it was found
    int LOCK_FD;       // keeps the lock once the input itself is closed
    bool REGULAR;
    mode_t MODE;
};
held_input HELD = {false, {}, -1, false, 0};

constexpr int MOST_LINK_STEPS = 40;  // as the host's own limit on a chain
constexpr int MOST_NAME_TRIES = 100;

// PATH when it is no symbolic link, else the end of its chain.
int file_of_name(const std::string& path, std::string& end) {
    struct stat st;
    if (COUNTED_LSTAT(path, &st) == 0 && S_ISLNK(st.st_mode)) return link_end(path, end);
    end = path;
    return 0;
}

// ".picvert-" and six letters or digits, beside FINAL.
std::string temporary_name(const std::string& final_path, uint64_t& state) {
    static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    state += 0x9E3779B97F4A7C15u;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    z ^= z >> 31;
    std::string leaf = ".picvert-";
    for (int i = 0; i < 6; ++i, z /= 62) leaf += LETTERS[z % 62];
    return join(host_paths::dir_of(final_path), leaf);
}

std::string leaf(const std::string& path) { return host_paths::leaf_of(path); }

// DIR held open as a FOLDER, an interrupted open made again.  0, or -1 with errno.
int open_folder(const std::string& dir, const std::string& label, FOLDER* folder) {
    int done;
    do done = COUNTED_OPEN_FOLDER(dir, label, folder);
    while (done != 0 && errno == EINTR);
    return done;
}

// A temporary for FINAL, created new with BITS in FINAL's folder (SHARED, or
// one opened for it) and recorded in INTO before any signal can end the run:
// an output's in REPLACEMENTS, with a slot by which the signal handler
// removes it; a new file's (NEW_ONLY) in its maker's list, without one.
// 0 with *FD, or an errno.
int create_temporary(const std::string& final_path, mode_t bits, bool replaces, int* fd,
                     std::vector<replacement>& into = REPLACEMENTS, bool new_only = false,
                     const FOLDER* shared = nullptr) {
    size_t slot = 0;
    if (new_only) slot = NO_SLOT;
    else {
        while (slot < SIGNAL_SLOTS && SLOT_TAKEN[slot]) ++slot;
        if (slot == SIGNAL_SLOTS) return EMFILE;
    }
    FOLDER at{-1, host_paths::dir_of(final_path)};
    if (shared != nullptr) at = *shared;
    else if (open_folder(at.PATH, final_path, &at) != 0) return errno;
    uint64_t state = name_seed();
    signals_held held;
    for (int tries = 0; tries < MOST_NAME_TRIES; ++tries) {
        std::string temporary = temporary_name(final_path, state);
        // It must fit the slot a signal removes it by.
        if (slot != NO_SLOT && !signal_removes(slot, at.FD, leaf(temporary))) {
            if (shared == nullptr) CLOSE_FOLDER(at);
            return ENAMETOOLONG;
        }
        int opened = COUNTED_CREATE_AT(at, leaf(temporary), bits, final_path);
        if (opened < 0) {
            if (slot != NO_SLOT) signal_forgets(slot);
            if (errno == EEXIST || errno == EINTR) continue;
            int code = errno;
            if (shared == nullptr) CLOSE_FOLDER(at);
            return code;
        }
        dir_created(at.PATH, leaf(temporary));
        if (slot != NO_SLOT) SLOT_TAKEN[slot] = true;
        // A new file's own identity, so that taking it back removes nothing
        // another program put under its name.
        struct stat st {};
        if (new_only && COUNTED_FSTAT(opened, &st, HOST_FAULT_LOOKUP, final_path) != 0) st = {};
        into.push_back(
            replacement{temporary, final_path, at, shared == nullptr, slot, replaces, new_only, st.st_dev, st.st_ino});
        *fd = opened;
        return 0;
    }
    if (shared == nullptr) CLOSE_FOLDER(at);
    return EEXIST;
}

void forget(replacement& r) {
    if (r.SLOT != NO_SLOT) {
        signal_forgets(r.SLOT);
        SLOT_TAKEN[r.SLOT] = false;
    }
    if (r.OWNS_FOLDER) CLOSE_FOLDER(r.AT);
}

// How an output took its final name, and so how it gives it back.
enum placed_how : uint8_t {
    PLACED_NEW,   // renamed onto a name that held no file: renamed back
    EXCHANGED,    // exchanged with the file it replaces, now under the
                  // temporary's name: exchanged back, or removed at the end
    PLACED_OVER,  // renamed over the file it replaces (a file system that
                  // can neither exchange nor link it): that file is gone
};

// FROM and TO, both in R's folder, exchanged: by the host's exchange, else
// by way of a spare name beside them, so that TO always names a whole file.
// 0, or -1 with errno (ENOSYS, EINVAL, ENOTSUP: no exchange here).
int exchange_names(const replacement& r, const std::string& from, const std::string& to) {
    int done;
    do done = COUNTED_EXCHANGE_AT(r.AT, from, to, r.FINAL);
    while (done != 0 && errno == EINTR);
    if (done == 0 || (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)) return done;
    uint64_t state = name_seed();
    for (int tries = 0; tries < MOST_NAME_TRIES; ++tries) {
        done = COUNTED_EXCHANGE_BY_LINK_AT(r.AT, from, to, leaf(temporary_name(r.FINAL, state)), r.FINAL);
        if (done == 0 || (errno != EEXIST && errno != EINTR)) return done;
    }
    return done;
}

// R put onto its final name in one step.  A file that is replaced is
// exchanged with it, and removed under the temporary name only once every
// output of the run has its name (remove_replaced).  The exchange also spares
// two waits a rename over it costs: the host writes the replacement out at
// once, and freeing the old file waits for that file's own writing out.  A
// new name, or a file system that can neither exchange nor link the file it
// replaces, takes a rename.  0 with *HOW, or -1 with errno and every file as
// it was.
int take_final_name(const replacement& r, placed_how* how) {
    const std::string temporary = leaf(r.TEMPORARY);
    const std::string final_leaf = leaf(r.FINAL);
    if (r.NEW_ONLY) {
        if (move_without_replacing_at(r.AT, temporary, final_leaf, r.FINAL) != 0) return -1;
        dir_renamed(r.AT.PATH, temporary, r.AT.PATH, final_leaf);
        *how = PLACED_NEW;
        return 0;
    }
    if (r.REPLACES) {
        if (exchange_names(r, temporary, final_leaf) == 0) {
            // The names stay; only what they name was exchanged.
            dir_renamed(r.AT.PATH, temporary, r.AT.PATH, temporary);
            *how = EXCHANGED;
            return 0;
        }
        if (errno != ENOENT && errno != EINVAL && errno != ENOSYS) return -1;
    }
    int done;
    do done = COUNTED_RENAME_AT(r.AT, temporary, final_leaf, r.FINAL);
    while (done != 0 && errno == EINTR);
    if (done != 0) return -1;
    dir_renamed(r.AT.PATH, temporary, r.AT.PATH, final_leaf);
    *how = r.REPLACES ? PLACED_OVER : PLACED_NEW;
    return 0;
}

// R's final name given back as take_final_name found it, where it can be:
// R is then under its temporary's name again.
void give_back_final_name(const replacement& r, placed_how how) {
    const std::string temporary = leaf(r.TEMPORARY);
    const std::string final_leaf = leaf(r.FINAL);
    if (how == EXCHANGED && exchange_names(r, temporary, final_leaf) == 0)
        dir_renamed(r.AT.PATH, temporary, r.AT.PATH, temporary);
    if (how == PLACED_NEW && COUNTED_RENAME_AT(r.AT, final_leaf, temporary, r.FINAL) == 0)
        dir_renamed(r.AT.PATH, final_leaf, r.AT.PATH, temporary);
}

// Whether what R's exchange took from its final name is a file that can be
// removed: another program may have put a directory there meanwhile.
bool replaced_a_file(const replacement& r) {
    struct stat st;
    return !(COUNTED_LSTAT_AT(r.AT, leaf(r.TEMPORARY), &st) == 0 && S_ISDIR(st.st_mode));
}

// The file R replaced, under the temporary's name since the exchange,
// removed: a step of putting R in place.  0, or -1 with errno.
int remove_replaced(const replacement& r) {
    if (COUNTED_UNLINK_AT(r.AT, leaf(r.TEMPORARY), HOST_FAULT_RENAME, r.FINAL) != 0) return -1;
    dir_removed(r.AT.PATH, leaf(r.TEMPORARY));
    return 0;
}

void remove_temporary(const replacement& r) {
    if (COUNTED_UNLINK_AT(r.AT, leaf(r.TEMPORARY), HOST_FAULT_DELETE, r.FINAL) == 0)
        dir_removed(r.AT.PATH, leaf(r.TEMPORARY));
}

void let_go_of_the_input() {
    if (HELD.LOCK_FD >= 0) CLOSE_QUIETLY(HELD.LOCK_FD);
    HELD = {false, {}, -1, false, 0};
}

// An output written where it stands: a device or a pipe (a pipe waits for
// its reader), or a file in a directory that refuses a new one (truncated).
int16_t open_where_it_stands(const MAPPED& m, const std::string& path, int flags, int* fd) {
    int opened;
    do opened = COUNTED_OPEN(path, flags | O_CLOEXEC);
    while (opened < 0 && errno == EINTR);
    if (opened < 0) return NAME_FAILED(CALL_OPEN, errno, m);
    *fd = opened;
    return 0;
}

// ---- outputs the process already holds --------------------------------------
//
// /dev/stdout, /dev/fd/1, /proc/self/fd/1 and their kin name a descriptor the
// process holds, not a file of their own: an output named so (or through
// links leading there) is written through that descriptor as it stands, from
// its position, appending where it was opened for appending, and never
// truncated, replaced or removed.  `picvert -S -W -O/dev/stdout. logo >> all`
// appends to all.

// The descriptor PATH names by its leaf, before its directory is asked:
// "stdin", "stdout", "stderr" in /dev; a number in a directory of descriptors.
// -1 for any other leaf; FD_DIRS says which directories may hold it.
int descriptor_by_leaf(const std::string& leaf, bool* fd_dirs) {
    static constexpr const char* STANDARD[] = {"stdin", "stdout", "stderr"};
    for (int n = 0; n < 3; ++n)
        if (leaf == STANDARD[n]) {
            *fd_dirs = false;
            return n;
        }
    if (leaf.empty() || leaf.size() > 9) return -1;
    int n = 0;
    for (char c : leaf) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    *fd_dirs = true;
    return n;
}

bool same_directory(const struct stat& a, const char* b) {
    struct stat st;
    return COUNTED_STAT(b, &st) == 0 && st.st_dev == a.st_dev && st.st_ino == a.st_ino;
}

// The descriptor PATH names, or -1.  The directory is told by its identity,
// so any way of naming it counts (/dev/../dev/stdout, a relative name in /dev);
// it is looked up only for a leaf that could name a descriptor.
int descriptor_named(const std::string& path) {
    bool fd_dirs = false;
    int n = descriptor_by_leaf(host_paths::leaf_of(path), &fd_dirs);
    if (n < 0) return -1;
    struct stat dir;
    if (COUNTED_STAT(DIR_PATH(host_paths::dir_of(path)), &dir) != 0) return -1;
    if (fd_dirs ? same_directory(dir, "/dev/fd") || same_directory(dir, "/proc/self/fd") : same_directory(dir, "/dev"))
        return n;
    return -1;
}

// The descriptor that PATH, or a link on the chain that begins at it, names;
// -1 when none does or the process does not hold it.  LINK: PATH is a link.
int held_descriptor(const std::string& path, bool link) {
    std::string at = path;
    for (int step = 0; step <= MOST_LINK_STEPS; ++step) {
        int n = descriptor_named(at);
        if (n >= 0) return descriptor_access(n) < 0 ? -1 : n;
        if (!link) return -1;
        std::string target;
        if (COUNTED_READLINK(at, target) != 0 || target.empty()) return -1;
        at = target[0] == '/' ? target : join(host_paths::dir_of(at), target);
        struct stat st;
        link = COUNTED_LSTAT(at, &st) == 0 && S_ISLNK(st.st_mode);
    }
    return -1;
}

// An output written through the held descriptor N, on a descriptor of its
// own; one held for reading only refuses it as a file that may not be written.
int16_t open_held_descriptor(int n, int* fd) {
    if (descriptor_access(n) == O_RDONLY) return FAILED_AS(CALL_OPEN, EACCES);
    int opened = duplicate(n);
    if (opened < 0) return FAILED_AS(CALL_OPEN, errno);
    *fd = opened;
    return 0;
}

// The checks an output's open makes of its name, for a name of which no
// file is made (the output name of an in-place run).
int16_t check_output_name(const MAPPED& m) {
    struct stat st;
    if (COUNTED_STAT(m.PATH.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return FAILED_AS(CALL_OPEN, EISDIR);
        if (!(st.st_mode & S_IWUSR)) return FAILED_AS(CALL_OPEN, EACCES);
        return 0;
    }
    if (errno != ENOENT) return NAME_FAILED(CALL_OPEN, errno, m);
    // A link to no file: its open would have made that file.
    if (m.FOUND) return 0;
    struct stat dir;
    if (COUNTED_STAT(DIR_PATH(m.DIR), &dir) != 0 || !S_ISDIR(dir.st_mode)) return FAILED(ENOENT, SK_ERR_BADPATH);
    return 0;
}

// The file an output M leads to (FINAL) and whether it exists (with its
// look-up in ST), or the result of opening it where it stands.
enum output_kind { OUTPUT_FILE, OUTPUT_STANDS, OUTPUT_FAILED };
output_kind find_output(const MAPPED& m, std::string& final_path, bool* exists, struct stat* st, int* fd,
                        int16_t* result) {
    final_path = m.PATH;
    *exists = false;
    if (COUNTED_LSTAT(m.PATH, st) != 0) {
        if (errno == ENOENT) return OUTPUT_FILE;
        *result = NAME_FAILED(CALL_OPEN, errno, m);
        return OUTPUT_FAILED;
    }
    *exists = true;
    if (int n = held_descriptor(m.PATH, S_ISLNK(st->st_mode)); n >= 0) {
        *result = open_held_descriptor(n, fd);
        return OUTPUT_STANDS;
    }
    if (S_ISLNK(st->st_mode)) {
        if (COUNTED_STAT(m.PATH.c_str(), st) != 0) {
            if (errno != ENOENT) {
                *result = NAME_FAILED(CALL_OPEN, errno, m);
                return OUTPUT_FAILED;
            }
            *exists = false;
        }
        if (!*exists || S_ISREG(st->st_mode)) {
            if (int code = link_end(m.PATH, final_path); code != 0) {
                *result = FAILED_AS(CALL_OPEN, code);
                return OUTPUT_FAILED;
            }
        }
    }
    if (!*exists) return OUTPUT_FILE;
    if (S_ISDIR(st->st_mode)) {
        *result = FAILED_AS(CALL_OPEN, EISDIR);
        return OUTPUT_FAILED;
    }
    if (!(st->st_mode & S_IWUSR)) {
        *result = FAILED_AS(CALL_OPEN, EACCES);
        return OUTPUT_FAILED;
    }
    if (!S_ISREG(st->st_mode)) {
        *result = open_where_it_stands(m, m.PATH, O_WRONLY, fd);
        return OUTPUT_STANDS;
    }
    // A file this user may not write is not replaced either.
    if (COUNTED_WRITABLE(final_path) != 0) {
        *result = FAILED_AS(CALL_OPEN, errno);
        return OUTPUT_FAILED;
    }
    return OUTPUT_FILE;
}

// The kind of file an input may be: a regular file or a device.
bool readable_kind(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISCHR(st.st_mode); }

}  // namespace

namespace HOST_LAYER {

int link_end(const std::string& link, std::string& end) {
    std::string path = link;
    for (int step = 0; step < MOST_LINK_STEPS; ++step) {
        std::string target;
        if (COUNTED_READLINK(path, target) != 0) return errno;
        if (target.empty()) return ENOENT;
        path = target[0] == '/' ? target : join(host_paths::dir_of(path), target);
        struct stat st;
        if (COUNTED_LSTAT(path, &st) != 0) {
            if (errno != ENOENT) return errno;
            end = path;
            return 0;
        }
        if (!S_ISLNK(st.st_mode)) {
            end = path;
            return 0;
        }
    }
    return ELOOP;
}

int16_t open_output(const MAPPED& m, bool in_place, int* fd, std::string& label) {
    std::string final_path;
    bool exists = true;
    mode_t bits = 0;
    if (in_place) {
        if (int16_t r = check_output_name(m); r < 0) return r;
        if (!HELD.ACTIVE) return FAILED(0, SK_ERR_NOTSUPPORTED);
        if (!HELD.REGULAR) return FAILED_AS(CALL_OPEN, ENXIO);
        if (int code = file_of_name(HELD.PATH, final_path); code != 0) return FAILED_AS(CALL_OPEN, code);
        bits = HELD.MODE & 0777;
    } else {
        struct stat st;
        int16_t result = 0;
        switch (find_output(m, final_path, &exists, &st, fd, &result)) {
        case OUTPUT_FAILED: return result;
        case OUTPUT_STANDS: label = m.PATH; return result;
        case OUTPUT_FILE: break;
        }
        bits = exists ? st.st_mode & 0777 : new_file_mode();
        // A directory that would refuse the replacement: the output is
        // written in place, as where it refuses a new file.
        if (exists && kept_by_dir(host_paths::dir_of(final_path), st))
            return open_where_it_stands(m, final_path, O_RDWR | O_TRUNC, fd);
    }
    label = final_path;
    int code = create_temporary(final_path, bits, exists, fd);
    if (code == 0) return 0;
    // A directory that refuses a new file: an output that may be written is
    // written in place, as outputs once were.
    if (code == EACCES && exists && !in_place) return open_where_it_stands(m, final_path, O_RDWR | O_TRUNC, fd);
    MAPPED beside{final_path, host_paths::dir_of(final_path), "", false, {}};
    return NAME_FAILED(CALL_OPEN, code, beside);
}

int16_t hold_input(const MAPPED& m, int* fd, struct stat* st, bool* known) {
    // Opened anew by the run that holds it (the linker reads its list twice).
    if (HELD.ACTIVE) return 0;
    if (!*known) *known = COUNTED_FSTAT(*fd, st, HOST_FAULT_LOOKUP, m.PATH) == 0;
    // A regular file is locked; a device is held as it stands (no result
    // takes its place).
    while (*known && S_ISREG(st->st_mode)) {
        // Where the host cannot lock the file, the run goes on without it.
        int locked;
        do locked = COUNTED_LOCK(*fd, m.PATH);
        while (locked != 0 && errno == EINTR);
        struct stat now;
        if (COUNTED_STAT(m.PATH.c_str(), &now) != 0) {
            if (errno != ENOENT) break;  // cannot tell: what is open stays the input
            COUNTED_CLOSE(*fd, m.PATH);
            return NAME_FAILED(CALL_OPEN, ENOENT, m);
        }
        if (now.st_dev == st->st_dev && now.st_ino == st->st_ino) break;
        // Another run's result took the name meanwhile: the input is the
        // file the name leads to now, on the same descriptor.
        int again;
        do again = COUNTED_OPEN(m.PATH, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        while (again < 0 && errno == EINTR);
        if (again < 0) {
            int code = errno;
            COUNTED_CLOSE(*fd, m.PATH);
            return NAME_FAILED(CALL_OPEN, code, m);
        }
        *known = COUNTED_FSTAT(again, st, HOST_FAULT_LOOKUP, m.PATH) == 0;
        if (*known && !readable_kind(*st)) {
            COUNTED_CLOSE(again, m.PATH);
            COUNTED_CLOSE(*fd, m.PATH);
            return FAILED_AS(CALL_OPEN, S_ISDIR(st->st_mode) ? EISDIR : ENXIO);
        }
        if (*known && S_ISCHR(st->st_mode)) clear_nonblock(again);
        if (move_descriptor(again, *fd) != 0) {
            int code = errno;
            COUNTED_CLOSE(*fd, m.PATH);
            return FAILED_AS(CALL_OPEN, code);
        }
    }
    // Where its kind cannot be told, the input is taken for a file with the
    // bits of a new one.
    HELD = {true, m.PATH, duplicate(*fd), !*known || S_ISREG(st->st_mode), *known ? st->st_mode : new_file_mode()};
    return 0;
}

void forget_replacements() {
    for (replacement& r : REPLACEMENTS) forget(r);
    REPLACEMENTS.clear();
    let_go_of_the_input();
}

}  // namespace HOST_LAYER

int16_t HOST_COMMIT(size_t* failed) {
    CLEAR_ERROR();
    int16_t result = 0;
    {
        // A signal waits for the renames: the run ends with every output in
        // place, or with none of them.  Each takes its final name in one step,
        // one right after the other; a failure gives back the names the
        // earlier ones took, so that a run of two outputs leaves both new or
        // both as they were.  The files they replaced are removed last.
        signals_held held;
        std::vector<placed_how> how(REPLACEMENTS.size(), PLACED_NEW);
        size_t placed = 0;
        size_t placed_wrongly = SIZE_MAX;
        for (; placed < REPLACEMENTS.size(); ++placed) {
            if (take_final_name(REPLACEMENTS[placed], &how[placed]) != 0) break;
        }
        // The names taken one right after the other: a run killed outright
        // between them is the only way to leave a pair that differs.  What
        // each exchange took must be a file, else every name is given back.
        int code = placed < REPLACEMENTS.size() ? errno : 0;
        for (size_t i = 0; code == 0 && i < placed; ++i)
            if (how[i] == EXCHANGED && !replaced_a_file(REPLACEMENTS[i])) {
                code = EISDIR;
                placed_wrongly = i;
            }
        if (code != 0) {
            errno = code;
            result = FAILED_AS(CALL_RENAME, errno);
            if (failed != nullptr) *failed = placed_wrongly < placed ? placed_wrongly : placed;
            while (placed-- > 0) give_back_final_name(REPLACEMENTS[placed], how[placed]);
            let_go_of_the_input();
            return result;
        }
        // Every output has its name.  A replaced file that cannot be removed
        // while none is yet gives every name back; once one is removed, the
        // outputs stay, the first whose replaced file is left is told, and
        // every replaced file left stays a temporary of the run, which its
        // end removes.
        std::vector<bool> left(REPLACEMENTS.size(), false);
        bool removed_one = false;
        for (size_t i = 0; i < REPLACEMENTS.size(); ++i) {
            if (how[i] != EXCHANGED) continue;
            if (remove_replaced(REPLACEMENTS[i]) == 0) {
                removed_one = true;
                continue;
            }
            if (result == 0) {
                result = FAILED_AS(CALL_RENAME, errno);
                if (failed != nullptr) *failed = i;
            }
            if (!removed_one) {
                for (size_t j = REPLACEMENTS.size(); j-- > 0;) give_back_final_name(REPLACEMENTS[j], how[j]);
                let_go_of_the_input();
                return result;
            }
            left[i] = true;
        }
        std::vector<replacement> kept;
        for (size_t i = 0; i < REPLACEMENTS.size(); ++i) {
            if (left[i]) kept.push_back(REPLACEMENTS[i]);
            else forget(REPLACEMENTS[i]);
        }
        REPLACEMENTS = std::move(kept);
    }
    let_go_of_the_input();
    return result;
}

void HOST_DISCARD() {
    if (REPLACEMENTS.empty()) return;
    signals_held held;
    for (replacement& r : REPLACEMENTS) {
        remove_temporary(r);
        forget(r);
    }
    REPLACEMENTS.clear();
}

namespace host_paths {

int place_new_files(const std::string& dir, const std::vector<new_file>& files, std::string& failed) {
    std::vector<std::string> names;
    for (const new_file& file : files) names.push_back(file.NAME);
    return place_made_files(
        dir, names,
        [&files](size_t k, std::vector<uint8_t>& bytes) {
            bytes.assign(files[k].BYTES.begin(), files[k].BYTES.end());
            return 0;
        },
        failed);
}

int place_made_files(const std::string& dir, const std::vector<std::string>& names,
                     const std::function<int(size_t, std::vector<uint8_t>&)>& make, std::string& failed) {
    // Every file is made in DIR as it was when the work began, held open.
    FOLDER at{-1, dir};
    if (open_folder(dir, dir, &at) != 0) {
        failed = dir;
        return errno;
    }
    std::vector<replacement> made;
    // Every file made is taken back: the first PLACED under their final
    // names (where the name still leads to the file made), the others under
    // their temporaries.
    auto take_back = [&](size_t placed) {
        for (size_t i = 0; i < made.size(); ++i) {
            if (i >= placed) {
                remove_temporary(made[i]);
                continue;
            }
            struct stat st;
            const std::string final_leaf = leaf(made[i].FINAL);
            if (COUNTED_LSTAT_AT(at, final_leaf, &st) != 0 || st.st_dev != made[i].DEV || st.st_ino != made[i].INO)
                continue;
            if (COUNTED_UNLINK_AT(at, final_leaf, HOST_FAULT_DELETE, made[i].FINAL) == 0) dir_removed(dir, final_leaf);
        }
    };
    auto finish = [&](int code) {
        CLOSE_FOLDER(at);
        return code;
    };
    // One file's bytes at a time.
    std::vector<uint8_t> bytes;
    for (size_t k = 0; k < names.size(); ++k) {
        const std::string final_path = join(dir, names[k]);
        int fd = -1;
        int code = make(k, bytes);
        if (code == 0) code = create_temporary(final_path, new_file_mode(), false, &fd, made, true, &at);
        if (code == 0) {
            code = WRITE_WHOLE(fd, bytes.data(), bytes.size(), &made.back().TEMPORARY);
            if (COUNTED_CLOSE(fd, made.back().TEMPORARY) != 0 && code == 0) code = errno;
        }
        if (code != 0 || ending_signal_waits()) {
            take_back(0);
            failed = final_path;
            return finish(code != 0 ? code : TAKEN_BACK);
        }
    }
    for (size_t i = 0; i < made.size(); ++i) {
        placed_how how;
        int code = take_final_name(made[i], &how) == 0 ? 0 : errno;
        if (code != 0 || (ending_signal_waits() && i + 1 < made.size())) {
            take_back(code == 0 ? i + 1 : i);
            failed = made[i].FINAL;
            return finish(code != 0 ? code : TAKEN_BACK);
        }
    }
    return finish(0);
}

int replace_file(const std::string& path, std::span<const uint8_t> bytes, const std::string* input) {
    std::string final_path = path;
    struct stat st;
    bool exists = COUNTED_LSTAT(path, &st) == 0;
    if (!exists && errno != ENOENT) return errno;
    if (exists && S_ISLNK(st.st_mode)) {
        if (int code = link_end(path, final_path); code != 0) return code;
        exists = COUNTED_LSTAT(final_path, &st) == 0;
        if (!exists && errno != ENOENT) return errno;
    }
    if (exists && S_ISDIR(st.st_mode)) return EISDIR;
    if (exists && !S_ISREG(st.st_mode)) return NOT_REGULAR;
    if (exists && input != nullptr) {
        struct stat in;
        if (COUNTED_STAT(DIR_PATH(*input), &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino)
            return IS_INPUT;
    }
    if (exists && COUNTED_WRITABLE(final_path) != 0) return errno;
    // A batch makes many new files: the umask is asked for once (nothing in
    // a run changes it).
    static const mode_t NEW_BITS = new_file_mode();
    const mode_t bits = exists ? st.st_mode & 0777 : NEW_BITS;

    std::vector<replacement> made;
    int fd = -1;
    if (int code = create_temporary(final_path, bits, exists, &fd, made); code != 0) return code;
    replacement& r = made.back();
    int code = WRITE_WHOLE(fd, bytes.data(), bytes.size(), &r.TEMPORARY);
    if (COUNTED_CLOSE(fd, r.TEMPORARY) != 0 && code == 0) code = errno;
    signals_held held;
    bool placed = false;
    if (code == 0) {
        placed_how how;
        if (take_final_name(r, &how) != 0) {
            code = errno;
        } else if (how != EXCHANGED) {
            placed = true;
        } else if (!replaced_a_file(r)) {
            // Another program put a directory there meanwhile.
            give_back_final_name(r, how);
            code = EISDIR;
        } else {
            placed = true;
            // The output has its name; the file it replaced, left under the
            // temporary's name, is told.
            if (remove_replaced(r) != 0) code = errno;
        }
    }
    if (code != 0 && !placed) remove_temporary(r);
    forget(r);
    return code;
}

}  // namespace host_paths
