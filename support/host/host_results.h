// What the host layer fills in for the library's callers: a name as the host
// finds it, and the host's own code of the last failure it mapped to an
// error number.
#pragma once

#include <cstdint>
#include <string>

// A name as the host finds it, so that one name is compared with many
// without being looked up again for each (SK_IDENTIFY, SK_SAME_ID).
struct SK_FILE_ID {
    bool LOOKED_UP;  // the file itself was looked up (SK_SAME_ID does, when it must)
    bool EXISTS;     // and found: DEV and INO tell it
    uint64_t DEV;
    uint64_t INO;
    bool DIR_KNOWN;  // its directory's identity
    uint64_t DIR_DEV;
    uint64_t DIR_INO;
    std::string PATH;  // host path
    std::string DIR;   // its directory
    std::string LEAF;  // its name there
};
// The host error code (errno) of the last failure mapped to an error number.
extern int32_t SK_OSERR;
