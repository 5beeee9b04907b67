// Inside the host layer: what the host_*.cpp files share with each other.
// Nothing else includes this header; the rest of the program sees host.h.
#pragma once

#include "../sk_base.h"
#include "host.h"
#include "host_results.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace HOST_LAYER {

// ---- names (host_names.cpp) -------------------------------------------------

// TEXT folded as the specification parser folds (SK_TOFOLD).
std::string fold(const std::string& text);
// DIR joined with LEAF; DIR "" is the working directory, "/" the root.
std::string join(const std::string& dir, const std::string& leaf);

// A directory told by its identity, when its look-up succeeded.
struct DIR_IDENTITY {
    bool KNOWN;
    dev_t DEV;
    ino_t INO;
};

// A DOS name as the host knows it.
struct MAPPED {
    std::string PATH;     // the host path ("." for the working directory)
    std::string DIR;      // its directory: "" working directory, "/" root
    std::string LEAF;     // last component as mapped; empty for a directory itself
    bool FOUND;           // LEAF was found in DIR
    DIR_IDENTITY DIR_ID;  // DIR, as its look-up of LEAF found it
};

// The start of each call on a name: SK_OSERR back to 0, then NAME
// ("C:\WORK\LOGO.PIC") mapped to its host path, each component looked up
// without regard to case; of two names, the first first.
// 0, or -41 / -38.
int16_t START_CALL(const char* name, MAPPED& out);
int16_t START_CALL(const char* name_a, MAPPED& a, const char* name_b, MAPPED& b);
// DIR as a path to hand the host: "." for the working directory.
const char* DIR_PATH(const std::string& dir);

// M's directory: as its mapping found it, else one look-up of it.
DIR_IDENTITY DIRECTORY_OF(const MAPPED& m);

// ---- listings kept of directories (host_listings.cpp) -------------------------

enum LISTED_KIND : uint8_t {
    LISTED_EXACT,         // an entry of exactly that name
    LISTED_MATCH,         // no exact entry; NAME is the first whose fold matches
    LISTED_NONE,          // no entry matches
    LISTED_UNSEARCHABLE,  // the directory lists, but its entries cannot be reached
    LISTED_UNKNOWN,       // no listing to be had: look the name up the long way
};

struct LISTED {
    LISTED_KIND KIND;
    std::string NAME;
    DIR_IDENTITY DIR;  // the directory, from the look-up that checked its listing
};

// COMP in directory DIR by the directory's listing, read when the kept one
// is not known to be current.  REACHABLE_ONLY false: the names of a
// directory that lists but cannot be searched are found all the same.
LISTED look_up_listed(const std::string& dir, const std::string& comp, bool reachable_only = true);

// The run's own changes of directories.  A call that makes one names the
// directories to its counted system call (host_system.cpp), which checks
// them against their listings just before the change (check_before_change);
// once the change is made, the call tells what it did, and the listing is
// updated in place when nothing but that change can have happened to the
// directory, else read again at its next use.
void check_before_change(const std::string* dir_a, const std::string* dir_b);
void dir_created(const std::string& dir, const std::string& leaf);
void dir_removed(const std::string& dir, const std::string& leaf);
void dir_renamed(const std::string& from_dir, const std::string& from_leaf, const std::string& to_dir,
                 const std::string& to_leaf);
void forget_listings();

// ---- entries (host_entries.cpp, host_replace.cpp) ------------------------------

// Whether DIR keeps this user from removing or replacing the file whose
// stat is FILE: a sticky directory lets only the file's owner, its own owner
// and the superuser do that.
bool kept_by_dir(const std::string& dir, const struct stat& file);
// The end of the chain of symbolic links that begins at the link LINK: the
// file it leads to, or the name that file would have.  0 or an errno.
int link_end(const std::string& link, std::string& end);

// ---- host errors to the library's numbers (host_errors.cpp) -----------------

enum HOST_CALL_KIND : uint8_t {
    CALL_OPEN,    // opening a file, looking up a name, resolving a path
    CALL_FILE,    // reading, positioning, measuring or closing an open file
    CALL_WRITE,   // a write that wrote nothing
    CALL_DELETE,  // removing a file
    CALL_RMDIR,   // removing a directory
    CALL_RENAME,  // renaming a file
    CALL_KINDS,
};

void CLEAR_ERROR();                        // SK_OSERR back to 0, at the start of each call
int16_t FAILED(int code, int16_t number);  // SK_OSERR holds CODE; returns NUMBER
// A failed call of kind CALL with host error CODE: SK_OSERR holds CODE, the
// result is the table's number for it.
int16_t FAILED_AS(HOST_CALL_KIND call, int code);
// The same for a call on the mapped name M: ENOENT looks up M's directory
// where the table tells a missing file from a missing path.
int16_t NAME_FAILED(HOST_CALL_KIND call, int code, const MAPPED& m);

