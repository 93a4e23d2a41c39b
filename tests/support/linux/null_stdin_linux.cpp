/*
 * Keeps a duplicate of descriptor 0, puts /dev/null in its place and copies the duplicate back on
 * destruction. Reads in between get end of file at once.
 */
#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/null_stdin.hpp"

namespace vorlo::testing {

NullStdin::NullStdin() : saved_(::dup(0)) {
    const int null = ::open("/dev/null", O_RDONLY);
    if (null < 0 || saved_ < 0) {
        throw std::runtime_error("cannot put standard input on /dev/null");
    }
    ::dup2(null, 0);
    ::close(null);
}

NullStdin::~NullStdin() {
    ::dup2(saved_, 0);
    ::close(saved_);
}

}  // namespace vorlo::testing
