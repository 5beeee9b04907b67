// The host layer: the one narrow interface below the file layer, and the
// only part of the program that calls the operating system.
//
// Everything the support library needs from the host (arguments, working
// directory, standard output, ending the process, files) is asked for here.
// The host_*.cpp files answer it for POSIX systems, one job each:
//   host_system.cpp    process services, and the counted system calls
//   host_names.cpp     DOS names to host paths (case-blind look-up)
//   host_listings.cpp  the listings of directories kept for the run
//   host_files.cpp     open files: opening, write gathering, read-ahead
//   host_replace.cpp   outputs put in place whole: temporaries, the final
//                      renames, the input held by an in-place run
//   host_entries.cpp   look-up, delete, rmdir, rename, same file
//   host_errors.cpp    the table of host errors to the library's numbers
//   host_seams.cpp     the test seams below
//   host_paths.cpp     the long options' services on host paths as given
//                      (host_paths.h)
// host_internal.h is what they share.  The host includes nothing of the
// library above it but the leaf header support/sk_base.h.  Results are the
// library's error numbers; a mapped failure leaves the host's own code in
// SK_OSERR (host_results.h, with the file identities the host fills).  Of
// the program only the support library includes this header; tests and a
// fuzz target include it for its seams and counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "host_results.h"

// ---- process --------------------------------------------------------------

void HOST_SET_ARGS(int argc, char** argv);
// The command tail into BUF; returns its full length, which may be
// more than CAP - 1 (the text is then cut, NUL-terminated).
size_t HOST_COMMAND_TAIL(char* buf, size_t cap);

// The working directory in DOS form ("\" or "\TMP\PICS\"), not folded.
// Returns 0, or SK_ERR_BADPATH when it does not fit CAP.
int16_t HOST_CWD_DOS(char* buf, size_t cap);
// The process never changes its working directory: it is asked for once
// and kept.  SK_START says so; SK_RUN (tests, which move between
// directories) does not.
void HOST_HOLD_CWD();

// Writes all of the bytes to standard output in one write; 0 or an error.
int16_t HOST_STDOUT(const void* bytes, size_t length);

// Ends the process with STATUS (0..255).  With the exit trap on (tests and
// fuzzers run the program in-process), it throws HOST_EXIT_TRAPPED instead.
struct HOST_EXIT_TRAPPED {
    int STATUS;
};
[[noreturn]] void HOST_EXIT(int status);
void HOST_TRAP_EXIT(bool on);

// A run ended by SIGINT, SIGTERM or SIGHUP removes the temporaries of its
// outputs, then ends by that signal.  SK_START says so (a signal ignored when
// the program started stays ignored); in-process runs (SK_RUN) do not.
void HOST_CATCH_SIGNALS();

// ---- files ----------------------------------------------------------------
//
// Names are parsed specifications without their system part
// ("C:\WORK\LOGO.PIC"); the host layer maps them to host paths (drive C: is
// the root, case-insensitive look-up, a lone final dot dropped).
//
// Outputs are put in place whole.  An output that leads to a regular file,
// or to no file yet, is written under a temporary name of its own
// (".picvert-XXXXXX") in the directory of the file it leads to (a symbolic
// link is followed to the end of its chain and stays), created new with the
// final permission bits: a new file's 0666 less the umask, a replaced file's
// own, an in-place result its input's; never set-user-ID, set-group-ID or
// sticky.  HOST_COMMIT puts each onto its final name in one step (a file
// that is replaced is exchanged with it, then removed; a new name is
// renamed to); HOST_DISCARD removes those not committed.  Until then the final name is
// untouched.  An output that is a device or a pipe is written directly
// (a pipe opened for writing only, so it waits for its reader).  Where the
// directory refuses a new file but the existing output may be written, that
// file is written in place, truncated, as an output once was.

