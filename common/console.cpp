/*
 * Hands each line to the callback of a living ConsoleCapture, or prints it when there is none. One
 * mutex guards the callback and stays held while it runs, so the callback must not call
 * console_line or end the capture.
 */
#include "common/console.hpp"

#include <cstdio>
#include <mutex>

namespace vorlo {

namespace {
std::mutex& sink_mutex() {
    static std::mutex m;
    return m;
}
std::function<void(std::string_view)>& sink() {
    static std::function<void(std::string_view)> s;
    return s;
}
}  // namespace

void console_line(std::string_view line) {
    {
        std::lock_guard lock(sink_mutex());
        if (sink()) {
            sink()(line);
            return;
        }
    }
    std::string out(line);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

ConsoleCapture::ConsoleCapture(std::function<void(std::string_view)> s) {
    std::lock_guard lock(sink_mutex());
    sink() = std::move(s);
}

ConsoleCapture::~ConsoleCapture() {
    std::lock_guard lock(sink_mutex());
    sink() = nullptr;
}

}  // namespace vorlo
