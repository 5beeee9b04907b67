// The description of a file held in memory: what kind it is, each bitmap's
// size, storage and checksum, or what is wrong with it.
#include "describe.h"

#include <cstdio>

namespace look {

namespace {

std::string hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

std::string size_text(int32_t width, int32_t height) { return std::to_string(width) + " x " + std::to_string(height); }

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
        if (ZV_PLAIN_BYTES(h) != h.BYTE_SIZE) {
            entry.LINE += ", plain storage needs " + counted(static_cast<uint64_t>(ZV_PLAIN_BYTES(h)), "byte");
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
    if (file.size() < ZV_COUNT_END) {
        say(name + ": picture file, " + header_cut(file.size(), ZV_COUNT_END), true);
        return;
    }
    uint32_t count = count_of(file);
    uint64_t header_end = ZV_COUNT_END + static_cast<uint64_t>(ZV_PIC_HEADER_BYTES) * count;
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
        STORAGE form = ZV_PLAIN_BYTES(h) == h.BYTE_SIZE ? STORAGE::PLAIN : STORAGE::COMPRESSED;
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
    PCX_HEADER h;
    UNPACK_PCX_HEADER(file.first<PCX_HEADER_BYTES>(), h);
    // The size as the header test takes it.
    const SK_POINT size = PCX_SIZE(h);
    const int16_t width = size.X;
    const int16_t height = size.Y;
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

}  // namespace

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

}  // namespace look
