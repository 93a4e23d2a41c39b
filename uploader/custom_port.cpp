#include "uploader/custom_port.hpp"

#include <fstream>

#include "common/text.hpp"

namespace vorlo::uploader {

std::optional<std::string> read_custom_port(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string line;
    std::getline(in, line);
    if (line.starts_with("\xEF\xBB\xBF")) {
        line.erase(0, 3);
    }
    return std::string(trim(line));
}

}  // namespace vorlo::uploader
