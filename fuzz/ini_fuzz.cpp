// Settings file reader: any bytes either parse or fail with IniError, and
// every key of every section reads back or fails the same way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/ini.hpp"

namespace {

// Names that may be keys: the text before the first "=" or ":" of each line.
std::vector<std::string> candidate_keys(std::string_view text) {
    std::vector<std::string> keys;
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const std::size_t sep = line.find_first_of("=:");
        if (sep == std::string_view::npos) {
            continue;
        }
        std::string_view key = line.substr(0, sep);
        while (!key.empty() && (key.front() == ' ' || key.front() == '\t')) {
            key.remove_prefix(1);
        }
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) {
            key.remove_suffix(1);
        }
        keys.emplace_back(key);
    }
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const vorlo::IniFile ini = vorlo::IniFile::parse(text, "fuzz.ini");
        const std::vector<std::string> keys = candidate_keys(text);
        std::vector<std::string> sections = ini.sections();
        sections.emplace_back("DEFAULT");
        for (const std::string& section : sections) {
            (void)ini.has_section(section);
            for (const std::string& key : keys) {
                (void)ini.has_key(section, key);
                try {
                    (void)ini.get(section, key);
                } catch (const vorlo::IniError&) {
                }
            }
        }
    } catch (const vorlo::IniError&) {
    }
    return 0;
}
