// The host layer's name policy: a DOS specification becomes a
// host path, each component looked up in its directory without regard to
// case.
//
// "C:\WORK\LOGO.PIC": drive C: is the root, "\" and "/" separate components,
// and each component is looked up in its directory folded as the
// specification parser folds, an exact match first.  The look-ups go by the
// directory's listing, which host_listings.cpp keeps for the run.  A component
// that matches nothing names a new file in lower case.  A path that begins
// with the working directory's own DOS form stands for the working directory
// and becomes a relative path: deep working directories need no look-up.
#include "host_internal.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace HOST_LAYER {

// ---- DOS names to host paths ------------------------------------------------------

std::string fold(const std::string& text) {
    std::string folded(text);
    for (char& c : folded) c = static_cast<char>(SK_TOFOLD(static_cast<uint8_t>(c)));
    return folded;
}

std::string join(const std::string& dir, const std::string& leaf) {
    if (dir.empty()) return leaf;
    if (dir == "/") return "/" + leaf;
    return dir + "/" + leaf;
}

namespace {

// The working directory's DOS form, folded; empty when it cannot be had.
// Every name is mapped against it: its folded form is kept while the DOS
// form stays the same.
const std::string& CWD_PREFIX() {
    static std::string buf(512, '\0');
    static std::string last;
    static std::string folded;
    for (;;) {
        int16_t r = HOST_CWD_DOS(buf.data(), buf.size());
        if (r == 0) break;
        if (r != SK_ERR_BADPATH || buf.size() >= (1u << 20)) {
            last.clear();
            folded.clear();
            return folded;
        }
        buf.resize(buf.size() * 2);
    }
    if (std::strcmp(buf.c_str(), last.c_str()) != 0 || last.empty()) {
        last = buf.c_str();
        folded = fold(last);
    }
    return folded;
}

// Whether TEXT, folded, begins with PREFIX (folded already).
bool starts_folded(std::string_view text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (static_cast<char>(SK_TOFOLD(static_cast<uint8_t>(text[i]))) != prefix[i]) return false;
    return true;
}

// The case-blind look-up of COMP in directory DIR without its kept listing:
// the first name in byte order whose folded form is COMP's goes to RESULT,
// and FOUND becomes true.  False when DIR cannot be read.
bool CASE_BLIND_MATCH(const std::string& dir, const std::string& comp, std::string& result, bool& found) {
    std::vector<std::string> names;
    if (!COUNTED_LIST(DIR_PATH(dir), names)) return false;
    std::string wanted = fold(comp);
    for (const std::string& name : names) {
        if (fold(name) != wanted) continue;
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

// Components the listing cannot answer for: the directory itself and its
// parent, and names the host refuses as too long (that refusal is the answer).
bool listing_answers(const std::string& dir, const std::string& comp) {
    constexpr size_t LONGEST_NAME = 255;
    constexpr size_t LONGEST_PATH = 4095;
    return comp != "." && comp != ".." && comp.size() <= LONGEST_NAME && dir.size() + comp.size() < LONGEST_PATH;
}

// One component in DIR: an exact entry, else the case-blind match, else
// (FOUND false) the name a file made there gets, or the component as it
// stands when DIR cannot be searched.
int16_t RESOLVE(const std::string& dir, const std::string& comp, std::string& result, bool& found, bool& dir_missing,
                DIR_IDENTITY& dir_id) {
    result = comp;
    found = false;
    if (listing_answers(dir, comp)) {
        LISTED listed = look_up_listed(dir, comp);
        dir_id = listed.DIR;
        switch (listed.KIND) {
        case LISTED_EXACT: found = true; return 0;
        case LISTED_MATCH:
            result = listed.NAME;
            found = true;
            return 0;
        case LISTED_NONE:
            // No entry matches: a name that is made gets it in lower case,
            // as Unix names are.
            result = MADE_NAME(comp);
            return 0;
        // The entries seemed out of reach when the listing was read: a
        // look-up of the entry itself tells whether they still are.
        case LISTED_UNSEARCHABLE:
        case LISTED_UNKNOWN: break;
        }
    }
    struct stat st;
    if (COUNTED_LSTAT(join(dir, comp), &st) == 0) {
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
    std::string_view text = name;
    size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
        if (colon != 1 || SK_TOFOLD(static_cast<uint8_t>(text[0])) != 'C') return SK_ERR_BADDEVICE;
        text.remove_prefix(colon + 1);
    }
    std::string dir;  // "" is the working directory
    size_t start = 0;
    if (!text.empty() && text[0] == '\\') {
        const std::string& prefix = CWD_PREFIX();
        if (!prefix.empty() && starts_folded(text, prefix)) {
            start = prefix.size();
        } else {
            dir.push_back('/');
            start = 1;
        }
    }
    std::vector<std::string_view> comps;
    for (size_t i = start; i < text.size();) {
        size_t end = text.find_first_of("\\/", i);
        if (end == std::string_view::npos) end = text.size();
        if (end > i) comps.push_back(text.substr(i, end - i));
        i = end + 1;
    }
    // LOGO. names the file LOGO.
    if (!comps.empty()) {
        std::string_view& last = comps.back();
        if (last.size() > 1 && last.back() == '.' && last != "..") last.remove_suffix(1);
    }
    if (comps.empty()) {
        out = MAPPED{dir.empty() ? "." : dir, dir, "", true, DIR_IDENTITY{}};
        return 0;
    }
    bool dir_missing = false;
    std::string mapped;
    for (size_t i = 0; i < comps.size(); ++i) {
        std::string comp(comps[i]);
        bool found = false;
        DIR_IDENTITY dir_id{};
        mapped = comp;
        if (!dir_missing) {
            int16_t r = RESOLVE(dir, comp, mapped, found, dir_missing, dir_id);
            if (r < 0) return r;
        }
        if (i + 1 == comps.size()) {
            out.PATH = join(dir, mapped);
            out.DIR = std::move(dir);
            out.LEAF = std::move(mapped);
            out.FOUND = found;
            out.DIR_ID = dir_id;
            return 0;
        }
        if (!found) dir_missing = true;
        dir = join(dir, mapped);
    }
    return 0;
}

}  // namespace

const char* DIR_PATH(const std::string& dir) { return dir.empty() ? "." : dir.c_str(); }

int16_t START_CALL(const char* name, MAPPED& out) {
    CLEAR_ERROR();
    return MAP_NAME(name, out);
}

int16_t START_CALL(const char* name_a, MAPPED& a, const char* name_b, MAPPED& b) {
    int16_t r = START_CALL(name_a, a);
    return r < 0 ? r : MAP_NAME(name_b, b);
}

DIR_IDENTITY DIRECTORY_OF(const MAPPED& m) {
    if (m.DIR_ID.KNOWN) return m.DIR_ID;
    struct stat st;
    if (COUNTED_STAT(DIR_PATH(m.DIR), &st) != 0) return DIR_IDENTITY{false, 0, 0};
    return DIR_IDENTITY{true, st.st_dev, st.st_ino};
}

}  // namespace HOST_LAYER
