// The link format's header lines, made and read back.
#include "link.h"

#include <charconv>
#include <algorithm>
#include <cstdlib>

namespace {

// "%3d": at least three places, never cut.
std::string field3(int64_t n) {
    std::string digits = std::to_string(n);
    return digits.size() < 3 ? std::string(3 - digits.size(), ' ') + digits : digits;
}

// The number that ends a header line behind PREFIX, in its field.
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

}  // namespace

size_t LINK_DEFINE(std::span<char> out, std::string_view head, std::string_view name, std::string_view extra,
                   int64_t n) {
    char digits[LINK_MOST_DIGITS];
    const size_t length = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits);
    size_t used = 0;
    auto put = [&](std::string_view text) {
        size_t part = std::min(text.size(), out.size() - used);
        std::copy_n(text.data(), part, out.data() + used);
        used += part;
    };
    put("#define ");
    put(head);
    put("_");
    put(name);
    put(extra);
    put(length >= 3 ? " " : length == 2 ? "  " : "   ");
    put(std::string_view(digits, length));
    return used;
}

std::string LINK_FOLD(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = static_cast<char>(SK_TOFOLD(static_cast<uint8_t>(c)));
    return out;
}

std::string LINK_HEADER_TEXT(std::string_view head, const std::vector<LINK_ROW>& rows) {
    std::string text = std::string(LINK_HEADER_OPEN) + "\r\n";
    auto line = [&](const std::string& name, std::string_view extra, int64_t n) {
        std::string buf(head.size() + name.size() + extra.size() + 16 + LINK_MOST_DIGITS, '\0');
        buf.resize(LINK_DEFINE(buf, head, name, extra, n));
        text += buf + "\r\n";
    };
    for (size_t k = 0; k < rows.size(); ++k) {
        line(rows[k].NAME, LINK_INDEX_EXTRA, static_cast<int64_t>(k));
        line(rows[k].NAME, LINK_WIDTH_EXTRA, rows[k].WIDTH);
        line(rows[k].NAME, LINK_HEIGHT_EXTRA, rows[k].HEIGHT);
    }
    return text + std::string(LINK_HEADER_CLOSE) + "\r\n";
}

std::optional<std::vector<std::string>> LINK_HEADER_NAMES(std::string_view text, std::string_view head,
                                                          uint32_t count) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    if (lines.size() != 2 + 3 * static_cast<uint64_t>(count)) return std::nullopt;
    if (lines.front() != LINK_HEADER_OPEN || lines.back() != LINK_HEADER_CLOSE) return std::nullopt;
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
        if (!field_number(lines[2 + 3 * k], prefix + name + std::string(LINK_WIDTH_EXTRA) + " ")) return std::nullopt;
        if (!field_number(lines[3 + 3 * k], prefix + name + std::string(LINK_HEIGHT_EXTRA) + " ")) return std::nullopt;
        names.push_back(std::move(name));
    }
    return names;
}
