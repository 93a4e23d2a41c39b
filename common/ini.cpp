#include "common/ini.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/text.hpp"

namespace vorlo {

namespace {

constexpr std::string_view blanks = " \t\r\n\v\f";

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Length of the valid UTF-8 sequence at the start of `s`, 0 when invalid.
std::size_t utf8_sequence(std::string_view s) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t len = 0;
    unsigned min = 0;
    unsigned cp = 0;
    if (b0 < 0x80) {
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1Fu, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0Fu, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07u, min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < len) {
        return 0;
    }
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

bool valid_utf8(std::string_view s) {
    while (!s.empty()) {
        const std::size_t n = utf8_sequence(s);
        if (n == 0) {
            return false;
        }
        s.remove_prefix(n);
    }
    return true;
}

// Splits at LF, CR LF or a lone CR; the line ends are not kept.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            lines.push_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

std::string in_quotes(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '\'';
    out += s;
    out += '\'';
    return out;
}

// Drops white space at the end of a value.
void rtrim(std::string& s) {
    const auto e = s.find_last_not_of(blanks);
    s.erase(e == std::string::npos ? 0 : e + 1);
}

}  // namespace

void IniFile::fail(int line, const std::string& what) const {
    if (line > 0) {
        throw IniError(file_name_ + ", line " + std::to_string(line) + ": " + what);
    }
    throw IniError(file_name_ + ": " + what);
}

IniFile IniFile::read(const std::filesystem::path& path) {
    const std::string name = path.string();
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) {
        return parse("", name);
    }
    if (std::filesystem::is_directory(status)) {
        throw IniError(name + ": cannot read: is a directory");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw IniError(name + ": cannot read: " + std::strerror(errno));
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        throw IniError(name + ": cannot read: " + std::strerror(errno));
    }
    return parse(text.str(), name);
}

IniFile IniFile::parse(std::string_view text, const std::string& file_name) {
    IniFile ini;
    ini.file_name_ = file_name;
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }

    Section* current = nullptr;
    bool seen_defaults = false;
    // Values are collected in parts and joined once the file is read.
    struct PendingValue {
        std::string section;  // empty for DEFAULT
        bool is_default;
        std::string key;
        std::vector<std::string> parts;
    };
    std::vector<PendingValue> values;
    // The value that may still grow by continuation lines (an index into `values`).
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::size_t open_value = none;
    std::size_t key_indent = 0;

    int line_no = 0;
    for (std::string_view line : split_lines(text)) {
        ++line_no;
        if (!valid_utf8(line)) {
            ini.fail(line_no, "text is not valid UTF-8");
        }
        const std::string_view content = trim(line);
        if (content.empty()) {
            if (open_value != none) {
                values[open_value].parts.emplace_back();
            }
            continue;
        }
        if (content.front() == '#' || content.front() == ';') {
            continue;
        }
        const std::size_t indent = line.find_first_not_of(blanks);
        if (open_value != none && indent > key_indent) {
            values[open_value].parts.emplace_back(content);
            continue;
        }
        open_value = none;
        key_indent = indent;

        if (content.front() == '[') {
            const auto close = content.find(']');
            if (close == std::string_view::npos) {
                ini.fail(line_no,
                         "section header " + in_quotes(content) + " lacks its closing ']'");
            }
            const auto last = content.rfind(']');
            if (last != content.size() - 1) {
                ini.fail(line_no,
                         "text after the section header " + in_quotes(content.substr(0, last + 1)));
            }
            const std::string name(trim(content.substr(1, content.size() - 2)));
            if (name.empty()) {
                ini.fail(line_no, "section header without a name");
            }
            if (name == "DEFAULT") {
                if (seen_defaults) {
                    ini.fail(line_no, "section [DEFAULT] given twice");
                }
                seen_defaults = true;
                current = &ini.defaults_;
                continue;
            }
            if (ini.find_section(name) != nullptr) {
                ini.fail(line_no, "section [" + name + "] given twice");
            }
            ini.sections_.push_back(Section{name, {}});
            current = &ini.sections_.back();
            continue;
        }

        const auto sep = content.find_first_of("=:");
        if (sep == std::string_view::npos) {
            ini.fail(line_no, "line " + in_quotes(content) +
                                  " is neither a section header, a comment nor key = value");
        }
        const std::string_view key = trim(content.substr(0, sep));
        if (key.empty()) {
            ini.fail(line_no, "key with an empty name");
        }
        if (current == nullptr) {
            ini.fail(line_no, "key " + in_quotes(key) + " before any section header");
        }
        std::string lkey = lower(key);
        if (current->keys.contains(lkey)) {
            ini.fail(line_no,
                     "key " + in_quotes(key) + " given twice in section [" + current->name + "]");
        }
        current->keys[lkey].line = line_no;
        const bool is_default = current == &ini.defaults_;
        values.push_back(PendingValue{is_default ? std::string() : current->name,
                                      is_default,
                                      std::move(lkey),
                                      {std::string(trim(content.substr(sep + 1)))}});
        open_value = values.size() - 1;
    }

    for (auto& v : values) {
        Section* s = v.is_default ? &ini.defaults_ : nullptr;
        if (s == nullptr) {
            for (auto& sec : ini.sections_) {
                if (sec.name == v.section) {
                    s = &sec;
                    break;
                }
            }
        }
        std::string joined;
        for (std::size_t i = 0; i < v.parts.size(); ++i) {
            if (i > 0) {
                joined += '\n';
            }
            joined += v.parts[i];
        }
        rtrim(joined);
        s->keys[v.key].value = std::move(joined);
    }
    return ini;
}