enum HOST_OPEN_HOW : uint8_t {
    HOST_OPEN_READ,        // existing file, read only, never waiting: one that is
                           // not a regular file or a character device is refused (-39)
    HOST_OPEN_HOLD,        // as READ, and held: locked against other runs that hold
                           // it, from the open to HOST_COMMIT; its result replaces it
    HOST_OPEN_UPDATE,      // existing file, read and write
    HOST_OPEN_CREATE_NEW,  // create; -32 when the name exists
    HOST_OPEN_REPLACE,     // an output put in place by HOST_COMMIT (above)
    HOST_OPEN_IN_PLACE,    // the result of the held input, put in place of it by
                           // HOST_COMMIT; the name is checked as REPLACE checks
                           // it (-41, -42, -39) and no file of that name is made
};

struct HOST_ENTRY {
    bool IS_DIR;
    bool IS_REGULAR;
    bool READ_ONLY;    // owner write bit clear
    bool KEPT_BY_DIR;  // its directory keeps this user from removing or
                       // replacing it (sticky, neither is the user's)
    bool IS_LINK;      // a symbolic link: the fields above are those of the
                       // file it leads to, if any
    uint64_t LENGTH;
};

int16_t HOST_OPEN(const char* name, HOST_OPEN_HOW how, int* fd);
// A descriptor the host did not open, or one the system says is not open:
// the file layer's own fault, which it stops on, never a result it reports.
inline constexpr int16_t HOST_NOT_OPEN = -256;
int16_t HOST_READ(int fd, void* buffer, size_t count, size_t* got);
int16_t HOST_WRITE(int fd, const void* buffer, size_t count, size_t* wrote);
int16_t HOST_FLUSH(int fd);                    // gathered writes to the file
int16_t HOST_SEEK(int fd, uint64_t position);  // absolute
int16_t HOST_LENGTH(int fd, uint64_t* length);
int16_t HOST_CLOSE(int fd);  // flushes first
int16_t HOST_LOOKUP(const char* name, HOST_ENTRY* entry);
int16_t HOST_DELETE(const char* name);                            // a file
int16_t HOST_RMDIR(const char* name);                             // an empty directory
int16_t HOST_RENAME(const char* old_name, const char* new_name);  // never replaces
// NAME as the host finds it, for comparing (SK_FILE_ID, sk.h); the file itself
// is looked up only when HOST_SAME_ID needs it.  0, or -41 / -38.
int16_t HOST_IDENTIFY(const char* name, SK_FILE_ID* id);
// 1 when both are the same host file, 0 when not.  A file that is neither
// found nor missing yet is looked up here, and only when the answer needs it.
int16_t HOST_SAME_ID(SK_FILE_ID& a, SK_FILE_ID& b);

// Every output opened with REPLACE or IN_PLACE and not yet committed put
// onto its final name, in the order they were opened (once they are
// closed), all of them or none: one that cannot take its name gives back
// the names the earlier ones took.  Then the held input is let go.  0, or
// the number of the failure, as for a rename, with FAILED (where given) the
// place of the output it concerns in that order.
int16_t HOST_COMMIT(size_t* failed = nullptr);
// Every temporary not committed removed.
void HOST_DISCARD();

// Closes every host file still open, forgets the outputs not committed,
// leaving their files (removing them is the run's own end, so a test sees
// what a run left), and forgets what the host layer kept of directories
// (between in-process runs).
void HOST_FILES_RESET();

// ---- test seams (host_seams.cpp) ----------------------------------------------
//
// For tests only: the program never calls them.  The counts are kept in
// every run; nothing is failed or pretended unless a test says so.

// Tests: the directory the file specification parser sees as current
// (DOS form, e.g. "\WORK\"); null goes back to the real one.
void HOST_SET_TEST_CWD(const char* dos_dir);

// Tests: every file system taken to stamp changes with the clock's tick
// alone, as hosts before Linux 6.13 do, so that a listing read in the tick of
// its directory's last change is read again at its next use.
void HOST_SET_TEST_COARSE_STAMPS(bool on);
// Tests: whether the file system of the host directory DIR stamps a change
// anew once its stamps were asked for, however soon the change comes: there a
// listing is relied on from its first read, and so is one the run's own
// change updated.  Elsewhere a listing read or changed in the clock tick of
// its directory's last change is read again at each use in that tick.
bool HOST_FINE_STAMPS(const char* dir);

