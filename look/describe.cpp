// The description of a file: what kind it is, each bitmap's size, storage
// and checksum, or what is wrong with it.  The file is read as far as its
// kind reaches: its first bytes, a picture file's descriptors and the data
// they name, a PCX's codes as far as its rows use them.
#include "describe.h"

#include <cstdio>
#include <map>
#include <tuple>

namespace look {

namespace {

std::string hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

std::string size_text(int32_t width, int32_t height) { return std::to_string(width) + " x " + std::to_string(height); }

// What is known of the stored data bitmaps share: each checked once.
struct CHECKED {
    HELD_DATA HELD;
    std::map<std::pair<uint64_t, uint64_t>, uint16_t> CRC;                   // by START, LENGTH
    std::map<std::tuple<uint64_t, uint64_t, int32_t, int32_t>, bool> EXACT;  // and WIDTH, HEIGHT
    bool FAILED;
};

// How a picture's stored data stands: its checksum, or how much is missing,
// then what else is wrong with it.
void verdict(ENTRY& entry, bool& damaged, const SOURCE& file, CHECKED& checked, const ZV_PIC_HEADER& h, bool linked) {
    const BITMAP& image = entry.IMAGE;
    const std::pair<uint64_t, uint64_t> data{image.START, image.LENGTH};
    bool complete = image.LENGTH == h.BYTE_SIZE;
    // The data, read unless what it tells is known.
    auto held = [&] {
        if (hold_data(image, file, checked.HELD)) return true;
        checked.FAILED = true;
        return false;
    };
    if (!complete) {
        entry.LINE += "data " + data_cut(h.BYTE_SIZE, image.LENGTH);
        damaged = true;
    } else {
        auto known = checked.CRC.find(data);
        if (known == checked.CRC.end()) {
            if (!held()) return;
            uint16_t crc = 0;
            SK_CRC(&crc, checked.HELD.BYTES.data(), h.BYTE_SIZE);
            known = checked.CRC.emplace(data, crc).first;
        }
        uint16_t crc = known->second;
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
        if (ZV_PLAIN_BYTES(h) != h.BYTE_SIZE) {
            entry.LINE += ", plain storage needs " + counted(static_cast<uint64_t>(ZV_PLAIN_BYTES(h)), "byte");
            damaged = true;
        }
        return;
    }
    const auto shape = std::tuple_cat(data, std::make_tuple(image.WIDTH, image.HEIGHT));
    auto known = checked.EXACT.find(shape);
    if (known == checked.EXACT.end()) {
        if (!held()) return;
        known = checked.EXACT.emplace(shape, count_rows(image, checked.HELD.BYTES).EXACT).first;
    }
    if (!known->second) {
        entry.LINE += linked ? ", neither plain nor compressed data" : ", compressed data invalid";
        damaged = true;
    }
}

void describe_picture_file(const std::string& name, const SOURCE& file, std::span<const uint8_t> first,
                           REPORT& report) {
    auto say = [&](std::string line, bool damaged) {
        report.ENTRIES.push_back({std::move(line), false, {}});
        report.DAMAGED = report.DAMAGED || damaged;
    };
    if (first.size() < ZV_COUNT_END) {
        say(name + ": picture file, " + header_cut(file.SIZE, ZV_COUNT_END), true);
        return;
    }
    uint32_t count = count_of(first);
    uint64_t end = header_end(count);
    std::string kind = count == 1 ? name + ": picture" : name + ": picture file, " + counted(count, "bitmap");
    if (file.SIZE < end) {
        say(kind + ", " + header_cut(file.SIZE, end), true);
        return;
    }
    std::vector<uint8_t> head = first_bytes(file, end);
    if (head.size() != end) {
        report.FAILED = true;
        return;
    }
    CHECKED checked{no_held_data(), {}, {}, false};
    if (count == 1) {
        // A single picture's storage is told by its name.
        ZV_PIC_HEADER h = descriptor(head, 0);
        STORAGE form = compressed_name(name) ? STORAGE::COMPRESSED : STORAGE::PLAIN;
        ENTRY entry{kind + ", " + size_text(h.SIZE.X, h.SIZE.Y) + ", " +
                        (form == STORAGE::PLAIN ? "plain" : "compressed") + " storage, " +
                        counted(h.BYTE_SIZE, "byte") + ", ",
                    true, locate(file.SIZE, 0, h, form)};
        verdict(entry, report.DAMAGED, file, checked, h, false);
        report.ENTRIES.push_back(std::move(entry));
        report.FAILED = checked.FAILED;
        return;
    }
    say(kind, false);
    for (uint32_t k = 0; k < count && !checked.FAILED; ++k) {
        // A linked file records no storage form: a bitmap whose byte count is
        // not its plain size can only be compressed.
        ZV_PIC_HEADER h = descriptor(head, k);
        STORAGE form = ZV_PLAIN_BYTES(h) == h.BYTE_SIZE ? STORAGE::PLAIN : STORAGE::COMPRESSED;
        ENTRY entry{name + "[" + std::to_string(k) + "]: " + size_text(h.SIZE.X, h.SIZE.Y) + ", " +
                        counted(h.BYTE_SIZE, "byte") + ", ",
                    true, locate(file.SIZE, k, h, form)};
        verdict(entry, report.DAMAGED, file, checked, h, true);
        report.ENTRIES.push_back(std::move(entry));
    }
    report.FAILED = checked.FAILED;
}

void describe_pcx(const std::string& name, const SOURCE& file, std::span<const uint8_t> first, REPORT& report) {
    if (first.size() < PCX_HEADER_BYTES) {
        report.ENTRIES.push_back({name + ": PCX, " + header_cut(first.size(), PCX_HEADER_BYTES), false, {}});
        report.DAMAGED = true;
        return;
    }
    PCX_HEADER h;
    UNPACK_PCX_HEADER(first.first<PCX_HEADER_BYTES>(), h);
    // The size as the header test takes it.
    const SK_POINT size = PCX_SIZE(h);
    const int16_t width = size.X;
    const int16_t height = size.Y;
    auto bplin = static_cast<uint16_t>(h.BPLIN);
    ENTRY entry{name + ": PCX, " + size_text(width, height) + ", " + counted(h.BITPX, "bit") + " per pixel, " +
                    counted(h.NPLANES, "plane") + ", " + counted(bplin, "byte") + " per row, ",
                false,
                {STORAGE::PCX, width, height, PCX_HEADER_BYTES, file.SIZE - PCX_HEADER_BYTES, bplin}};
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
        ROW_COUNT rows = count_rows(entry.IMAGE, file);
        report.FAILED = rows.FAILED;
        if (rows.ROWS < height) {
            entry.LINE += ", data ends early (" + std::to_string(rows.ROWS) + " of " + counted(height, "row") + ")";
            report.DAMAGED = true;
        }
    }
    report.ENTRIES.push_back(std::move(entry));
}

}  // namespace

bool compressed_name(std::string_view name) {
    size_t slash = name.rfind('/');
    std::string_view leaf = slash == std::string_view::npos ? name : name.substr(slash + 1);
    size_t dot = leaf.rfind('.');
    return dot != std::string_view::npos && lower(leaf.substr(dot)) == ".pix";
}

REPORT describe(std::string_view name, const SOURCE& file) {
    REPORT report{{}, false, false};
    std::string text(name);
    // The first bytes tell the kind and hold a PCX's header.
    const std::vector<uint8_t> first = first_bytes(file, PCX_HEADER_BYTES);
    if (first.size() != std::min<uint64_t>(file.SIZE, PCX_HEADER_BYTES)) {
        report.FAILED = true;
    } else if (is_picture(first)) {
        describe_picture_file(text, file, first, report);
    } else if (!first.empty() && first[0] == PCX_MANUF) {
        describe_pcx(text, file, first, report);
    } else {
        report.ENTRIES.push_back({text + ": neither a picture file nor a PCX image", false, {}});
        report.DAMAGED = true;
    }
    return report;
}

}  // namespace look
