// The plan of a split: the pictures of a linked file and the list that
// links them again, named after its C header or its own name, and what the
// linker would not make again.
#include "split.h"

#include "../codecs/link.h"
#include "bitmaps.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace look {

namespace {

// Characters a list name may hold so that the linker, its list reader and
// the host all take it as one name.
bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("_-$~!#%&'()@^{}`", c) != nullptr);
}

bool usable_name(std::string_view name) {
    return !name.empty() && name.size() <= 8 && std::all_of(name.begin(), name.end(), name_char);
}

// The name without its extension (which runs from the last dot).
std::string stem_of(std::string_view file_name) {
    size_t dot = file_name.rfind('.');
    return std::string(dot == std::string_view::npos ? file_name : file_name.substr(0, dot));
}

// FILE's name cut so that the index fits behind it: every name has at most
// 8 characters.
std::vector<std::string> made_names(const std::string& stem, uint32_t count) {
    unsigned digits = 3;
    for (uint32_t limit = 1000; count > limit && digits < 9; limit *= 10) ++digits;
    std::string base = lower(stem).substr(0, 7 - digits);
    for (char& c : base)
        if (!name_char(c)) c = '_';
    if (base.empty()) base = "pic";
    std::vector<std::string> names;
    for (uint32_t k = 0; k < count; ++k) {
        std::string index = std::to_string(k);
        names.push_back(base + "_" + std::string(digits - index.size(), '0') + index);
    }
    return names;
}

// The names a header gives, when the files they make are distinct.
std::optional<std::vector<std::string>> usable_header_names(std::string_view c_header, std::string_view head,
                                                            uint32_t count) {
    auto names = LINK_HEADER_NAMES(c_header, head, count);
    if (!names) return std::nullopt;
    std::vector<std::string> seen;
    for (std::string& name : *names) {
        if (!usable_name(name)) return std::nullopt;
        name = lower(name);
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) return std::nullopt;
        seen.push_back(name);
    }
    return names;
}

// The longest header in the linker's form that gives usable names for COUNT
// pictures of an output named HEAD: its lines, each "#define HEAD_NAME"
// (NAME of at most 8 characters), the longest extra, a blank and a field
// of at most 12 places, ended by CR LF.  Reading one more byte than this
// tells every longer header from the one -L writes.
uint64_t header_most(std::string_view head, uint32_t count) {
    const uint64_t line =
        std::string_view("#define ").size() + head.size() + 1 + 8 + LINK_HEIGHT_EXTRA.size() + 1 + 12 + 2;
    return LINK_HEADER_OPEN.size() + 2 + 3 * static_cast<uint64_t>(count) * line + LINK_HEADER_CLOSE.size() + 2;
}

// The bytes of bitmap H's picture before its data: FILE's signature,
// COUNT 1, its descriptor with OFFSET 0.
std::vector<uint8_t> picture_start(const SK_FSIG& sig, const ZV_PIC_HEADER& h) {
    uint8_t bytes[PIC_HEAD_BYTES];
    ZV_PIC_HEADER single = h;
    single.OFFSET = 0;
    PACK_PIC_HEAD({sig, 1, single}, bytes);
    return std::vector<uint8_t>(bytes, bytes + PIC_HEAD_BYTES);
}

// Why FILE, of the descriptors HS, cannot be split, or "".
std::string refusal(const SOURCE& file, const std::vector<ZV_PIC_HEADER>& hs) {
    struct SPAN {
        uint64_t START;
        uint64_t END;
        uint32_t K;
    };
    std::vector<SPAN> spans;
    for (uint32_t k = 0; k < hs.size(); ++k) {
        BITMAP image = locate(file.SIZE, k, hs[k], STORAGE::PLAIN);
        if (image.LENGTH < hs[k].BYTE_SIZE)
            return "data of bitmap " + std::to_string(k) + " " + data_cut(hs[k].BYTE_SIZE, image.LENGTH);
        if (image.LENGTH > 0) spans.push_back({image.START, image.START + image.LENGTH, k});
    }
    // Pieces are made one at a time, each of its own bytes: bitmaps that
    // share theirs would make the pieces outgrow the file without bound.
    std::sort(spans.begin(), spans.end(),
              [](const SPAN& a, const SPAN& b) { return a.START != b.START ? a.START < b.START : a.K < b.K; });
    for (size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].START < spans[i - 1].END) {
            uint32_t a = std::min(spans[i - 1].K, spans[i].K);
            uint32_t b = std::max(spans[i - 1].K, spans[i].K);
            return "bitmaps " + std::to_string(a) + " and " + std::to_string(b) +
                   " share their stored data (-L never writes such a file)";
        }
    }
    return "";
}

// Whether FILE is laid out as -L lays out its bitmaps: every OFFSET the one
// it computes, the data in list order without gaps, nothing behind it.
bool linked_layout(uint64_t file_size, const std::vector<ZV_PIC_HEADER>& hs) {
    const uint32_t count = static_cast<uint32_t>(hs.size());
    uint32_t offset = LINK_FIRST_OFFSET(count);
    uint64_t end = header_end(count);
    for (const ZV_PIC_HEADER& h : hs) {
        if (h.OFFSET != offset) return false;
        offset = LINK_NEXT_OFFSET(offset, h.BYTE_SIZE);
        end += h.BYTE_SIZE;
    }
    return end == file_size;
}

}  // namespace

