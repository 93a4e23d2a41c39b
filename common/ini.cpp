/*
 * Parses settings text in one pass over its lines and then answers lookups from the result. The
 * pass checks structure and collects each value in parts, which are joined after the last line. A
 * lookup searches the section first and the defaults second, and get() expands "%" references at
 * that moment, so a bad reference stays unnoticed until its key is asked for. Lookups change
 * nothing in the object, and the limits on expansion are counted afresh for each get().
 */
#include "common/ini.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/text_decode.hpp"

namespace vorlo {

namespace {

// Changes ASCII letters only, whatever the locale; the bytes of other characters pass through, so
// keys that differ in the case of an accented letter stay different keys.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Splits at LF, CR LF or a lone CR; the line ends are not kept.
std::vector<std::string_view> split_lines(std::string_view text) {
    // The pieces are views into `text`, which must outlive them.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            lines.push_back(text.substr(start, i - start));
            // CR LF is stepped over as one end; otherwise each such line would add an empty one
            // and the line numbers in errors would double.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    // Only text after the last line end makes a further line: "a\n" gives one line, "a\nb" two.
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

// Number of white space characters (not bytes) that start `line`.
std::size_t indent_of(std::string_view line) {
    // A tab counts as one character, the same as a space, so depth is not measured in columns.
    std::size_t chars = 0;
    while (const std::size_t n = white_space_at(line)) {
        line.remove_prefix(n);
        ++chars;
    }
    return chars;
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
    // With an error code, status() reports failures without throwing. Only "not found" means an
    // empty file; other failures go on to the open below, which reports them.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) {
        return parse("", name);
    }
    // Tested on its own because some systems let a directory be opened and fail only when it is
    // read.
    if (std::filesystem::is_directory(status)) {
        throw IniError(name + ": cannot read: is a directory");
    }
    // Binary mode keeps the line ends as they are in the file; split_lines deals with all three
    // kinds.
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

IniFile IniFile::parse(std::string_view bytes, const std::string& file_name) {
    IniFile ini;
    ini.file_name_ = file_name;
    const std::string text = decode_text(bytes);

    // Points into `ini`, and growing `sections_` may move its elements. It stays valid because it
    // is set again right after each push_back.
    Section* current = nullptr;
    bool seen_defaults = false;
    // Values are collected in parts and joined once the file is read.
    struct PendingValue {
        // The section is kept by name, not by pointer, because sections added later may move the
        // earlier ones.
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
        const std::string_view content = trim_white_space(line);
        if (content.empty()) {
            // A blank line does not close the value. It becomes an empty part, and the trimming
            // after the join removes it again if no text follows.
            if (open_value != none) {
                values[open_value].parts.emplace_back();
            }
            continue;
        }
        // Tested before continuation, so an indented comment inside a value is left out of it and
        // the value stays open for the next line.
        if (content.front() == '#' || content.front() == ';') {
            continue;
        }
        const std::size_t indent = indent_of(line);
        // The measure is the key's own line, not the previous continuation. With the key at indent
        // 2, a line at 3 continues the value and one at 2 starts something new. As this comes
        // before the header and separator tests, a deeper "[x]" or "a = b" is plain value text.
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
            // The name ends at the first "]"; what follows it ("[wifi] ; home") is a
            // remark and ignored.
            const std::string name(trim_white_space(content.substr(1, close - 1)));
            if (name.empty()) {
                ini.fail(line_no, "section header without a name");
            }
            // Must come before the duplicate test below: find_section finds DEFAULT even when the
            // file has not given it, so its first header would count as a repeat.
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

        // Whichever separator comes first wins: "a:b=c" is key "a" with value "b=c".
        const auto sep = content.find_first_of("=:");
        if (sep == std::string_view::npos) {
            ini.fail(line_no, "line " + in_quotes(content) +
                                  " is neither a section header, a comment nor key = value");
        }
        const std::string_view key = trim_white_space(content.substr(0, sep));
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
        // Creates the entry now, so that the duplicate test sees it on later lines; its value is
        // filled in after the loop. This has to precede the move of `lkey` below.
        current->keys[lkey].line = line_no;
        const bool is_default = current == &ini.defaults_;
        values.push_back(PendingValue{is_default ? std::string() : current->name,
                                      is_default,
                                      std::move(lkey),
                                      {std::string(trim_white_space(content.substr(sep + 1)))}});
        open_value = values.size() - 1;
    }

    // Section names are unique by now, so the first match is the right one.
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
        // Parts "a", "", "b", "" join to "a\n\nb\n" and are cut to "a\n\nb". Only the end is
        // trimmed: a key with nothing after its separator and "x" on the next line gives "\nx".
        joined.erase(trim_white_space_end(joined).size());
        s->keys[v.key].value = std::move(joined);
    }
    return ini;
}

// DEFAULT is answered here even if the file lacks it, so get() and has_key() accept it as a
// section while has_section() does not.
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

// `section` must not be null and `lower_key` must already be lower-case. A key present in the
// section with an empty value still hides the default.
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

// Does not expand the value, so get() may still throw for a key reported here as present.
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
    // One counter is passed by reference through the whole recursion. It refers to `lkey` and the
    // entry, which both outlive the call.
    Expansion expansion{lkey, *e, 0};
    return interpolate(s, lkey, *e, 1, expansion);
}

// Copies plain text up to each "%" and calls itself for each reference. Names are looked up from
// the section asked for, even inside a default value: with url = "x/%(host)s" in DEFAULT and host
// = "a" in the section, url reads "x/a" there.
std::string IniFile::interpolate(const Section* section, const std::string& key, const Entry& entry,
                                 int depth, Expansion& expansion) const {
    const auto where = [&](const std::string& k) {
        return "key " + in_quotes(k) + " in section [" + section->name + "]";
    };
    // The value asked for is level 1, so ten levels pass and the eleventh fails. This is what ends
    // a key that refers to itself.
    if (depth > max_interpolation_depth) {
        fail(entry.line, where(key) + ": \"%(...)s\" references nest deeper than " +
                             std::to_string(max_interpolation_depth) +
                             " levels (does a key refer to itself?)");
    }
    // Run while the text grows, so expansion stops soon after the limit is passed instead of
    // building the full result first.
    const auto check_length = [&](const std::string& out) {
        if (out.size() > max_value_length) {
            fail(entry.line, where(key) +
                                 ": the value with its \"%(...)s\" references is longer "
                                 "than " +
                                 std::to_string(max_value_length) + " bytes");
        }
    };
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
        check_length(out);
        // The pair is taken before "(" is looked at, so "%%(a)s" yields the literal text "%(a)s".
        if (pct + 1 < raw.size() && raw[pct + 1] == '%') {
            out += '%';
            i = pct + 2;
            continue;
        }
        if (pct + 1 < raw.size() && raw[pct + 1] == '(') {
            const auto close = raw.find(')', pct + 2);
            // Needs a name of at least one character and an "s" right after the bracket; "%()s" or
            // "%(a)" falls through to the error below.
            if (close != std::string::npos && close > pct + 2 && close + 1 < raw.size() &&
                raw[close + 1] == 's') {
                const std::string name = lower(raw.substr(pct + 2, close - pct - 2));
                const Entry* ref = find(section, name);
                if (ref == nullptr) {
                    fail(entry.line, where(key) + ": \"%(" + raw.substr(pct + 2, close - pct - 2) +
                                         ")s\" names no key of the section");
                }
                // References that expand to nothing cost no length, so their
                // number is bounded on its own.
                if (++expansion.references > max_interpolation_references) {
                    // Names the key given to get(), not the nested one reached here, because the
                    // count belongs to the whole lookup.
                    fail(expansion.entry.line, where(expansion.key) +
                                                   ": the value needs more than " +
                                                   std::to_string(max_interpolation_references) +
                                                   " \"%(...)s\" references");
                }
                out += interpolate(section, name, *ref, depth + 1, expansion);
                check_length(out);
                // Goes on behind the "s". The inserted text is not scanned again, so a "%" that
                // came from "%%" in the other value stays a plain character.
                i = close + 2;
                continue;
            }
        }
        fail(entry.line, where(key) + ": a \"%\" must be written \"%%\" or \"%(name)s\"");
    }
    check_length(out);
    return out;
}

}  // namespace vorlo
