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
std::optional<std::vector<std::string>> usable_header_names(const std::vector<uint8_t>* c_header, std::string_view head,
                                                            uint32_t count) {
    if (c_header == nullptr) return std::nullopt;
    auto names = LINK_HEADER_NAMES(std::string_view(reinterpret_cast<const char*>(c_header->data()), c_header->size()),
                                   head, count);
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

SK_FSIG signature_of(std::span<const uint8_t> file) {
    SK_FSIG sig;
    UNPACK_FSIG(file.first<FSIG_BYTES>(), sig);
    return sig;
}

// A file's first bytes up to its first descriptor, or with the descriptor
// of a single picture.
std::vector<uint8_t> picture_start(const SK_FSIG& sig, uint16_t count, const ZV_PIC_HEADER* single) {
    uint8_t bytes[PIC_HEAD_BYTES];
    PACK_PIC_HEAD({sig, count, single != nullptr ? *single : ZV_PIC_HEADER{}}, bytes);
    return std::vector<uint8_t>(bytes, bytes + (single != nullptr ? PIC_HEAD_BYTES : ZV_COUNT_END));
}

void put_descriptor(std::vector<uint8_t>& out, const ZV_PIC_HEADER& h) {
    uint8_t bytes[ZV_PIC_HEADER_BYTES];
    PACK_ZV_PIC_HEADER(h, bytes);
    out.insert(out.end(), bytes, bytes + ZV_PIC_HEADER_BYTES);
}

// What the linker makes of the pieces: its signature and the count, the
// descriptors with the offsets it computes, then the data in list order.
std::vector<uint8_t> linked_again(std::span<const uint8_t> file, uint32_t count) {
    std::vector<uint8_t> out = picture_start(PIC_HEADER.SIG, static_cast<uint16_t>(count), nullptr);
    uint32_t offset = LINK_FIRST_OFFSET(count);
    for (uint32_t k = 0; k < count; ++k) {
        ZV_PIC_HEADER h = descriptor(file, k);
        h.OFFSET = offset;
        put_descriptor(out, h);
        offset = LINK_NEXT_OFFSET(offset, h.BYTE_SIZE);
    }
    for (uint32_t k = 0; k < count; ++k) {
        ZV_PIC_HEADER h = descriptor(file, k);
        BITMAP image = locate(file, k, h, STORAGE::PLAIN);
        out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(image.START),
                   file.begin() + static_cast<std::ptrdiff_t>(image.START + image.LENGTH));
    }
    return out;
}

void check_splittable(SPLIT_PLAN& plan, std::span<const uint8_t> file) {
    if (!is_picture(file)) {
        plan.REFUSAL = "not a picture file";
        return;
    }
    if (file.size() < ZV_COUNT_END) {
        plan.REFUSAL = header_cut(file.size(), ZV_COUNT_END);
        return;
    }
    uint32_t count = count_of(file);
    uint64_t header_end = ZV_COUNT_END + static_cast<uint64_t>(ZV_PIC_HEADER_BYTES) * count;
    if (file.size() < header_end) {
        plan.REFUSAL = header_cut(file.size(), header_end);
        return;
    }
    for (uint32_t k = 0; k < count; ++k) {
        ZV_PIC_HEADER h = descriptor(file, k);
        BITMAP image = locate(file, k, h, STORAGE::PLAIN);
        if (image.LENGTH < h.BYTE_SIZE) {
            plan.REFUSAL = "data of bitmap " + std::to_string(k) + " " + data_cut(h.BYTE_SIZE, image.LENGTH);
            return;
        }
    }
}

}  // namespace

SPLIT_PLAN plan_split(std::string_view file_name, std::span<const uint8_t> file, const std::vector<uint8_t>* c_header) {
    SPLIT_PLAN plan{};
    check_splittable(plan, file);
    if (!plan.REFUSAL.empty()) return plan;

    uint32_t count = count_of(file);
    const std::string stem = stem_of(file_name);
    const std::string list_stem = lower(stem);
    // The linker names its header's constants after its output, folded.
    const std::string head = LINK_FOLD(list_stem);
    auto from_header = usable_header_names(c_header, head, count);
    plan.NAMES_FROM_HEADER = from_header.has_value();
    std::vector<std::string> names = from_header ? *from_header : made_names(stem, count);

    const SK_FSIG sig = signature_of(file);
    std::string list;
    std::vector<LINK_ROW> rows;
    for (uint32_t k = 0; k < count; ++k) {
        ZV_PIC_HEADER h = descriptor(file, k);
        BITMAP image = locate(file, k, h, STORAGE::PLAIN);
        std::string name = names[k] + (ZV_PLAIN_BYTES(h) == h.BYTE_SIZE ? ".pic" : ".pix");
        // FILE's signature, one bitmap, its descriptor with OFFSET 0, its data.
        ZV_PIC_HEADER single = h;
        single.OFFSET = 0;
        std::vector<uint8_t> bytes = picture_start(sig, 1, &single);
        bytes.insert(bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(image.START),
                     file.begin() + static_cast<std::ptrdiff_t>(image.START + image.LENGTH));
        plan.FILES.push_back({name, std::move(bytes)});
        list += name + "\r\n";
        rows.push_back({LINK_FOLD(names[k]), h.SIZE.X, h.SIZE.Y});
        if (lower(name) == list_stem + ".pic")
            plan.CAVEATS.push_back("bitmap " + std::to_string(k) + " would be named " + name +
                                   " like the linked file, and -L refuses a list naming its own output");
    }
    plan.FILES.push_back({list_stem + ".plk", std::vector<uint8_t>(list.begin(), list.end())});

    // What -L would not make again.
    if (sig.FILE_VN != PIC_HEADER.SIG.FILE_VN || sig.APP_VN != PIC_HEADER.SIG.APP_VN)
        plan.CAVEATS.insert(plan.CAVEATS.begin(), "its version bytes are not 0 0, which -L writes");
    std::vector<uint8_t> again = linked_again(file, count);
    if (!std::equal(again.begin() + FSIG_BYTES, again.end(), file.begin() + FSIG_BYTES, file.end()))
        plan.CAVEATS.push_back("its bitmaps are not laid out as -L lays them out");
    if (!usable_name(list_stem) || list_stem[0] == '-')
        plan.CAVEATS.push_back(
            "-L takes a list name of 1 to 8 letters, digits or _-$~!#%&'()@^{}` not beginning "
            "with -, and " +
            list_stem + ".plk is not one");
    if (c_header != nullptr) {
        std::string expected = LINK_HEADER_TEXT(head, rows);
        if (!std::equal(expected.begin(), expected.end(), c_header->begin(), c_header->end()))
            plan.CAVEATS.push_back(plan.NAMES_FROM_HEADER
                                       ? "-L writes a header unlike the one beside it"
                                       : "the header beside it does not name every bitmap as -L writes it, so "
                                         "the names were made from the file's name");
    }
    return plan;
}

}  // namespace look