SPLIT_PLAN plan_split(std::string_view file_name, const SOURCE& file, const SOURCE* c_header) {
    SPLIT_PLAN plan{};
    const std::vector<uint8_t> first = first_bytes(file, ZV_COUNT_END);
    if (first.size() != std::min<uint64_t>(file.SIZE, ZV_COUNT_END)) {
        plan.FAILED = true;
        return plan;
    }
    if (!is_picture(first)) {
        plan.REFUSAL = "not a picture file";
        return plan;
    }
    if (first.size() < ZV_COUNT_END) {
        plan.REFUSAL = header_cut(file.SIZE, ZV_COUNT_END);
        return plan;
    }
    const uint32_t count = count_of(first);
    if (file.SIZE < header_end(count)) {
        plan.REFUSAL = header_cut(file.SIZE, header_end(count));
        return plan;
    }
    const std::vector<uint8_t> head = first_bytes(file, header_end(count));
    if (head.size() != header_end(count)) {
        plan.FAILED = true;
        return plan;
    }
    for (uint32_t k = 0; k < count; ++k) plan.DESCRIPTORS.push_back(descriptor(head, k));
    plan.REFUSAL = refusal(file, plan.DESCRIPTORS);
    if (!plan.REFUSAL.empty()) {
        plan.DESCRIPTORS.clear();
        return plan;
    }
    UNPACK_FSIG(std::span<const uint8_t>(first).first<FSIG_BYTES>(), plan.SIG);

    const std::string stem = stem_of(file_name);
    const std::string list_stem = lower(stem);
    // The linker names its header's constants after its output, folded.
    const std::string head_name = LINK_FOLD(list_stem);
    std::vector<uint8_t> header_bytes;
    if (c_header != nullptr) {
        header_bytes = first_bytes(*c_header, header_most(head_name, count) + 1);
        if (header_bytes.size() != std::min(c_header->SIZE, header_most(head_name, count) + 1)) {
            plan.FAILED = true;
            return plan;
        }
    }
    const std::string_view header_text(reinterpret_cast<const char*>(header_bytes.data()), header_bytes.size());
    auto from_header = c_header != nullptr ? usable_header_names(header_text, head_name, count) : std::nullopt;
    plan.NAMES_FROM_HEADER = from_header.has_value();
    std::vector<std::string> names = from_header ? *from_header : made_names(stem, count);

    std::string list;
    std::vector<LINK_ROW> rows;
    for (uint32_t k = 0; k < count; ++k) {
        const ZV_PIC_HEADER& h = plan.DESCRIPTORS[k];
        std::string name = names[k] + (ZV_PLAIN_BYTES(h) == h.BYTE_SIZE ? ".pic" : ".pix");
        plan.NAMES.push_back(name);
        list += name + "\r\n";
        rows.push_back({LINK_FOLD(names[k]), h.SIZE.X, h.SIZE.Y});
        if (lower(name) == list_stem + ".pic")
            plan.CAVEATS.push_back("bitmap " + std::to_string(k) + " would be named " + name +
                                   " like the linked file, and -L refuses a list naming its own output");
    }
    plan.NAMES.push_back(list_stem + ".plk");
    plan.LIST.assign(list.begin(), list.end());

    // What -L would not make again.
    if (plan.SIG.FILE_VN != PIC_HEADER.SIG.FILE_VN || plan.SIG.APP_VN != PIC_HEADER.SIG.APP_VN)
        plan.CAVEATS.insert(plan.CAVEATS.begin(), "its version bytes are not 0 0, which -L writes");
    if (!linked_layout(file.SIZE, plan.DESCRIPTORS))
        plan.CAVEATS.push_back("its bitmaps are not laid out as -L lays them out");
    if (!usable_name(list_stem) || list_stem[0] == '-')
        plan.CAVEATS.push_back(
            "-L takes a list name of 1 to 8 letters, digits or _-$~!#%&'()@^{}` not beginning "
            "with -, and " +
            list_stem + ".plk is not one");
    if (c_header != nullptr && LINK_HEADER_TEXT(head_name, rows) != header_text)
        plan.CAVEATS.push_back(plan.NAMES_FROM_HEADER
                                   ? "-L writes a header unlike the one beside it"
                                   : "the header beside it does not name every bitmap as -L writes it, so "
                                     "the names were made from the file's name");
    return plan;
}

bool make_piece(const SPLIT_PLAN& plan, const SOURCE& file, size_t k, std::vector<uint8_t>& bytes) {
    if (k >= plan.DESCRIPTORS.size()) {
        bytes = plan.LIST;
        return true;
    }
    const ZV_PIC_HEADER& h = plan.DESCRIPTORS[k];
    const BITMAP image = locate(file.SIZE, static_cast<uint32_t>(k), h, STORAGE::PLAIN);
    std::vector<uint8_t> data;
    if (!file.READ(image.START, static_cast<size_t>(image.LENGTH), data) || data.size() != image.LENGTH) return false;
    bytes = picture_start(plan.SIG, h);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return true;
}

}  // namespace look
