#include "core/sim/profiler.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <iterator>

namespace quarvane::sim {

namespace {

// Shortest text that reads back to the same double, always with a fraction or an exponent; null when
// not finite.
void append_float(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    const auto e = text.find('e');
    if (e == std::string_view::npos) {
        out += text;
        if (text.find('.') == std::string_view::npos) out += ".0";
        return;
    }
    // "1e-07" -> "1e-7", "1e+16" -> "1e16"
    out += text.substr(0, e + 1);
    std::string_view exp = text.substr(e + 1);
    if (!exp.empty() && exp.front() == '+') exp.remove_prefix(1);
    if (!exp.empty() && exp.front() == '-') {
        out += '-';
        exp.remove_prefix(1);
    }
    while (exp.size() > 1 && exp.front() == '0')
        exp.remove_prefix(1);
    out += exp;
}

void append_string(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned>(c));
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void append_report(std::string& out, const TagReport& r, int depth) {
    const std::string inner(static_cast<std::size_t>(depth + 1) * 2, ' ');
    std::vector<std::pair<std::string_view, std::string>> members;
    auto num = [](double v) {
        std::string s;
        append_float(s, v);
        return s;
    };
    members.emplace_back("total_seconds", num(r.total_seconds));
    members.emplace_back("total_count", fmt::format("{}", r.total_count));
    members.emplace_back("average_seconds", num(r.average_seconds));
    members.emplace_back("min_seconds", num(r.min_seconds));
    members.emplace_back("max_seconds", num(r.max_seconds));
    if (r.percent_seconds_of_outer)
        members.emplace_back("percent_seconds_of_outer", num(*r.percent_seconds_of_outer));
    if (r.percent_seconds_of_root)
        members.emplace_back("percent_seconds_of_root", num(*r.percent_seconds_of_root));
    out += "{\n";
    for (std::size_t i = 0; i < members.size(); ++i) {
        out += inner;
        append_string(out, members[i].first);
        out += ": ";
        out += members[i].second;
        if (i + 1 < members.size() || !r.tags.empty()) out += ',';
        out += '\n';
    }
    if (!r.tags.empty()) {
        out += inner;
        out += "\"tags\": {\n";
        const std::string tag_indent(static_cast<std::size_t>(depth + 2) * 2, ' ');
        for (std::size_t i = 0; i < r.tags.size(); ++i) {
            out += tag_indent;
            append_string(out, r.tags[i].first);
            out += ": ";
            append_report(out, r.tags[i].second, depth + 2);
            if (i + 1 < r.tags.size()) out += ',';
            out += '\n';
        }
        out += inner;
        out += "}\n";
    }
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ');
    out += '}';
}

} // namespace

std::string tag_report_json(const TagReport& report) {
    std::string out;
    append_report(out, report, 0);
    return out;
}

} // namespace quarvane::sim
