// The host layer's name policy: a DOS specification becomes a
// host path, each component looked up in its directory without regard to
// case.
//
// "C:\WORK\LOGO.PIC": drive C: is the root, "\" and "/" separate components,
// and each component is looked up in its directory folded as the
// specification parser folds, an exact match first.  A component that
// matches nothing is used as it stands, so new files get the folded name.  A
// path that begins with the working directory's own DOS form stands for the
// working directory and becomes a relative path: deep working directories
// need no look-up.
#include "host_internal.h"

#include <cerrno>
#include <cstring>

namespace HOST_LAYER {

// ---- DOS names to host paths ------------------------------------------------------

namespace {

std::string FOLD(const std::string& text) {
    std::string folded(text);
    for (char& c : folded) c = static_cast<char>(SK_TOFOLD(static_cast<uint8_t>(c)));
    return folded;
}

// The working directory's DOS form, folded; empty when it cannot be had.
std::string CWD_PREFIX() {
    std::string buf(512, '\0');
    for (;;) {
        int16_t r = HOST_CWD_DOS(buf.data(), buf.size());
        if (r == 0) break;
        if (r != SK_ERR_BADPATH || buf.size() >= (1u << 20)) return std::string();
        buf.resize(buf.size() * 2);
    }
    buf.resize(std::strlen(buf.c_str()));
    return FOLD(buf);
}

// The case-blind look-up of COMP in directory DIR, the one place where the
// name policy reads a directory: the first name in byte order whose folded
// form is COMP's goes to RESULT, and FOUND becomes true.  False when DIR
// cannot be read.
bool CASE_BLIND_MATCH(const std::string& dir, const std::string& comp, std::string& result, bool& found) {
    std::vector<std::string> names;
    if (!COUNTED_LIST(DIR_PATH(dir), names)) return false;
    std::string wanted = FOLD(comp);
    for (const std::string& name : names) {
        if (FOLD(name) != wanted) continue;
        if (!found || name < result) result = name;
        found = true;
    }
    return true;
}

// The name a file gets when no entry matches COMP: each byte in lower case,
// unless its lower-case form folds to another byte than it does itself (a
// few bytes above 0x7F); that byte stays as typed, so the file is found
// again under the name that made it.
std::string MADE_NAME(const std::string& comp) {
    std::string made(comp);
    for (char& c : made) {
        uint8_t byte = static_cast<uint8_t>(c);
        uint8_t lower = SK_TOLOWER(byte);
        if (SK_TOFOLD(lower) == SK_TOFOLD(byte)) c = static_cast<char>(lower);
    }
    return made;
}

// One component in DIR: an exact entry, else the case-blind match, else
// (FOUND false) the name a file made there gets, or the component as it
// stands when DIR cannot be searched.
int16_t RESOLVE(const std::string& dir, const std::string& comp, std::string& result, bool& found,
                bool& dir_missing) {
    struct stat st;
    result = comp;
    found = false;
    if (COUNTED_LSTAT(JOIN(dir, comp), &st) == 0) {
        found = true;
        return 0;
    }
    int code = errno;
    if (code == ENAMETOOLONG) return FAILED_AS(CALL_OPEN, code);
    // Not ENOENT: not a directory, or not searchable.
    if (code != ENOENT || !CASE_BLIND_MATCH(dir, comp, result, found)) {
        dir_missing = true;
        return 0;
    }
    // No entry matches: a name that is made gets it in lower case, as Unix
    // names are.
    if (!found) result = MADE_NAME(comp);
    return 0;
}

int16_t MAP_NAME(const char* name, MAPPED& out) {
    std::string text = name;
    size_t colon = text.find(':');
    if (colon != std::string::npos) {
        if (colon != 1 || SK_TOFOLD(static_cast<uint8_t>(text[0])) != 'C') return SK_ERR_BADDEVICE;
        text.erase(0, colon + 1);
    }
    std::string dir;   // "" is the working directory
    size_t start = 0;
    if (!text.empty() && text[0] == '\\') {
        std::string prefix = CWD_PREFIX();
        if (!prefix.empty() && FOLD(text).compare(0, prefix.size(), prefix) == 0) {
            start = prefix.size();
        } else {
            dir.push_back('/');
            start = 1;
        }
    }
    std::vector<std::string> comps;
    std::string comp;
    for (size_t i = start; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\\' || text[i] == '/') {
            if (!comp.empty()) comps.push_back(comp);
            comp.clear();
        } else {
            comp += text[i];
        }
    }
    // LOGO. names the file LOGO.
    if (!comps.empty()) {
        std::string& last = comps.back();
        if (last.size() > 1 && last.back() == '.' && last != "..") last.pop_back();
    }
    out = MAPPED{dir.empty() ? "." : dir, dir, "", true};
    bool dir_missing = false;
    for (size_t i = 0; i < comps.size(); ++i) {
        std::string mapped = comps[i];
        bool found = false;
        if (!dir_missing) {
            int16_t r = RESOLVE(dir, comps[i], mapped, found, dir_missing);
            if (r < 0) return r;
        }
        if (i + 1 == comps.size()) {
            out = MAPPED{JOIN(dir, mapped), dir, mapped, found};
        } else {
            if (!found) dir_missing = true;
            dir = JOIN(dir, mapped);
        }
    }
    return 0;
}

}  // namespace

const char* DIR_PATH(const std::string& dir) { return dir.empty() ? "." : dir.c_str(); }

std::string JOIN(const std::string& dir, const std::string& leaf) {
    if (dir.empty()) return leaf;
    if (dir == "/") return "/" + leaf;
    return dir + "/" + leaf;
}

int16_t START_CALL(const char* name, MAPPED& out) {
    CLEAR_ERROR();
    return MAP_NAME(name, out);
}

int16_t START_CALL(const char* name_a, MAPPED& a, const char* name_b, MAPPED& b) {
    int16_t r = START_CALL(name_a, a);
    return r < 0 ? r : MAP_NAME(name_b, b);
}

}  // namespace HOST_LAYER
