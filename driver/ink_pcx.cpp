// Inputs made ink PCX images and outputs made of them.  An ink PCX is the
// one form every conversion passes: what -W writes (its header, its rows of
// whole words, its encoder), a set bit where a viewer shows ink.  The
// outputs of the DOS operations come from the operation itself, run in this
// process over the image in memory, so that they are byte for byte what it
// makes of a PCX file of the same bits.
#include "ink_pcx.h"

#include "../codecs/netpbm.h"
#include "../codecs/png.h"
#include "../look/describe.h"
#include "../look/split.h"
#include "../picture/zvpic.h"
#include "../run/run_io.h"
#include "operation_table.h"
#include "picvert.h"

#include <algorithm>

namespace ink {

namespace {

// A count as a reader writes it, in groups of three digits: 66,240.
std::string grouped(uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

// The widest and tallest image a PCX corner can reach.
constexpr uint32_t MOST_SIDE = 32767;

// The operations --to runs, by the flags that select them.
constexpr auto ZV2PCX = &OPERATION_FLAGS::ZV2PCX;
constexpr auto PCX2ZV = &OPERATION_FLAGS::PCX2ZV;
constexpr auto PCX201 = &OPERATION_FLAGS::PCX201;
constexpr auto PCX2ASM = &OPERATION_FLAGS::PCX2ASM;
constexpr auto PCX2FSC = &OPERATION_FLAGS::PCX2FSC;

// ---- one operation run in this process over bytes in memory

struct MEMORY_RUN {
    const OPERATION_ROW* OP;
    uint16_t PIC_MODE;
    uint16_t INVERT;
    const std::string* STEM;
    std::span<const uint8_t> INPUT;
    std::vector<uint8_t>* OUTPUT;
    std::string* FAILURE;
};
MEMORY_RUN CURRENT;

int RUN_CURRENT() {
    const MEMORY_RUN& m = CURRENT;
    RUN.OPERATION = m.OP->OPERATION;
    RUN.IN_MODE = m.OP->IN_MODE;
    RUN.OUT_MODE = m.OP->OUT_MODE;
    RUN.PIC_MODE = m.PIC_MODE;
    RUN.PICTAIL = m.PIC_MODE == PIC_MODE_PIX ? ".pix" : ".pic";
    RUN.INVERT = m.INVERT;
    RUN.SILENT = 1;
    // The name component as the DOS run keeps it: lower case, at most 127.
    // A host name may hold what no DOS name does, a blank or a control byte,
    // which would cut the labels of the text made of it (zvb_my icon): each
    // becomes "_".
    size_t n = std::min(m.STEM->size(), sizeof RUN.IN_NAME - 1);
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<uint8_t>((*m.STEM)[i]);
        RUN.IN_NAME[i] = c <= ' ' || c == 0x7F ? '_' : static_cast<char>(SK_TOLOWER(c));
    }
    RUN.IN_NAME[n] = '\0';
    USE_MEMORY(m.INPUT, *m.OUTPUT, *m.FAILURE);
    m.OP->ROUTINE();
    return 0;
}

// The operation the flag OPERATION selects, over INPUT into OUTPUT; false
// with its message.  Every module is put back to its start before and after,
// and the run's heap blocks and files given back, as for any run inside the
// process.
bool run_operation(uint16_t OPERATION_FLAGS::*operation, uint16_t pic_mode, uint16_t invert, const std::string& stem,
                   std::span<const uint8_t> input, std::vector<uint8_t>& output, std::string& reason) {
    output.clear();
    reason.clear();
    PICVERT_RESET();
    CURRENT = {&OPERATION_FOR(operation), pic_mode, invert, &stem, input, &output, &reason};
    char program[] = "picvert";
    char* argv[] = {program, nullptr};
    int status = SK_RUN(1, argv, RUN_CURRENT);
    PICVERT_RESET();
    CURRENT = {};
    if (status == 0) return true;
    if (reason.empty()) reason = "failed with status " + std::to_string(status);
    output.clear();
    return false;
}

// ---- ink PCX images written row by row

struct PCX_WRITER {
    std::vector<uint8_t>* OUT;
    uint32_t WIDTH;
    uint16_t BYTEWID;
    std::vector<uint8_t> ROW;
    std::vector<uint8_t> CODES;
};

// The header -W writes for WIDTH x HEIGHT, rows of whole words.
PCX_HEADER header_for(uint32_t width, uint32_t height) {
    SK_RECT rect{{0, 0}, {static_cast<int16_t>(width), static_cast<int16_t>(height)}};
    return PCX_HEADER_FOR(rect, ZV_BYTEWID(static_cast<int16_t>(width)));
}

// -W's header H given a palette of white paper (index 0) and black ink
// (index 1), and the version that says it is there.
void give_palette(PCX_HEADER& h) {
    h.HARD = PCX_PALETTE_HARD;
    std::fill(h.CLRMA, h.CLRMA + 3, uint8_t{0xFF});
}

PCX_WRITER pcx_start(std::vector<uint8_t>& out, const PCX_HEADER& h, uint32_t width) {
    out.resize(PCX_HEADER_BYTES);
    PACK_PCX_HEADER(h, std::span<uint8_t, PCX_HEADER_BYTES>(out.data(), PCX_HEADER_BYTES));
    uint16_t bytewid = ZV_BYTEWID(static_cast<int16_t>(width));
    return {&out, width, bytewid, std::vector<uint8_t>(bytewid), std::vector<uint8_t>(PCX_ROW_MAX(bytewid))};
}

// ROW (at most BYTEWID bytes, PCX bit order) encoded as -W encodes a row;
// the bytes it lacks are paper.
void pcx_row(PCX_WRITER& w, std::span<const uint8_t> row) {
    std::fill(std::copy(row.begin(), row.end(), w.ROW.begin()), w.ROW.end(), uint8_t{0});
    uint32_t used = PCX_ENCODE_ROW(w.ROW, w.CODES.data(), [](uint8_t b) { return b; });
    w.OUT->insert(w.OUT->end(), w.CODES.begin(), w.CODES.begin() + used);
}

// Bits inside WIDTH flipped, those beyond it made paper.
void invert_row(std::span<uint8_t> row, uint32_t width) {
    const size_t inside = codecs::ink_row_bytes(width);
    for (size_t i = 0; i < row.size(); ++i) row[i] = i < inside ? static_cast<uint8_t>(~row[i]) : uint8_t{0};
    row[inside - 1] &= codecs::last_byte_mask(width);
}

std::string too_large(uint32_t width, uint32_t height) {
    return std::to_string(width) + " x " + std::to_string(height) + " is larger than a PCX image holds (" +
           std::to_string(MOST_SIDE) + " x " + std::to_string(MOST_SIDE) + " at most)";
}

// ---- inputs

// A reader's rows, ink bits, into an ink PCX.
template <typename READER, typename READ_ROW>
bool ink_of_rows(READER& reader, READ_ROW read_row, bool invert, std::vector<uint8_t>& out, std::string& reason) {
    if (reader.width > MOST_SIDE || reader.height > MOST_SIDE) {
        reason = too_large(reader.width, reader.height);
        return false;
    }
    PCX_WRITER w = pcx_start(out, header_for(reader.width, reader.height), reader.width);
    std::vector<uint8_t> row(codecs::ink_row_bytes(reader.width));
    for (uint32_t y = 0; y < reader.height; ++y) {
        if (!read_row(reader, std::span<uint8_t>(row))) {
            reason = reader.reason;
            return false;
        }
        if (invert) invert_row(row, reader.width);
        pcx_row(w, row);
    }
    return true;
}

// The -P rows of a PCX held in memory, one call a row (row_size bytes).
// The rows refer to the image and the source: it stays where it was made.
struct PCX_ROWS {
    look::BITMAP IMAGE;
    look::SOURCE FILE;
    look::ROWS ROWS;
    explicit PCX_ROWS(std::span<const uint8_t> pcx) : IMAGE{}, FILE(look::source_of(pcx)), ROWS{} {
        PCX_HEADER h;
        UNPACK_PCX_HEADER(pcx.first<PCX_HEADER_BYTES>(), h);
        const SK_POINT size = PCX_SIZE(h);
        IMAGE = {look::STORAGE::PCX,
                 size.X,
                 size.Y,
                 PCX_HEADER_BYTES,
                 pcx.size() - PCX_HEADER_BYTES,
                 static_cast<uint16_t>(h.BPLIN)};
        look::start_rows(ROWS, IMAGE, FILE);
    }
    PCX_ROWS(const PCX_ROWS&) = delete;
    PCX_ROWS& operator=(const PCX_ROWS&) = delete;
};

// The luminance of a palette entry, to tell the darker of two.
uint32_t luminance(const uint8_t* rgb) { return 299u * rgb[0] + 587u * rgb[1] + 114u * rgb[2]; }

// A PCX's clear bits are ink where its palette's first two entries differ
// and the first is the darker (as netpbm and ImageMagick write them).
bool clear_bit_is_ink(std::span<const uint8_t> pcx) {
    const uint8_t* palette = pcx.data() + 16;
    if (std::equal(palette, palette + 3, palette + 3)) return false;
    return luminance(palette) < luminance(palette + 3);
}

// The reason a description gives after the file's name.
std::string reason_of(const look::REPORT& report, const std::string& label) {
    for (const look::ENTRY& entry : report.ENTRIES)
        if (entry.LINE.rfind(label + ": ", 0) == 0) return entry.LINE.substr(label.size() + 2);
    return report.ENTRIES.empty() ? "damaged" : report.ENTRIES.front().LINE;
}

bool read_pcx(std::span<const uint8_t> file, bool invert, std::vector<uint8_t>& out, std::string& reason,
              bool& normal) {
    look::REPORT report = look::describe("-", look::source_of(file));
    if (report.DAMAGED || report.ENTRIES.empty() || !report.ENTRIES.front().DRAWN) {
        reason = reason_of(report, "-");
        return false;
    }
    if (clear_bit_is_ink(file) == invert) {
        out.assign(file.begin(), file.end());
        normal = false;
        return true;
    }
    // Inverted, each row as -P keeps it; what it held beyond the width is
    // not kept, but made paper.
    PCX_ROWS r(file);
    const uint32_t width = static_cast<uint32_t>(r.IMAGE.WIDTH);
    PCX_WRITER w = pcx_start(out, header_for(width, static_cast<uint32_t>(r.IMAGE.HEIGHT)), width);
    std::vector<uint8_t> row(look::row_size(r.IMAGE));
    while (look::next_row(r.ROWS, row)) {
        if (width != 0) invert_row(row, width);
        pcx_row(w, row);
    }
    return true;
}

// A single picture, its storage told by NAME (.pix compressed), or, where
// its byte count is not its plain size but its data decodes exactly as
// compressed storage, compressed.
bool read_picture(const std::string& name, std::span<const uint8_t> file, bool invert, std::vector<uint8_t>& out,
                  std::string& reason) {
    bool compressed = look::compressed_name(name);
    if (!compressed && file.size() >= ZV_COUNT_END + ZV_PIC_HEADER_BYTES && look::count_of(file) == 1) {
        ZV_PIC_HEADER h = look::descriptor(file, 0);
        if (ZV_PLAIN_BYTES(h) != h.BYTE_SIZE) {
            look::BITMAP image = look::locate(file.size(), 0, h, look::STORAGE::COMPRESSED);
            compressed = image.LENGTH == h.BYTE_SIZE && look::count_rows(image, look::source_of(file)).EXACT;
        }
    }
    const std::string label = compressed ? "-.pix" : "-.pic";
    look::REPORT report = look::describe(label, look::source_of(file));
    if (report.DAMAGED) {
        reason = reason_of(report, label);
        return false;
    }
    return run_operation(ZV2PCX, compressed ? PIC_MODE_PIX : 0, invert ? 255 : 0, name, file, out, reason);
}

}  // namespace

bool is_linked(std::span<const uint8_t> file) {
    return look::is_picture(file) && file.size() >= ZV_COUNT_END && look::count_of(file) != 1;
}

namespace {

std::string leaf_of(const std::string& name) {
    return name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
}

look::SPLIT_PLAN plan_of(const std::string& name, std::span<const uint8_t> file, const std::vector<uint8_t>* c_header) {
    const look::SOURCE source = look::source_of(file);
    const look::SOURCE header = c_header != nullptr ? look::source_of(*c_header) : look::SOURCE{};
    return look::plan_split(leaf_of(name), source, c_header != nullptr ? &header : nullptr);
}

}  // namespace

std::vector<std::string> image_names(const std::string& name, std::span<const uint8_t> file,
                                     const std::vector<uint8_t>* c_header) {
    if (!is_linked(file)) return {leaf_of(name)};
    look::SPLIT_PLAN plan = plan_of(name, file, c_header);
    if (!plan.REFUSAL.empty() || plan.NAMES.size() < 2) return {};
    plan.NAMES.pop_back();  // the list that links them
    return plan.NAMES;
}

INPUT read_input(const std::string& name, std::span<const uint8_t> file, const std::vector<uint8_t>* c_header,
                 bool invert) {
    INPUT input;
    const std::string leaf = leaf_of(name);
    auto single = [&](const std::string& image_name, std::span<const uint8_t> bytes, auto reader) {
        IMAGE image{image_name, {}, true};
        if (!reader(bytes, image.PCX, input.REFUSAL, image.NORMAL)) {
            input.IMAGES.clear();
            return false;
        }
        input.IMAGES.push_back(std::move(image));
        return true;
    };
    if (is_linked(file)) {
        const look::SOURCE source = look::source_of(file);
        look::SPLIT_PLAN plan = plan_of(name, file, c_header);
        if (!plan.REFUSAL.empty()) {
            input.REFUSAL = plan.REFUSAL;
            return input;
        }
        if (plan.NAMES.size() < 2) {
            input.REFUSAL = "picture file of no bitmap";
            return input;
        }
        // Every piece but the list that links them.
        std::vector<uint8_t> piece;
        for (size_t k = 0; k + 1 < plan.NAMES.size(); ++k) {
            const std::string& piece_name = plan.NAMES[k];
            if (!look::make_piece(plan, source, k, piece)) {
                input.REFUSAL = piece_name + ": cannot be cut out";
                input.IMAGES.clear();
                return input;
            }
            auto reader = [&](std::span<const uint8_t> bytes, std::vector<uint8_t>& out, std::string& reason, bool&) {
                if (read_picture(piece_name, bytes, invert, out, reason)) return true;
                reason = piece_name + ": " + reason;
                return false;
            };
            if (!single(piece_name, piece, reader)) return input;
        }
        return input;
    }
    if (look::is_picture(file)) {
        single(leaf, file, [&](std::span<const uint8_t> bytes, std::vector<uint8_t>& out, std::string& reason, bool&) {
            return read_picture(name, bytes, invert, out, reason);
        });
    } else if (!file.empty() && file[0] == PCX_MANUF) {
        single(leaf, file,
               [&](std::span<const uint8_t> bytes, std::vector<uint8_t>& out, std::string& reason, bool& normal) {
                   return read_pcx(bytes, invert, out, reason, normal);
               });
    } else if (codecs::is_png(file)) {
        single(leaf, file, [&](std::span<const uint8_t> bytes, std::vector<uint8_t>& out, std::string& reason, bool&) {
            codecs::png_reader reader;
            if (!codecs::png_open(reader, bytes)) {
                reason = reader.reason;
                return false;
            }
            return ink_of_rows(reader, codecs::png_read_row, invert, out, reason);
        });
    } else if (codecs::is_netpbm(file)) {
        single(leaf, file, [&](std::span<const uint8_t> bytes, std::vector<uint8_t>& out, std::string& reason, bool&) {
            codecs::netpbm_reader reader;
            if (!codecs::netpbm_open(reader, bytes)) {
                reason = reader.reason;
                return false;
            }
            return ink_of_rows(reader, codecs::netpbm_read_row, invert, out, reason);
        });
    } else {
        input.REFUSAL = reason_of(look::describe("-", look::source_of(file)), "-");
    }
    return input;
}

// ---- outputs

namespace {

// The bits beyond the width are paper in every format but the DOS ones.
template <typename START, typename PUT_ROW>
bool rows_out(const std::vector<uint8_t>& pcx, START start, PUT_ROW put_row, std::string& reason) {
    PCX_ROWS r(pcx);
    const auto width = static_cast<uint32_t>(r.IMAGE.WIDTH);
    const auto height = static_cast<uint32_t>(r.IMAGE.HEIGHT);
    if (width == 0 || height == 0) {
        reason = "an image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels has none to write";
        return false;
    }
    if (!start(width, height)) return false;
    std::vector<uint8_t> row(std::max<size_t>(look::row_size(r.IMAGE), codecs::ink_row_bytes(width)));
    const size_t bytes = codecs::ink_row_bytes(width);
    for (uint32_t y = 0; y < height; ++y) {
        if (!look::next_row(r.ROWS, row)) {
            reason = "data ends early";
            return false;
        }
        row[bytes - 1] &= codecs::last_byte_mask(width);
        if (!put_row(std::span<const uint8_t>(row.data(), bytes))) return false;
    }
    return true;
}

}  // namespace

bool write_output(FORMAT form, IMAGE& image, const std::string& stem, std::vector<uint8_t>& out, std::string& reason,
                  bool take) {
    out.clear();
    const std::vector<uint8_t>& pcx = image.PCX;
    auto append = [&out](std::span<const uint8_t> bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
        return true;
    };
    // The image's rows through a codec's writer, which started gives the
    // reason of its failure.
    auto through = [&](auto& writer, auto start, auto put) {
        bool ok = rows_out(
            pcx, [&](uint32_t w, uint32_t h) { return start(writer, w, h, append); },
            [&](std::span<const uint8_t> row) { return put(writer, row); }, reason);
        if (!ok && reason.empty()) reason = writer.reason;
        return ok;
    };
    switch (form) {
    case FORMAT::PNG: {
        codecs::png_writer writer;
        return through(writer, codecs::png_write_start, codecs::png_write_row);
    }
    case FORMAT::PBM: {
        codecs::pbm_writer writer;
        return through(writer, codecs::pbm_write_start, codecs::pbm_write_row);
    }
    case FORMAT::PCX: {
        if (take && image.NORMAL) {
            // Its rows are already -W's: only the header takes the palette.
            out.swap(image.PCX);
            const std::span<uint8_t, PCX_HEADER_BYTES> head(out.data(), PCX_HEADER_BYTES);
            PCX_HEADER h;
            UNPACK_PCX_HEADER(head, h);
            give_palette(h);
            PACK_PCX_HEADER(h, head);
            return true;
        }
        // The rows as -P keeps them, encoded as -W encodes them.
        PCX_ROWS r(pcx);
        const auto width = static_cast<uint32_t>(r.IMAGE.WIDTH);
        PCX_HEADER h = header_for(width, static_cast<uint32_t>(r.IMAGE.HEIGHT));
        give_palette(h);
        PCX_WRITER w = pcx_start(out, h, width);
        std::vector<uint8_t> row(look::row_size(r.IMAGE));
        while (look::next_row(r.ROWS, row)) pcx_row(w, row);
        return true;
    }
    case FORMAT::PIC: {
        PCX_ROWS r(pcx);
        const int64_t plain = static_cast<int64_t>(look::row_size(r.IMAGE)) * r.IMAGE.HEIGHT;
        if (plain > ZV_MOST_DATA) {
            reason = "plain storage holds at most 65,535 bytes of data, and this picture needs " +
                     grouped(static_cast<uint64_t>(plain)) + ": --to pix can hold it compressed";
            return false;
        }
        return run_operation(PCX2ZV, 0, 0, stem, pcx, out, reason);
    }
    case FORMAT::PIX: return run_operation(PCX2ZV, PIC_MODE_PIX, 0, stem, pcx, out, reason);
    case FORMAT::ASM: return run_operation(PCX2ASM, 0, 0, stem, pcx, out, reason);
    case FORMAT::FSC: return run_operation(PCX2FSC, 0, 0, stem, pcx, out, reason);
    case FORMAT::CHAR: return run_operation(PCX201, 0, 0, stem, pcx, out, reason);
    }
    return false;
}

}  // namespace ink
