// Describing, drawing and splitting picture files and PCX images held in
// memory.
#include "inspect.h"

#include "pcx.h"
#include "zvpic.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace inspect {

namespace {

constexpr size_t COUNT_END = FSIG_BYTES + 2;  // signature and COUNT

// ---- words and numbers in the lines

std::string counted(uint64_t n, const char* unit) { return std::to_string(n) + " " + unit + (n == 1 ? "" : "s"); }

std::string hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// A header the file holds only part of.
std::string header_cut(size_t present, uint64_t needed) {
    return "header ends early (" + std::to_string(present) + " of " + std::to_string(needed) + " bytes)";
}

// Stored data the file holds only part of.
std::string data_cut(uint16_t announced, size_t present) {
    return "ends early (" + counted(announced, "byte") + " announced, " + std::to_string(present) + " present)";
}

std::string size_text(int32_t width, int32_t height) { return std::to_string(width) + " x " + std::to_string(height); }

// The readers' signature test.  A file too short for a whole signature is
// still a picture file when the part it holds passes: the bytes it lacks are
// zero, which no compared byte of the signature is.
bool is_picture(std::span<const uint8_t> file) {
    uint8_t signature[FSIG_BYTES] = {};
    std::copy_n(file.begin(), std::min<size_t>(file.size(), FSIG_BYTES), signature);
    return ZV_SIGNATURE_OK(signature);
}

ZV_PIC_HEADER descriptor(std::span<const uint8_t> file, uint32_t k) {
    uint8_t bytes[ZV_PIC_HEADER_BYTES];
    std::memcpy(bytes, file.data() + COUNT_END + ZV_PIC_HEADER_BYTES * static_cast<size_t>(k), ZV_PIC_HEADER_BYTES);
    ZV_PIC_HEADER h;
    UNPACK_ZV_PIC_HEADER(bytes, h);
    return h;
}

// The bytes plain storage of that size takes.
int64_t plain_size(const ZV_PIC_HEADER& h) { return static_cast<int64_t>(ZV_BYTEWID(h.SIZE.X)) * h.SIZE.Y; }

// Bitmap K's data begins OFFSET bytes behind the end of its descriptor.
BITMAP locate(std::span<const uint8_t> file, uint32_t k, const ZV_PIC_HEADER& h, STORAGE form) {
    uint64_t start = COUNT_END + ZV_PIC_HEADER_BYTES * (static_cast<uint64_t>(k) + 1) + h.OFFSET;
    uint64_t present = start >= file.size() ? 0 : std::min<uint64_t>(h.BYTE_SIZE, file.size() - start);
    return {form,
            h.SIZE.X,
            h.SIZE.Y,
            static_cast<size_t>(std::min<uint64_t>(start, file.size())),
            static_cast<size_t>(present),
            ZV_BYTEWID(h.SIZE.X)};
}

// ---- rows

struct ROWS {
    const BITMAP* IMAGE;
    std::span<const uint8_t> DATA;  // the bitmap's data as the file holds it
    size_t AT;                      // next byte (plain storage, PCX)
    ZV_PIX_SOURCE SOURCE;           // compressed storage
    int32_t DONE;                   // rows delivered
};

ROWS rows_of(const BITMAP& image, std::span<const uint8_t> file) {
    std::span<const uint8_t> data = file.subspan(image.START, image.LENGTH);
    // A picture's data is at most 65,535 bytes; the source counts them in 16 bits.
    uint16_t left = static_cast<uint16_t>(std::min<size_t>(data.size(), 0xFFFF));
    return {&image, data, 0, {data.data(), left}, 0};
}

// A PCX row: codes until they give ROW_BYTES bytes, the completing run taken
// whole and what it holds past the row dropped.
bool next_pcx_row(ROWS& rows, std::vector<uint8_t>& row) {
    uint32_t decoded = 0;
    while (decoded < rows.IMAGE->ROW_BYTES) {
        const PCX_CODE code = PCX_CODE_AT(rows.DATA.data() + rows.AT, rows.DATA.size() - rows.AT);
        if (code.LENGTH == 0) return false;
        rows.AT += code.LENGTH;
        uint32_t end = std::min(decoded + code.COUNT, rows.IMAGE->ROW_BYTES);
        for (uint32_t at = decoded; at < end; ++at) row[at] = code.BYTE;
        decoded += code.COUNT;
    }
    return true;
}

// The next complete row into ROW (ROW_BYTES bytes); false when the bitmap
// has no more rows or its data holds no more.
bool next_row(ROWS& rows, std::vector<uint8_t>& row) {
    const BITMAP& image = *rows.IMAGE;
    if (rows.DONE >= image.HEIGHT) return false;
    switch (image.FORM) {
    case STORAGE::PLAIN:
        if (rows.DATA.size() - rows.AT < image.ROW_BYTES) return false;
        std::copy_n(rows.DATA.begin() + static_cast<std::ptrdiff_t>(rows.AT), image.ROW_BYTES, row.begin());
        rows.AT += image.ROW_BYTES;
        break;
    case STORAGE::COMPRESSED:
        if (!ZV_PIX_DECODE_ROW(&rows.SOURCE, row.data(), static_cast<uint16_t>(image.ROW_BYTES))) return false;
        break;
    case STORAGE::PCX:
        if (!next_pcx_row(rows, row)) return false;
        break;
    }
    ++rows.DONE;
    return true;
}

// The rows the data holds, and whether it holds them with nothing left over.
struct ROW_COUNT {
    int32_t ROWS;
    bool EXACT;
};

ROW_COUNT count_rows(const BITMAP& image, std::span<const uint8_t> file) {
    ROWS rows = rows_of(image, file);
    std::vector<uint8_t> row(image.ROW_BYTES);
    while (next_row(rows, row)) {}
    bool exact = rows.DONE == image.HEIGHT && (image.FORM != STORAGE::COMPRESSED || rows.SOURCE.LEFT == 0);
    return {rows.DONE, exact};
}

// Ink: a set bit.  A picture row holds its leftmost pixel in bit 0, a PCX row
// in bit 7; a pixel for which the row holds no bit is paper.
bool ink(const std::vector<uint8_t>& row, STORAGE form, int32_t x) {
    size_t at = static_cast<size_t>(x) / 8;
    if (at >= row.size()) return false;
    unsigned bit = form == STORAGE::PCX ? 7 - x % 8 : x % 8;
    return (row[at] >> bit) & 1;
}

// ---- the description of each kind

// How a picture's stored data stands: its checksum, or how much is missing,
// then what else is wrong with it.
void verdict(ENTRY& entry, bool& damaged, std::span<const uint8_t> file, const ZV_PIC_HEADER& h, bool linked) {
    const BITMAP& image = entry.IMAGE;
    bool complete = image.LENGTH == h.BYTE_SIZE;
    if (!complete) {
        entry.LINE += "data " + data_cut(h.BYTE_SIZE, image.LENGTH);
        damaged = true;
    } else {
        uint16_t crc = 0;
        SK_CRC(&crc, file.data() + image.START, h.BYTE_SIZE);
        if (crc == h.CHECKSUM) {
            entry.LINE += "checksum ok";
        } else {
            entry.LINE += "checksum bad (stored " + hex4(h.CHECKSUM) + "h, data " + hex4(crc) + "h)";
            damaged = true;
        }
    }
    if (h.SIZE.X < 0 || h.SIZE.Y < 0) {
        entry.LINE += ", negative size";
        entry.DRAWN = false;
        damaged = true;
        return;
    }
    if (!complete) return;
    if (image.FORM == STORAGE::PLAIN) {
        if (plain_size(h) != h.BYTE_SIZE) {
            entry.LINE += ", plain storage needs " + counted(static_cast<uint64_t>(plain_size(h)), "byte");
            damaged = true;
        }
    } else if (!count_rows(image, file).EXACT) {
        entry.LINE += linked ? ", neither plain nor compressed data" : ", compressed data invalid";
        damaged = true;
    }
}

void describe_picture_file(const std::string& name, std::span<const uint8_t> file, REPORT& report) {
    auto say = [&](std::string line, bool damaged) {
        report.ENTRIES.push_back({std::move(line), false, {}});
        report.DAMAGED = report.DAMAGED || damaged;
    };
    if (file.size() < COUNT_END) {
        say(name + ": picture file, " + header_cut(file.size(), COUNT_END), true);
        return;
    }
    uint32_t count = GET16(file.data() + FSIG_BYTES);
    uint64_t header_end = COUNT_END + static_cast<uint64_t>(ZV_PIC_HEADER_BYTES) * count;
    std::string kind = count == 1 ? name + ": picture" : name + ": picture file, " + counted(count, "bitmap");
    if (file.size() < header_end) {
        say(kind + ", " + header_cut(file.size(), header_end), true);
        return;
    }
    if (count == 1) {
        // A single picture's storage is told by its name.
        ZV_PIC_HEADER h = descriptor(file, 0);
        STORAGE form = compressed_name(name) ? STORAGE::COMPRESSED : STORAGE::PLAIN;
        ENTRY entry{kind + ", " + size_text(h.SIZE.X, h.SIZE.Y) + ", " +
                        (form == STORAGE::PLAIN ? "plain" : "compressed") + " storage, " +
                        counted(h.BYTE_SIZE, "byte") + ", ",
                    true, locate(file, 0, h, form)};
        verdict(entry, report.DAMAGED, file, h, false);
        report.ENTRIES.push_back(std::move(entry));
        return;
    }
    say(kind, false);
    for (uint32_t k = 0; k < count; ++k) {
        // A linked file records no storage form: a bitmap whose byte count is
        // not its plain size can only be compressed.
        ZV_PIC_HEADER h = descriptor(file, k);
        STORAGE form = plain_size(h) == h.BYTE_SIZE ? STORAGE::PLAIN : STORAGE::COMPRESSED;
        ENTRY entry{name + "[" + std::to_string(k) + "]: " + size_text(h.SIZE.X, h.SIZE.Y) + ", " +
                        counted(h.BYTE_SIZE, "byte") + ", ",
                    true, locate(file, k, h, form)};
        verdict(entry, report.DAMAGED, file, h, true);
        report.ENTRIES.push_back(std::move(entry));
    }
}

void describe_pcx(const std::string& name, std::span<const uint8_t> file, REPORT& report) {
    if (file.size() < PCX_HEADER_BYTES) {
        report.ENTRIES.push_back({name + ": PCX, " + header_cut(file.size(), PCX_HEADER_BYTES), false, {}});
        report.DAMAGED = true;
        return;
    }
    uint8_t bytes[PCX_HEADER_BYTES];
    std::memcpy(bytes, file.data(), PCX_HEADER_BYTES);
    PCX_HEADER h;
    UNPACK_PCX_HEADER(bytes, h);
    // The size as the header test takes it: corner to corner in 16 bits.
    auto width = static_cast<int16_t>(h.RECT.BR.X - h.RECT.TL.X + 1);
    auto height = static_cast<int16_t>(h.RECT.BR.Y - h.RECT.TL.Y + 1);
    auto bplin = static_cast<uint16_t>(h.BPLIN);
    ENTRY entry{name + ": PCX, " + size_text(width, height) + ", " + counted(h.BITPX, "bit") + " per pixel, " +
                    counted(h.NPLANES, "plane") + ", " + counted(bplin, "byte") + " per row, ",
                false,
                {STORAGE::PCX, width, height, PCX_HEADER_BYTES, file.size() - PCX_HEADER_BYTES, bplin}};
    if (h.ENCOD != PCX_ENCOD) {
        entry.LINE += "not read by picvert (not run-length encoded)";
    } else if (h.BITPX != PCX_BITPX || h.NPLANES != PCX_NPLANES) {
        entry.LINE += "not read by picvert (one bit per pixel in one plane only)";
    } else if (width < 0 || height < 0) {
        entry.LINE += "not read by picvert (negative size)";
        report.DAMAGED = true;
    } else {
        entry.LINE += "read by picvert";
        entry.DRAWN = true;
        int32_t rows = count_rows(entry.IMAGE, file).ROWS;
        if (rows < height) {
            entry.LINE += ", data ends early (" + std::to_string(rows) + " of " + counted(height, "row") + ")";
            report.DAMAGED = true;
        }
    }
    report.ENTRIES.push_back(std::move(entry));
}

// ---- names for the pieces of a split

// Characters a list name may hold so that the linker, its list reader and
// the host all take it as one name.
bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("_-$~!#%&'()@^{}`", c) != nullptr);
}

