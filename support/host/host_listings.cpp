// The listings of directories kept for the run.  A case-blind look-up of a
// name that does not exist exactly as folded has to read its whole directory,
// and a run looks the same names up again and again: each directory is read
// once and kept (its names, indexed by their folded form, so that exact
// names are answered too), and read again only when it may have changed.
//
// Before each use, one stat of the directory: the listing stands while the
// device, the inode and both change stamps (modification and status change,
// to the nanosecond) are those it was read with.  Where the host stamps with
// its clock's tick, a stamp only tells of a change that falls after the tick
// in which the stamp was taken, so a listing is relied on for later look-ups
// only when the stamps it was read with were settled when it was read
// (settled() below); otherwise it serves the look-up that read it and is read
// again at the next.  A file system that stamps a change finer once its
// stamps were asked for needs no wait: the stat before the read asked.
//
// The run's own creations, removals and renames update the listing in place:
// the call that makes one checks the directory against its listing just
// before the system call (check_before_change), and stats it again at once
// after it; when the listing was current before and the new stamps are
// settled, nothing but the run's change can lie between, and the listing takes
// the change and the new stamps.  Otherwise it is dropped and read again.
#include "host_internal.h"

#include <algorithm>
#include <cerrno>
#include <unordered_map>

namespace HOST_LAYER {

namespace {

struct dir_key {
    dev_t DEV;
    ino_t INO;
    bool operator==(const dir_key&) const = default;
};

struct dir_key_hash {
    size_t operator()(const dir_key& k) const {
        return std::hash<uint64_t>()(static_cast<uint64_t>(k.INO) * 0x9E3779B97F4A7C15ull ^
                                     static_cast<uint64_t>(k.DEV));
    }
};

// An entry's place in a listing's index: the hash of its folded name, and
// where its name is.
struct indexed {
    size_t HASH;
    uint32_t AT;
    bool operator<(const indexed& other) const { return HASH < other.HASH; }
};

struct listing {
    timespec MTIME;  // the directory's stamps that the entries agree with
    timespec CTIME;
    bool SETTLED;                    // a change after them would show in the stamps
    bool SEARCHABLE;                 // its entries can be reached (looked up, opened)
    uint64_t CLEAN_AT;               // the check before a change that found it current
    std::vector<std::string> NAMES;  // as read, then as changed ("" where one went)
    std::vector<indexed> INDEX;      // by hash
};

std::unordered_map<dir_key, listing, dir_key_hash> LISTINGS;
// By device: whether its file system stamps a change that follows a look-up
// of its stamps anew, however soon the change comes.
std::unordered_map<dev_t, bool> FINE_STAMPS;
// Counts the checks made before the run's changes; a listing's CLEAN_AT is
// the count of the check that found it current.
uint64_t CHANGE_CHECKS = 0;

dir_key key_of(const struct stat& st) { return dir_key{st.st_dev, st.st_ino}; }

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool earlier(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

#ifdef __APPLE__
const timespec& mtime_of(const struct stat& st) { return st.st_mtimespec; }
const timespec& ctime_of(const struct stat& st) { return st.st_ctimespec; }
#else
const timespec& mtime_of(const struct stat& st) { return st.st_mtim; }
const timespec& ctime_of(const struct stat& st) { return st.st_ctim; }
#endif

bool stamps_are(const listing& l, const struct stat& st) {
    return same_time(l.MTIME, mtime_of(st)) && same_time(l.CTIME, ctime_of(st));
}

// The granularity a stamp can be told to have: a file system that stamps in
// whole seconds (or two) leaves the nanoseconds 0, one that stamps in
// milliseconds leaves them whole milliseconds; every trailing decimal 0 may be
// the file system's rounding.
int64_t granule_of(const timespec& t) {
    if (t.tv_nsec == 0) return 2'000'000'000;
    int64_t granule = 1;
    for (long n = t.tv_nsec; n % 10 == 0 && granule < 100'000'000; n /= 10) granule *= 10;
    return granule;
}

timespec plus(const timespec& t, int64_t ns) {
    int64_t total = static_cast<int64_t>(t.tv_nsec) + ns;
    timespec r{};
    r.tv_sec = t.tv_sec + static_cast<time_t>(total / 1'000'000'000);
    r.tv_nsec = static_cast<long>(total % 1'000'000'000);
    return r;
}

// Whether a change after now would give DIR stamps other than ST's, the
// stamps that a stat of it just returned.  A file system that stamps a change
// anew once its stamps were asked for always would.  Otherwise the host
// stamps a change with its coarse clock (one tick of a few milliseconds, read
// here as the file system does), rounded down to the file system's own
// granularity: once that clock has passed the latest stamp by the stamp's
// granularity, every later change stamps later.  A stamp that is ahead of the
// coarse clock (and not of the fine one) was taken finer than the tick, which
// such a file system does for a change that follows a look-up of its stamps:
// the stat just made was one, so the next change stamps anew.
bool settled(const std::string& dir, const struct stat& st) {
    if (!TEST_COARSE_STAMPS()) {
        auto known = FINE_STAMPS.find(st.st_dev);
        if (known == FINE_STAMPS.end())
            known = FINE_STAMPS.emplace(st.st_dev, COUNTED_FINE_STAMPS(DIR_PATH(dir))).first;
        if (known->second) return true;
    }
    const timespec& latest = earlier(mtime_of(st), ctime_of(st)) ? ctime_of(st) : mtime_of(st);
    timespec coarse{};
    timespec fine{};
    if (!CLOCKS_NOW(&coarse, &fine)) {
        // No coarse clock to read: a fixed margin stands in for its tick.
        constexpr int64_t MARGIN = 10'000'000;
        return !earlier(fine, plus(latest, granule_of(latest) + MARGIN));
    }
    if (!earlier(coarse, plus(latest, granule_of(latest)))) return true;
    return earlier(coarse, latest) && !earlier(fine, latest);
}

size_t hash_of(const std::string& folded) { return std::hash<std::string>()(folded); }

void add_name(listing& l, std::string name) {
    indexed at{hash_of(fold(name)), static_cast<uint32_t>(l.NAMES.size())};
    l.NAMES.push_back(std::move(name));
    l.INDEX.insert(std::upper_bound(l.INDEX.begin(), l.INDEX.end(), at), at);
}

// Takes NAME out of L; false when it is not there.
bool take_name(listing& l, const std::string& name) {
    auto [first, last] = std::equal_range(l.INDEX.begin(), l.INDEX.end(), indexed{hash_of(fold(name)), 0});
    for (auto it = first; it != last; ++it) {
        if (l.NAMES[it->AT] != name) continue;
        l.NAMES[it->AT].clear();
        l.INDEX.erase(it);
        return true;
    }
    return false;
}

// Reads DIR, whose stat was ST, into its listing; null when it cannot be read.
listing* read_listing(const std::string& dir, const struct stat& st) {
    // Whether the stamps were settled is told before the read: a change
    // made while it reads stamps later than ST.
    bool is_settled = settled(dir, st);
    std::vector<std::string> names;
    if (!COUNTED_LIST(DIR_PATH(dir), names)) {
        LISTINGS.erase(key_of(st));
        return nullptr;
    }
    listing l{mtime_of(st), ctime_of(st), is_settled, true, 0, std::move(names), {}};
    l.INDEX.reserve(l.NAMES.size());
    for (size_t i = 0; i < l.NAMES.size(); ++i)
        l.INDEX.push_back(indexed{hash_of(fold(l.NAMES[i])), static_cast<uint32_t>(i)});
    std::sort(l.INDEX.begin(), l.INDEX.end());
    // A directory that may be read but not searched has entries that no
    // look-up reaches: its names are not found, as a look-up of each finds.
    if (!l.NAMES.empty()) {
        struct stat first;
        if (COUNTED_LSTAT(join(dir, l.NAMES.front()), &first) != 0 && errno == EACCES) l.SEARCHABLE = false;
    }
    return &(LISTINGS[key_of(st)] = std::move(l));
}

// DIR's listing as it stands now, with DIR's identity; null when DIR cannot
// be looked up, is no directory or cannot be read.
listing* current_listing(const std::string& dir, DIR_IDENTITY& id) {
    struct stat st;
    if (COUNTED_STAT(DIR_PATH(dir), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    id = DIR_IDENTITY{true, st.st_dev, st.st_ino};
    auto it = LISTINGS.find(key_of(st));
    return it != LISTINGS.end() && it->second.SETTLED && stamps_are(it->second, st) ? &it->second
                                                                                    : read_listing(dir, st);
}

// The listing of DIR after the run changed it, with GONE taken out and MADE
// put in (either may be null).
void record_change(const std::string& dir, const std::string* gone, const std::string* made) {
    // No listing kept, none to mend (a run that never looks a name up).
    if (LISTINGS.empty()) return;
    struct stat st;
    if (STAT_AFTER_CHANGE(DIR_PATH(dir), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    auto it = LISTINGS.find(key_of(st));
    if (it == LISTINGS.end()) return;
    listing& l = it->second;
    bool clean = l.CLEAN_AT == CHANGE_CHECKS && l.SETTLED;
    bool entries_changed = gone != nullptr && take_name(l, *gone);
    if (made != nullptr && !take_name(l, *made)) entries_changed = true;
    if (made != nullptr) add_name(l, *made);
    // Unchanged stamps are the listing's own only when the entries are too.
    bool keep = clean && (stamps_are(l, st) ? !entries_changed : settled(dir, st));
    if (!keep) {
        LISTINGS.erase(it);
        return;
    }
    l.MTIME = mtime_of(st);
    l.CTIME = ctime_of(st);
}

}  // namespace

LISTED look_up_listed(const std::string& dir, const std::string& comp, bool reachable_only) {
    DIR_IDENTITY id{};
    listing* l = current_listing(dir, id);
    if (l == nullptr) return LISTED{LISTED_UNKNOWN, {}, id};
    if (reachable_only && !l->SEARCHABLE) return LISTED{LISTED_UNSEARCHABLE, {}, id};
    // The names whose folded form is COMP's: an exact one wins, else the
    // first in byte order.
    std::string folded = fold(comp);
    auto [from, to] = std::equal_range(l->INDEX.begin(), l->INDEX.end(), indexed{hash_of(folded), 0});
    const std::string* first = nullptr;
    for (auto it = from; it != to; ++it) {
        const std::string& name = l->NAMES[it->AT];
        if (name == comp) return LISTED{LISTED_EXACT, comp, id};
        if ((first == nullptr || name < *first) && fold(name) == folded) first = &name;
    }
    if (first == nullptr) return LISTED{LISTED_NONE, {}, id};
    return LISTED{LISTED_MATCH, *first, id};
}

void check_before_change(const std::string* dir_a, const std::string* dir_b) {
    ++CHANGE_CHECKS;
    if (LISTINGS.empty()) return;
    for (const std::string* dir : {dir_a, dir_b}) {
        if (dir == nullptr || (dir == dir_b && dir_a != nullptr && *dir_a == *dir_b)) continue;
        struct stat st;
        if (COUNTED_STAT(DIR_PATH(*dir), &st) != 0) continue;
        auto it = LISTINGS.find(key_of(st));
        if (it != LISTINGS.end() && stamps_are(it->second, st)) it->second.CLEAN_AT = CHANGE_CHECKS;
    }
}

void dir_created(const std::string& dir, const std::string& leaf) { record_change(dir, nullptr, &leaf); }

void dir_removed(const std::string& dir, const std::string& leaf) { record_change(dir, &leaf, nullptr); }

void dir_renamed(const std::string& from_dir, const std::string& from_leaf, const std::string& to_dir,
                 const std::string& to_leaf) {
    if (from_dir == to_dir) {
        record_change(from_dir, &from_leaf, &to_leaf);
        return;
    }
    record_change(from_dir, &from_leaf, nullptr);
    record_change(to_dir, nullptr, &to_leaf);
}

void forget_listings() {
    LISTINGS.clear();
    FINE_STAMPS.clear();
    CHANGE_CHECKS = 0;
}

}  // namespace HOST_LAYER
