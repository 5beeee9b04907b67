// Host errors to the library's numbers: the one table, a row for each host
// error (errno), a column for each kind of call, the library's number for
// that failure of that call in each cell.  A host error in no row is -3.
// Not errors but counts, and told where the writes are (host_files.cpp): a
// write that wrote part of its bytes is -34, one that wrote nothing and said
// no error is ENOSPC.
#include "host_internal.h"

#include <cerrno>

// Filled here, read by the library and its callers.
int32_t SK_OSERR = 0;

namespace HOST_LAYER {

namespace {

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
                  ACCESS = SK_ERR_ACCESS, EXISTS = SK_ERR_EXISTS, SYSTEM = SK_ERR_SYSTEM, NOMEMORY = SK_ERR_NOMEMORY,
                  PROTECTED = SK_ERR_PROTECTED, FAILURE = SK_ERR_FAILURE, BADDEVICE = SK_ERR_BADDEVICE,
                  DISKFULL = SK_ERR_DISKFULL;

constexpr HOST_ERROR_ROW HOST_ERRORS[] = {
    //               open       file       write      delete     rmdir      rename
    {ENOENT, {NOTFOUND, NOTFOUND, NOTFOUND, NOTFOUND, BADPATH, BADPATH}},
    {NO_DIRECTORY, {BADPATH, 0, 0, BADNAME, 0, 0}},
    {NOT_DIRECTORY, {BADPATH, 0, 0, NOTFOUND, 0, 0}},
    {ENOTDIR, {BADPATH, BADPATH, BADPATH, BADNAME, BADPATH, BADPATH}},
    {EACCES, {ACCESS, ACCESS, ACCESS, ACCESS, EXISTS, BADNAME}},
    {EPERM, {ACCESS, ACCESS, ACCESS, ACCESS, EXISTS, BADNAME}},
    {EISDIR, {ACCESS, ACCESS, ACCESS, ACCESS, ACCESS, ACCESS}},
    // Opening a socket, or what a file of the run may not be (a pipe read, a
    // device with nothing behind it).
    {ENXIO, {ACCESS, SYSTEM, SYSTEM, SYSTEM, SYSTEM, SYSTEM}},
    {EEXIST, {EXISTS, EXISTS, EXISTS, EXISTS, EXISTS, EXISTS}},
    {ENOTEMPTY, {SYSTEM, SYSTEM, SYSTEM, SYSTEM, EXISTS, EXISTS}},
    {EMFILE, {NOMEMORY, NOMEMORY, NOMEMORY, NOMEMORY, NOMEMORY, NOMEMORY}},
    {ENFILE, {NOMEMORY, NOMEMORY, NOMEMORY, NOMEMORY, NOMEMORY, NOMEMORY}},
    {ENOMEM, {NOMEMORY, NOMEMORY, NOMEMORY, NOMEMORY, NOMEMORY, NOMEMORY}},
    {EROFS, {PROTECTED, PROTECTED, PROTECTED, PROTECTED, PROTECTED, PROTECTED}},
    {EIO, {FAILURE, FAILURE, FAILURE, FAILURE, FAILURE, FAILURE}},
    {EXDEV, {BADDEVICE, BADDEVICE, BADDEVICE, BADDEVICE, BADDEVICE, BADDEVICE}},
    {ENAMETOOLONG, {BADNAME, BADNAME, BADNAME, BADNAME, BADNAME, BADNAME}},
    {ENOSPC, {DISKFULL, DISKFULL, DISKFULL, DISKFULL, DISKFULL, DISKFULL}},
    {EDQUOT, {DISKFULL, DISKFULL, DISKFULL, DISKFULL, DISKFULL, DISKFULL}},
    {EFBIG, {SYSTEM, SYSTEM, DISKFULL, SYSTEM, SYSTEM, SYSTEM}},
};

// The number for host error CODE (or one of the two rows of no host error)
// of a call of kind CALL.
int16_t NUMBER_OF(HOST_CALL_KIND call, int code) {
    for (const HOST_ERROR_ROW& row : HOST_ERRORS)
        if (row.CODE == code) return row.NUMBER[call];
    return SK_ERR_SYSTEM;
}

}  // namespace

void CLEAR_ERROR() { SK_OSERR = 0; }

int16_t FAILED(int code, int16_t number) {
    SK_OSERR = code;
    return number;
}

int16_t FAILED_AS(HOST_CALL_KIND call, int code) { return FAILED(code, NUMBER_OF(call, code)); }

int16_t NAME_FAILED(HOST_CALL_KIND call, int code, const MAPPED& m) {
    if (code == ENOENT && NUMBER_OF(call, NO_DIRECTORY) != 0) {
        struct stat st;
        if (COUNTED_STAT(DIR_PATH(m.DIR), &st) != 0) return FAILED(code, NUMBER_OF(call, NO_DIRECTORY));
        if (!S_ISDIR(st.st_mode)) return FAILED(code, NUMBER_OF(call, NOT_DIRECTORY));
    }
    return FAILED_AS(call, code);
}

}  // namespace HOST_LAYER
