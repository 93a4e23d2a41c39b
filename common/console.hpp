#pragma once
// Console lines of both programs. Each line goes to standard output in one
// write and is flushed at once, also when standard output is a pipe.
#include <functional>
#include <string>
#include <string_view>

namespace vorlo {

void console_line(std::string_view line);

// While alive, every console line is handed to `sink` instead of being
// printed (tests read what a module prints). Not nested.
class ConsoleCapture {
  public:
    explicit ConsoleCapture(std::function<void(std::string_view)> sink);
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;
};

}  // namespace vorlo