// ---- outputs put in place whole (host_replace.cpp) ----------------------------

// HOST_OPEN of the output M (IN_PLACE: the result of the held input), as
// host.h tells.  FD: the descriptor to write; LABEL: the path its calls are
// told by (the final name's).
int16_t open_output(const MAPPED& m, bool in_place, int* fd, std::string& label);
// HOST_OPEN_HOLD of the input M, just opened on *FD (ST its kind and
// identity, when *KNOWN): locked, and opened anew onto the same descriptor
// while the name leads to another file than the one locked (another run's
// result replaced it meanwhile).  On failure *FD is closed.
int16_t hold_input(const MAPPED& m, int* fd, struct stat* st, bool* known);
// The held input let go, and the outputs not committed forgotten, their
// files left (between runs).
void forget_replacements();

// ---- test seams (host_seams.cpp) ---------------------------------------------

// Counts one call of KIND to the system; the error code it is to fail with, or 0.
int FAULT_HERE(HOST_FAULT_KIND kind, const std::string& path);
// A system call that does not happen: -1 with the armed code in errno.
int FAULTED(int code);
// The working directory a test set (DOS form), or null.
const std::string* TEST_CWD();
// True when a test takes every file system to stamp with the clock's tick.
bool TEST_COARSE_STAMPS();

// ---- system calls (host_system.cpp) -------------------------------------------
//
// Each is one call to the system: counted in HOST_CALL_COUNT, and failed
// instead of made when the fault plan says so.  -1 with errno set on failure,
// as the system's own.  None retries an interrupted call.

// The calls that change a directory take the directories they change
// (null: none to check): after the fault plan, just before the system call,
// they are checked against their listings (check_before_change).
int COUNTED_OPEN(const std::string& path, int flags, const std::string* creates_in = nullptr);
ssize_t COUNTED_READ(int fd, void* buffer, size_t count, const std::string& path);
// FAULT: the code this write is to fail with (the caller's fault plan), or 0.
ssize_t COUNTED_WRITE(int fd, const void* bytes, size_t count, int fault);
int COUNTED_SEEK(int fd, uint64_t position, const std::string& path);
// KIND: HOST_FAULT_LOOKUP after an open, HOST_FAULT_LENGTH for a length.
int COUNTED_FSTAT(int fd, struct stat* st, HOST_FAULT_KIND kind, const std::string& path);
int COUNTED_CLOSE(int fd, const std::string& path);  // the descriptor is gone whatever it reports
int COUNTED_STAT(const char* path, struct stat* st);
int COUNTED_LSTAT(const std::string& path, struct stat* st);
// The stat of a directory right after the run changed it: counted, but never
// failed or hooked by a test, so that nothing comes between the change and it.
int STAT_AFTER_CHANGE(const char* path, struct stat* st);
// The time now by the clock the host stamps changes with (its coarse clock,
// which moves a tick of a few milliseconds at a time) and by its fine clock;
// false where there is no coarse clock to read (COARSE is then the fine one).
// Not counted: no system call on the hosts that have them.
bool CLOCKS_NOW(timespec* coarse, timespec* fine);
// Whether DIR's file system stamps a change that follows a look-up of its
// stamps later than those the look-up saw, however soon it comes.
bool COUNTED_FINE_STAMPS(const char* dir);
// The names in directory DIR but "." and ".."; false when it cannot be read.
bool COUNTED_LIST(const char* dir, std::vector<std::string>& names);
int COUNTED_UNLINK(const std::string& path, const std::string* dir = nullptr);
int COUNTED_RMDIR(const std::string& path, const std::string* dir = nullptr);
// FROM renamed to TO, never replacing a file of that name: the host's own
// no-replace rename, else a link under the new name and the old one removed.
// 0, or -1 with errno and both names as they were.
int move_without_replacing(const std::string& from, const std::string& to, const std::string* from_dir = nullptr,
                           const std::string* to_dir = nullptr);

