/*
 * Turns values and outside text into Markdown fragments for the report. `code` and `fenced` keep
 * foreign characters from breaking the layout, while `without_quoted` and `hide` remove secrets,
 * the first by position in a message and the second by exact match.
 */
#include "agent/report/report_text.hpp"

#include <cmath>
#include <cstdio>

namespace vorlo::agent::report {

std::string code(std::string_view text, std::size_t max) {
    if (text.empty()) {
        return "(empty)";
    }
    std::string body;
    const bool cut = text.size() > max;
    for (const char ch : text.substr(0, max)) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\r') {
            body += "\\r";
        } else if (c == '\n') {
            body += "\\n";
        } else if (c == '\t') {
            body += "\\t";
        } else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            body += hex;
        } else {
            body += ch;
        }
    }
    if (cut) {
        body += "...";
    }
    // A span that holds backticks is opened and closed by more of them.
    const std::string ticks = body.find('`') == std::string::npos ? "`" : "`` ";
    const std::string close = ticks == "`" ? "`" : " ``";
    return ticks + body + close;
}

std::string without_quoted(std::string_view text) {
    std::string out;
    // Holds the quote character that opened the current run, or 0 outside one. Only the same
    // character closes it, so "it's" inside double quotes stays within the run. For example, bad
    // 'abc' x becomes bad '...' x.
    char open = 0;
    for (const char c : text) {
        if (open != 0) {
            if (c == open) {
                out += "...";
                out += c;
                open = 0;
            }
            continue;
        }
        out += c;
        if (c == '\'' || c == '"') {
            open = c;
        }
    }
    // An unclosed quote drops the rest of the text, so a message cut short inside a quoted line
    // reveals nothing of it.
    if (open != 0) {
        out += "...";
    }
    return out;
}

std::string hide(std::string text, std::string_view secret) {
    if (secret.size() < 4) {
        return text;
    }
    constexpr std::string_view kHidden = "(hidden)";
    // The search resumes behind the inserted marker. A secret such as "hidden" would otherwise be
    // found in the marker itself, and the loop would never end.
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + kHidden.size())) {
        text.replace(at, secret.size(), kHidden);
    }
    return text;
}

std::string fixed(double value, int decimals) {
    if (!std::isfinite(value)) {
        return std::to_string(value);
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

std::string fenced(const std::vector<std::string>& lines) {
    if (lines.empty()) {
        return "(none)\n";
    }
    std::string out = "```\n";
    for (const auto& line : lines) {
        // A line of the fence's own kind would end the block early.
        out += line.starts_with("```") ? " " + line : line;
        out += "\n";
    }
    return out + "```\n";
}

}  // namespace vorlo::agent::report