// Tests: NAME mapped to its host path (the case-blind look-up), as every call on
// a name maps it.  0, or -41 / -38.
int16_t HOST_MAP(const char* name, std::string& host_path);

// Counts of system calls, for tests that check how many a job costs.
// LOOKUPS counts every look-up of a name or an open file and every read of a
// directory; STATS its stat calls alone (stat, lstat, fstat); DIR_READS the
// reads of directories, and DIR_READS_OF those of each directory by the path
// it was read by ("." the working directory).
struct HOST_CALLS {
    uint32_t OPENS, READS, WRITES, SEEKS, CLOSES, LOOKUPS, DELETES, RENAMES, LOCKS;
    uint32_t STATS, DIR_READS;
    std::map<std::string, uint32_t> DIR_READS_OF;
};
extern HOST_CALLS HOST_CALL_COUNT;

// Fault injection: tests tell the host layer, in code, to fail one of its
// calls.  The N-th call of a kind (or the N-th of all of them,
// HOST_FAULT_ANY) fails with a chosen host error code, which then goes
// through the same mapping as a real failure.  The calls are the layer's
// file calls to the system:
//   OPEN    opening a file            READ    reading a file
//   WRITE   one HOST_WRITE: its bytes never reach the file; gathered bytes
//           fail at the flush that carries them (a flush, a close, a full
//           buffer, a read or seek of the file), so the failure may be
//           reported by a later call
//   FLUSH   one write of gathered bytes to the file
//   SEEK    positioning a file        LENGTH  the length of an open file
//                                             (told by its open's look-up
//                                             until it is first written)
//   CLOSE   closing a file (the file is closed all the same)
//   DELETE  removing a file           RMDIR   removing a directory
//   RENAME  renaming a file; putting an output onto its final name (a
//           rename, or an exchange with the file it replaces and that
//           file's removal)
//   LOOKUP  one look-up of a name in its directory, of an open file, or of
//           where a symbolic link leads
//   LOCK    the lock of a held input
// Calls on an output's temporary are told by the path of its final name.
// Nothing is failed unless armed; the counts are kept all the same.

enum HOST_FAULT_KIND : uint8_t {
    HOST_FAULT_ANY,
    HOST_FAULT_OPEN,
    HOST_FAULT_READ,
    HOST_FAULT_WRITE,
    HOST_FAULT_FLUSH,
    HOST_FAULT_SEEK,
    HOST_FAULT_LENGTH,
    HOST_FAULT_CLOSE,
    HOST_FAULT_DELETE,
    HOST_FAULT_RMDIR,
    HOST_FAULT_RENAME,
    HOST_FAULT_LOOKUP,
    HOST_FAULT_LOCK,
    HOST_FAULT_KINDS,
};

// As the error code of a WRITE or FLUSH: the write puts half of its bytes in
// the file and finds the medium full (ENOSPC) for the rest.
constexpr int HOST_FAULT_SHORT = -1;

// Arms the fault: the CALL-th call (from 1) of KIND, counted from now, fails
// with ERROR.  Also starts the counts afresh.
void HOST_FAULT_ARM(HOST_FAULT_KIND kind, uint32_t call, int error);
// As HOST_FAULT_ARM, but the CALL-th call of KIND raises SIGNAL in place of
// the call: the call is not made while the signal acts (a run the signal
// does not end then makes it).
void HOST_FAULT_ARM_SIGNAL(HOST_FAULT_KIND kind, uint32_t call, int signal);
// No fault armed; the counts start afresh.
void HOST_FAULT_DISARM();
// Calls of KIND made since the last arm or disarm (HOST_FAULT_ANY: all).
uint32_t HOST_FAULT_CALLS(HOST_FAULT_KIND kind);
// True once the armed call was made and failed (or raised its signal).
bool HOST_FAULT_FIRED();
// The host path of the file (or directory) of the call that failed.
std::string HOST_FAULT_PATH();
// Runs HOOK just before the CALL-th call (from 1) of KIND, counted from now,
// is made (or failed), so that a test can act as another program would in
// the middle of a run.  One hook at a time; a null HOOK takes it away.
void HOST_FAULT_HOOK(HOST_FAULT_KIND kind, uint32_t call, std::function<void()> hook);