// A folder held open: the outputs' temporaries are made, renamed, exchanged
// and removed relative to it (the *at calls), so that a link switched on the
// path that named it, while the run goes on, changes nothing of where the
// run writes or what it removes.  PATH is how it was named, for its kept
// listing and for the labels of the calls.
struct FOLDER {
    int FD;
    std::string PATH;
};
// DIR opened as a FOLDER; counted as an open told by LABEL.  0, or -1 with errno.
int COUNTED_OPEN_FOLDER(const std::string& dir, const std::string& label, FOLDER* folder);
void CLOSE_FOLDER(FOLDER& folder);  // not counted; a folder that is not open is left
// The calls below each change FOLDER, checked against its kept listing just
// before the change, and name their files by their leaves in it.
// Creates LEAF new, never through a link (O_CREAT | O_EXCL | O_NOFOLLOW),
// open for reading and writing, with exactly the permission bits MODE
// whatever the umask.  Counted as an open of LABEL.
int COUNTED_CREATE_AT(const FOLDER& folder, const std::string& leaf, mode_t mode, const std::string& label);
// FROM renamed onto TO, replacing a file of that name.  Told by LABEL.
int COUNTED_RENAME_AT(const FOLDER& folder, const std::string& from, const std::string& to, const std::string& label);
// FROM and TO exchanged in one step, both existing; ENOSYS where the host
// has no such call.  Counted as a rename, told by LABEL.
int COUNTED_EXCHANGE_AT(const FOLDER& folder, const std::string& from, const std::string& to,
                        const std::string& label);
// The same where the host has no exchange, by way of SPARE, a name free in
// FOLDER: TO linked as SPARE, FROM renamed onto TO, SPARE renamed to FROM.
// TO names a whole file throughout, the old one and then FROM's; FROM's
// name is missing between the renames.  One rename of the fault plan and
// the counts, as the exchange is.  EEXIST: SPARE is taken; ENOSYS: TO
// cannot be linked there (a file system without links, or a directory).
// A failure leaves both names as they were, but where the last rename fails:
// TO then has its own file back and FROM's is gone.
int COUNTED_EXCHANGE_BY_LINK_AT(const FOLDER& folder, const std::string& from, const std::string& to,
                                const std::string& spare, const std::string& label);
// FROM renamed to TO, never replacing a file there (as move_without_replacing).
int move_without_replacing_at(const FOLDER& folder, const std::string& from, const std::string& to,
                              const std::string& label);
// Removes LEAF; a call of KIND told by LABEL (an output's temporary, or the
// file an output replaced, by the output's final name).
int COUNTED_UNLINK_AT(const FOLDER& folder, const std::string& leaf, HOST_FAULT_KIND kind, const std::string& label);
// LEAF's own stat in FOLDER (a link not followed).  A look-up.
int COUNTED_LSTAT_AT(const FOLDER& folder, const std::string& leaf, struct stat* st);
// Where the symbolic link PATH leads, into TARGET.  A look-up.
int COUNTED_READLINK(const std::string& path, std::string& target);
// 0 when the process may write the file PATH.  A look-up.
int COUNTED_WRITABLE(const std::string& path);
// An exclusive lock of the file open on FD; waits for it.
int COUNTED_LOCK(int fd, const std::string& path);

// The columns of the terminal FD is, or 0 when it is none.  Not counted.
uint32_t TERMINAL_COLUMNS(int fd);

// Not counted, never failed by a test: the close of a file still open when
// the files are reset, or of a lock let go; descriptor moves; the umask.
void CLOSE_QUIETLY(int fd);
int duplicate(int fd);                  // a new descriptor of FD's file, or -1
int descriptor_access(int fd);          // O_RDONLY, O_WRONLY or O_RDWR; -1 when FD is not open
int move_descriptor(int from, int to);  // FROM's file on TO, FROM closed; 0 or -1
void clear_nonblock(int fd);            // a device opened without waiting reads as usual
mode_t new_file_mode();                 // 0666 less the umask
bool is_terminal(int fd);               // FD is open on a terminal
uid_t effective_user();                 // whose rights the run has
uint64_t name_seed();                   // differs from process to process and call to call

// SIGINT, SIGTERM and SIGHUP held back while an object lives: a temporary is
// made and recorded, or renamed and forgotten, as one step.
struct signals_held {
    sigset_t BEFORE;
    signals_held();
    ~signals_held();
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;
};

// What a signal removes: fixed slots of a folder and a leaf in it, written
// only while the signals are held, so that the handler reads them without
// allocation or locks.  signal_removes is false when LEAF does not fit a slot.
constexpr size_t SIGNAL_SLOTS = 16;
bool signal_removes(size_t slot, int folder, const std::string& leaf);
void signal_forgets(size_t slot);

void raise_signal(int signal);  // the test seam's signal
bool ending_signal_waits();     // one of SIGINT, SIGTERM, SIGHUP is held back

// All of COUNT bytes to FD, a write the system interrupts made again: 0, or
// the host error of the write that failed.  FILE names the file of counted
// writes (COUNTED_WRITE, the first failed where the fault plan fails
// HOST_FAULT_WRITE); null for a standard stream, whose writes are neither
// counted nor failed.
int WRITE_WHOLE(int fd, const void* bytes, size_t count, const std::string* file);

}  // namespace HOST_LAYER
