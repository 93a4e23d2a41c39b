/*
 * Finds a case's port in a table of whitespace-separated name and port pairs beside the server's
 * `root`. The table is read anew on each call, after https_test_server() has supplied the server.
 */
#include <fstream>
#include <stdexcept>

#include "tests/support/https_test_server.hpp"

namespace vorlo::testing {

std::string https_case_host(const std::string& name) {
    std::ifstream in(https_test_server().root.parent_path() / "ports");
    std::string case_name;
    std::string port;
    while (in >> case_name >> port) {
        if (case_name == name) {
            return "localhost:" + port;
        }
    }
    throw std::runtime_error("the test HTTPS server has no case " + name);
}

}  // namespace vorlo::testing
