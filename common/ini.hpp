#pragma once
// Reader for the settings files (clientconfig.ini, wificonfig.ini).
//
// Dialect:
// - "[name]" starts a section; section names are case-sensitive, white space
//   inside the brackets is trimmed. Text after the closing "]" is an error.
// - "key = value" or "key: value": the first "=" or ":" separates; key names
//   are case-insensitive (ASCII), key and value are trimmed. An empty key name
//   is an error.
// - Only whole lines whose first non-blank character is "#" or ";" are
//   comments; these characters after a value belong to the value.
// - A line indented deeper than its key line continues that key's value; the
//   parts are joined by "\n". Blank lines inside such a value are kept, blank
//   lines at its end are dropped.
// - Values of the section "DEFAULT" serve every section that lacks the key.
// - "%%" is one "%"; "%(name)s" is the value of key `name` seen from the same
//   section (DEFAULT included); any other "%" is an error, reported by get().
// - A section or key given twice, a key line before any section header and a
//   line that is neither header, comment, blank nor key-value make the whole
//   file unreadable.
// - The file is UTF-8; a byte-order mark at the start is skipped; lines may end
//   in LF, CR LF or CR. A missing file reads as an empty one.
// Every error is an IniError whose text is "<file>, line <n>: <what is wrong>"
// (or "<file>: <what is wrong>" when no line applies).
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorlo {

class IniError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

class IniFile {
  public:
    // Reads `path` as UTF-8. A missing file reads as empty. Throws IniError on
    // any fault of the dialect or when the file exists but cannot be read.
    static IniFile read(const std::filesystem::path& path);
    // Parses `text`; `file_name` is used in error messages.
    static IniFile parse(std::string_view text, const std::string& file_name);

    // Case-sensitive; "DEFAULT" is not a section.
    bool has_section(const std::string& section) const;
    // In file order, without DEFAULT.
    std::vector<std::string> sections() const;
    // Key case-insensitive; DEFAULT serves sections that lack the key.
    bool has_key(const std::string& section, const std::string& key) const;
    // The value with interpolation done. Throws IniError (naming file, line and
    // key) for a stray "%", an unknown name or a chain deeper than
    // max_interpolation_depth. nullopt when the section or key is absent.
    std::optional<std::string> get(const std::string& section, const std::string& key) const;

    static constexpr int max_interpolation_depth = 10;

  private:
    struct Entry {
        std::string value;  // raw, before interpolation
        int line = 0;       // line of the key
    };
    using Keys = std::map<std::string, Entry>;  // by lower-case key
    struct Section {
        std::string name;
        Keys keys;
    };

    const Entry* find(const Section* section, const std::string& lower_key) const;
    const Section* find_section(const std::string& section) const;
    std::string interpolate(const Section* section, const std::string& key, const Entry& entry,
                            int depth) const;
    [[noreturn]] void fail(int line, const std::string& what) const;

    std::string file_name_;
    std::vector<Section> sections_;
    Section defaults_{"DEFAULT", {}};
};

}  // namespace vorlo
