/*
 * Plays back a test's script: reads drain the reply queue, writes are logged, and hooks let a test
 * react in mid-exchange, with faults surfacing as SerialError.
 */
#include "tests/support/fake_port.hpp"

#include "common/protocol.hpp"

namespace vorlo::testing {

using platform::SerialError;

void FakePort::write(std::string_view bytes) {
    // With a limit of 10 and 8 bytes written, a 4-byte write throws, is not recorded, and leaves
    // the total at 10, so later non-empty writes fail too.
    if (fail_after_bytes && written_ + bytes.size() > *fail_after_bytes) {
        written_ = *fail_after_bytes;
        throw SerialError(SerialError::Kind::Io, "write failed on " + name_);
    }
    written_ += bytes.size();
    writes.emplace_back(bytes);
    if (on_write) {
        on_write(writes.back());
    }
}

std::string FakePort::read_line() {
    ++reads;
    // Runs before the empty check, so a reply queued here serves this same read.
    if (on_read) {
        on_read();
    }
    if (replies.empty()) {
        throw SerialError(on_empty, "no reply from " + name_);
    }
    std::string line = std::move(replies.front());
    // Popped before the check, so a non-ASCII reply is used up even though the read throws.
    replies.pop_front();
    try {
        check_reply_ascii(line);
    } catch (const NonAsciiReply& e) {
        throw SerialError(SerialError::Kind::NonAscii, e.what());
    }
    return line;
}

void FakePort::reply(std::string line) {
    if (line.empty() || line.back() != '\n') {
        line += '\n';
    }
    replies.push_back(std::move(line));
}

std::vector<platform::PortInfo> FakeSerialSystem::enumerate() {
    const std::lock_guard lock(mutex_);
    ++enumerations;
    if (listings.empty()) {
        return {};
    }
    // Two listings give indexes 0, 1, 1 over three calls.
    const std::size_t i = std::min(enumerations - 1, listings.size() - 1);
    return listings[i];
}

std::unique_ptr<platform::SerialPort> FakeSerialSystem::open(const std::string& name) {
    std::function<std::unique_ptr<platform::SerialPort>()> make;
    {
        const std::lock_guard lock(mutex_);
        opened.push_back(name);
        for (const auto& [n, f] : openable) {
            if (n == name) {
                make = f;
                break;
            }
        }
    }
    // Runs the copied factory after the lock is released, so a slow one does not block other
    // threads.
    if (make) {
        return make();
    }
    throw SerialError(SerialError::Kind::NotFound, "no such port: " + name);
}

}  // namespace vorlo::testing