const IniFile::Section* IniFile::find_section(const std::string& section) const {
    if (section == "DEFAULT") {
        return &defaults_;
    }
    for (const auto& s : sections_) {
        if (s.name == section) {
            return &s;
        }
    }
    return nullptr;
}

const IniFile::Entry* IniFile::find(const Section* section, const std::string& lower_key) const {
    if (auto it = section->keys.find(lower_key); it != section->keys.end()) {
        return &it->second;
    }
    if (auto it = defaults_.keys.find(lower_key); it != defaults_.keys.end()) {
        return &it->second;
    }
    return nullptr;
}

bool IniFile::has_section(const std::string& section) const {
    return section != "DEFAULT" && find_section(section) != nullptr;
}

std::vector<std::string> IniFile::sections() const {
    std::vector<std::string> names;
    names.reserve(sections_.size());
    for (const auto& s : sections_) {
        names.push_back(s.name);
    }
    return names;
}

bool IniFile::has_key(const std::string& section, const std::string& key) const {
    const Section* s = find_section(section);
    return s != nullptr && find(s, lower(key)) != nullptr;
}

std::optional<std::string> IniFile::get(const std::string& section, const std::string& key) const {
    const Section* s = find_section(section);
    if (s == nullptr) {
        return std::nullopt;
    }
    const std::string lkey = lower(key);
    const Entry* e = find(s, lkey);
    if (e == nullptr) {
        return std::nullopt;
    }
    return interpolate(s, lkey, *e, 1);
}

std::string IniFile::interpolate(const Section* section, const std::string& key, const Entry& entry,
                                 int depth) const {
    const std::string where = "key " + in_quotes(key) + " in section [" + section->name + "]";
    if (depth > max_interpolation_depth) {
        fail(entry.line, where + ": \"%(...)s\" references nest deeper than " +
                             std::to_string(max_interpolation_depth) +
                             " levels (does a key refer to itself?)");
    }
    const std::string& raw = entry.value;
    std::string out;
    std::size_t i = 0;
    while (i < raw.size()) {
        const auto pct = raw.find('%', i);
        if (pct == std::string::npos) {
            out.append(raw, i);
            break;
        }
        out.append(raw, i, pct - i);
        if (pct + 1 < raw.size() && raw[pct + 1] == '%') {
            out += '%';
            i = pct + 2;
            continue;
        }
        if (pct + 1 < raw.size() && raw[pct + 1] == '(') {
            const auto close = raw.find(')', pct + 2);
            if (close != std::string::npos && close > pct + 2 && close + 1 < raw.size() &&
                raw[close + 1] == 's') {
                const std::string name = lower(raw.substr(pct + 2, close - pct - 2));
                const Entry* ref = find(section, name);
                if (ref == nullptr) {
                    fail(entry.line, where + ": \"%(" + raw.substr(pct + 2, close - pct - 2) +
                                         ")s\" names no key of the section");
                }
                out += interpolate(section, name, *ref, depth + 1);
                i = close + 2;
                continue;
            }
        }
        fail(entry.line, where + ": a \"%\" must be written \"%%\" or \"%(name)s\"");
    }
    return out;
}

}  // namespace vorlo
