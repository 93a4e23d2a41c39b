#include "tests/support/temp_dir.hpp"

#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace vorlo::testing {

namespace fs = std::filesystem;

std::string make_temp_dir() {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) {
        throw std::runtime_error("no temporary folder: " + ec.message());
    }
    // Random names: test processes running at once (ctest -j) never share a folder,
    // and create_directory never takes one that is already there.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "vorlo-test-%08x%08x", random(), random());
        const fs::path dir = base / name;
        if (fs::create_directory(dir, ec)) {
            // Private to the user, as mkdtemp makes it: some tests use the
            // folder as a runtime folder, which must not be open to others.
            fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
            return dir.string();
        }
        if (ec) {
            throw std::runtime_error("cannot make " + dir.string() + ": " + ec.message());
        }
    }
    throw std::runtime_error("no free temporary folder name under " + base.string());
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

}  // namespace vorlo::testing
