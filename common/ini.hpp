#pragma once
// Reader for the settings files (clientconfig.ini, wificonfig.ini).
//
// Dialect:
// - "[name]" starts a section; section names are case-sensitive, white space
//   inside the brackets is trimmed. The first "]" ends the name; text after it
//   ("[wifi] ; home") is ignored.
// - "key = value" or "key: value": the first "=" or ":" separates; key names
//   are case-insensitive (ASCII), key and value are trimmed of all Unicode
//   white space (U+00A0 and U+3000 included). An empty key name is an error.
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
// - The bytes are decoded by decode_text (common/text_decode.hpp): UTF-8 when
//   valid (a byte-order mark skipped), else Windows-1252; the encoding never
//   makes a file unreadable. Lines may end in LF, CR LF or CR. A missing file
//   reads as an empty one.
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
    // Reads and parses `path`. A missing file reads as empty. Throws IniError
    // on any fault of the dialect or when the file exists but cannot be read.
    static IniFile read(const std::filesystem::path& path);
    // Parses the bytes of a file (decoded as described above); `file_name` is
    // used in error messages.
    static IniFile parse(std::string_view bytes, const std::string& file_name);

    // Case-sensitive; "DEFAULT" is not a section.
    bool has_section(const std::string& section) const;
    // In file order, without DEFAULT.
    std::vector<std::string> sections() const;
    // Key case-insensitive; DEFAULT serves sections that lack the key.
    bool has_key(const std::string& section, const std::string& key) const;
    // The value with interpolation done. Throws IniError (naming file, line and
    // key) for a stray "%", an unknown name, a chain deeper than
    // max_interpolation_depth, a value longer than max_value_length or more
    // than max_interpolation_references references. nullopt when the section
    // or key is absent.
    std::optional<std::string> get(const std::string& section, const std::string& key) const;

    static constexpr int max_interpolation_depth = 10;
    // A value longer than this, after expansion, is an error: no real setting
    // comes near it, and references could otherwise multiply a small file
    // into gigabytes.
    static constexpr std::size_t max_value_length = 4096;
    // The most "%(name)s" references one get() resolves, nested ones included.
    static constexpr int max_interpolation_references = 1024;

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
    // What one get() has spent on references so far.
    struct Expansion {
        const std::string& key;  // the key asked for, lower-case
        const Entry& entry;
        int references = 0;
    };
    std::string interpolate(const Section* section, const std::string& key, const Entry& entry,
                            int depth, Expansion& expansion) const;
    [[noreturn]] void fail(int line, const std::string& what) const;

    std::string file_name_;
    std::vector<Section> sections_;
    Section defaults_{"DEFAULT", {}};
};

}  // namespace vorlo
