/*
 * Puts the NUL device on descriptor 0 and keeps a duplicate of the old one, which the destructor
 * copies back. Reads in between find no input.
 */
#include <fcntl.h>
#include <io.h>

#include <stdexcept>

#include "tests/support/null_stdin.hpp"

namespace vorlo::testing {

NullStdin::NullStdin() : saved_(::_dup(0)) {
    const int null = ::_open("NUL", _O_RDONLY);
    if (null < 0 || saved_ < 0) {
        throw std::runtime_error("cannot put standard input on NUL");
    }
    ::_dup2(null, 0);
    ::_close(null);
}

NullStdin::~NullStdin() {
    ::_dup2(saved_, 0);
    ::_close(saved_);
}

}  // namespace vorlo::testing