bool usable_name(std::string_view name) {
    return !name.empty() && name.size() <= 8 && std::all_of(name.begin(), name.end(), name_char);
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Folded as the linker folds the names of its header (no name holds a NUL).
std::string fold(std::string_view text) {
    std::string out(text);
    SK_SCONF(out.data());
    return out;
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
std::optional<std::vector<std::string>> usable_header_names(const std::vector<uint8_t>* header, std::string_view head,
                                                            uint32_t count) {
    if (header == nullptr) return std::nullopt;
    auto names =
        header_names(std::string_view(reinterpret_cast<const char*>(header->data()), header->size()), head, count);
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

// "%3d" as the linker writes it: at least three places, never cut.
std::string field3(int64_t n) {
    std::string digits = std::to_string(n);
    return digits.size() < 3 ? std::string(3 - digits.size(), ' ') + digits : digits;
}

std::string define(std::string_view head, std::string_view name, std::string_view extra, int64_t n) {
    return "#define " + std::string(head) + "_" + std::string(name) + std::string(extra) + " " + field3(n);
}

// The number that ends a header line behind PREFIX, in the linker's field.
std::optional<int64_t> field_number(std::string_view line, std::string_view prefix) {
    if (line.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string_view tail = line.substr(prefix.size());
    size_t at = tail.find_first_not_of(' ');
    if (at == std::string_view::npos || tail.size() - at > 12) return std::nullopt;
    std::string digits(tail.substr(at));
    char* end = nullptr;
    long long n = std::strtoll(digits.c_str(), &end, 10);
    if (end == digits.c_str() || *end != '\0' || field3(n) != tail) return std::nullopt;
    return n;
}

SK_FSIG signature_of(std::span<const uint8_t> file) {
    uint8_t bytes[FSIG_BYTES];
    std::copy_n(file.begin(), FSIG_BYTES, bytes);
    SK_FSIG sig;
    UNPACK_FSIG(bytes, sig);
    return sig;
}

// A file's first bytes up to its first descriptor, or with the descriptor
// of a single picture.
std::vector<uint8_t> head_bytes(const SK_FSIG& sig, uint16_t count, const ZV_PIC_HEADER* single) {
    uint8_t bytes[PIC_HEAD_BYTES];
    PACK_PIC_HEAD({sig, count, single != nullptr ? *single : ZV_PIC_HEADER{}}, bytes);
    return std::vector<uint8_t>(bytes, bytes + (single != nullptr ? PIC_HEAD_BYTES : COUNT_END));
}

void put_descriptor(std::vector<uint8_t>& out, const ZV_PIC_HEADER& h) {
    uint8_t bytes[ZV_PIC_HEADER_BYTES];
    PACK_ZV_PIC_HEADER(h, bytes);
    out.insert(out.end(), bytes, bytes + ZV_PIC_HEADER_BYTES);
}

// What the linker makes of the pieces: its signature and the count, the
// descriptors with the offsets it computes, then the data in list order.
std::vector<uint8_t> linked_again(std::span<const uint8_t> file, uint32_t count) {
    std::vector<uint8_t> out = head_bytes(PIC_HEADER.SIG, static_cast<uint16_t>(count), nullptr);
    uint32_t offset = 12u * (count - 1u);
    for (uint32_t k = 0; k < count; ++k) {
        ZV_PIC_HEADER h = descriptor(file, k);
        h.OFFSET = offset;
        put_descriptor(out, h);
        offset = offset + h.BYTE_SIZE - 12u;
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
    if (file.size() < COUNT_END) {
        plan.REFUSAL = header_cut(file.size(), COUNT_END);
        return;
    }
    uint32_t count = GET16(file.data() + FSIG_BYTES);
    uint64_t header_end = COUNT_END + static_cast<uint64_t>(ZV_PIC_HEADER_BYTES) * count;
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

// ---- describing

bool compressed_name(std::string_view name) {
    size_t slash = name.rfind('/');
    std::string_view leaf = slash == std::string_view::npos ? name : name.substr(slash + 1);
    size_t dot = leaf.rfind('.');
    return dot != std::string_view::npos && lower(leaf.substr(dot)) == ".pix";
}

REPORT describe(std::string_view name, std::span<const uint8_t> file) {
    REPORT report{{}, false};
    std::string text(name);
    if (is_picture(file)) {
        describe_picture_file(text, file, report);
    } else if (!file.empty() && file[0] == PCX_MANUF) {
        describe_pcx(text, file, report);
    } else {
        report.ENTRIES.push_back({text + ": neither a picture file nor a PCX image", false, {}});
        report.DAMAGED = true;
    }
    return report;
}

// ---- drawing

int32_t draw(const BITMAP& image, std::span<const uint8_t> file, STYLE style,
             const std::function<void(const std::string&)>& put) {
    if (image.WIDTH < 0 || image.HEIGHT < 0) return 0;
    // U+0020, U+2580 (upper half), U+2584 (lower half), U+2588 (full block).
    static constexpr const char* BLOCKS[4] = {" ", "\xE2\x96\x80", "\xE2\x96\x84", "\xE2\x96\x88"};
    ROWS rows = rows_of(image, file);
    std::vector<uint8_t> upper(image.ROW_BYTES);
    std::vector<uint8_t> lower_row(image.ROW_BYTES);
    auto inked = [&](const std::vector<uint8_t>& row, int32_t x) { return ink(row, image.FORM, x) != style.INVERT; };
    std::string line;
    if (style.ASCII) {
        while (next_row(rows, upper)) {
            line.assign(static_cast<size_t>(image.WIDTH), '.');
            for (int32_t x = 0; x < image.WIDTH; ++x)
                if (inked(upper, x)) line[static_cast<size_t>(x)] = '#';
            put(line);
        }
        return rows.DONE;
    }
    while (next_row(rows, upper)) {
        // A last row without a partner pairs with no ink, inverted or not.
        bool pair = next_row(rows, lower_row);
        line.clear();
        for (int32_t x = 0; x < image.WIDTH; ++x)
            line += BLOCKS[(inked(upper, x) ? 1 : 0) + (pair && inked(lower_row, x) ? 2 : 0)];
        put(line);
        if (!pair) break;
    }
    return rows.DONE;
}

// ---- the linker's header

std::string linker_header(std::string_view head, const std::vector<HEADER_ROW>& rows) {
    std::string text = "/* $CONVERT$ */\r\n";
    for (size_t k = 0; k < rows.size(); ++k) {
        text += define(head, rows[k].NAME, "", static_cast<int64_t>(k)) + "\r\n";
        text += define(head, rows[k].NAME, "_WIDTH", rows[k].WIDTH) + "\r\n";
        text += define(head, rows[k].NAME, "_HEIGHT", rows[k].HEIGHT) + "\r\n";
    }
    return text + "/* $END_CONVERT$ */\r\n";
}

std::optional<std::vector<std::string>> header_names(std::string_view text, std::string_view head, uint32_t count) {
    // Lines end in CR LF as the linker writes them, or in LF alone; a last
    // line may have no end.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    if (lines.size() != 2 + 3 * static_cast<uint64_t>(count)) return std::nullopt;
    if (lines.front() != "/* $CONVERT$ */" || lines.back() != "/* $END_CONVERT$ */") return std::nullopt;
    const std::string prefix = "#define " + std::string(head) + "_";
    std::vector<std::string> names;
    for (uint32_t k = 0; k < count; ++k) {
        std::string_view index_line = lines[1 + 3 * k];
        if (index_line.substr(0, prefix.size()) != prefix) return std::nullopt;
        std::string_view rest = index_line.substr(prefix.size());
        size_t blank = rest.find(' ');
        if (blank == 0 || blank == std::string_view::npos) return std::nullopt;
        std::string name(rest.substr(0, blank));
        if (field_number(index_line, prefix + name + " ") != std::optional<int64_t>(k)) return std::nullopt;
        if (!field_number(lines[2 + 3 * k], prefix + name + "_WIDTH ")) return std::nullopt;
        if (!field_number(lines[3 + 3 * k], prefix + name + "_HEIGHT ")) return std::nullopt;
        names.push_back(std::move(name));
    }
    return names;
}

// ---- splitting

SPLIT_PLAN plan_split(std::string_view file_name, std::span<const uint8_t> file, const std::vector<uint8_t>* header) {
    SPLIT_PLAN plan{};
    check_splittable(plan, file);
    if (!plan.REFUSAL.empty()) return plan;

    uint32_t count = GET16(file.data() + FSIG_BYTES);
    const std::string stem = stem_of(file_name);
    const std::string list_stem = lower(stem);
    // The linker names its header's constants after its output, folded.
    const std::string head = fold(list_stem);
    auto from_header = usable_header_names(header, head, count);
    plan.NAMES_FROM_HEADER = from_header.has_value();
    std::vector<std::string> names = from_header ? *from_header : made_names(stem, count);

    const SK_FSIG sig = signature_of(file);
    std::string list;
    std::vector<HEADER_ROW> rows;
    for (uint32_t k = 0; k < count; ++k) {
        ZV_PIC_HEADER h = descriptor(file, k);
        BITMAP image = locate(file, k, h, STORAGE::PLAIN);
        std::string name = names[k] + (plain_size(h) == h.BYTE_SIZE ? ".pic" : ".pix");
        // FILE's signature, one bitmap, its descriptor with OFFSET 0, its data.
        ZV_PIC_HEADER single = h;
        single.OFFSET = 0;
        std::vector<uint8_t> bytes = head_bytes(sig, 1, &single);
        bytes.insert(bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(image.START),
                     file.begin() + static_cast<std::ptrdiff_t>(image.START + image.LENGTH));
        plan.FILES.push_back({name, std::move(bytes)});
        list += name + "\r\n";
        rows.push_back({fold(names[k]), h.SIZE.X, h.SIZE.Y});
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
    if (header != nullptr) {
        std::string expected = linker_header(head, rows);
        if (!std::equal(expected.begin(), expected.end(), header->begin(), header->end()))
            plan.CAVEATS.push_back(plan.NAMES_FROM_HEADER
                                       ? "-L writes a header unlike the one beside it"
                                       : "the header beside it does not name every bitmap as -L writes it, so "
                                         "the names were made from the file's name");
    }
    return plan;
}

}  // namespace inspect
