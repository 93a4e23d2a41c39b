// Files of the sensor tree: kept open and re-read with pread, so a sweep
// opens nothing and allocates nothing once the buffers have their size.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <utility>

#include "common/text.hpp"
#include "platform/linux/sensors_linux.hpp"

namespace vorlo::platform::linux_sensors {

// A failed open leaves fd_ at -1, which read() later turns into an empty result. The buffer starts
// above zero because read() grows it by doubling, and zero doubled stays zero.
SensorFile::SensorFile(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), buffer_(256) {}

SensorFile::~SensorFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// The source is left with -1, so its destructor closes nothing and the descriptor keeps exactly
// one owner.
SensorFile::SensorFile(SensorFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)) {}

SensorFile& SensorFile::operator=(SensorFile&& other) noexcept {
    if (this != &other) {
        // The old descriptor must be closed before fd_ is overwritten, or it would leak.
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        buffer_ = std::move(other.buffer_);
    }
    return *this;
}

std::optional<std::string_view> SensorFile::read() {
    // Also covers default-built and moved-from objects, whose empty buffer could not grow in the
    // loop below.
    if (fd_ < 0) {
        return std::nullopt;
    }
    std::size_t used = 0;
    for (;;) {
        // Reached only when the last read filled the buffer. A 600-byte file takes three reads,
        // with sizes 256, 512 and 1024; the last returns 88 bytes and ends the loop. A file of
        // exactly 256 bytes needs one more read, which returns 0.
        if (used == buffer_.size()) {
            buffer_.resize(buffer_.size() * 2);
        }
        // pread takes its own offset and leaves the file position alone, so the next call starts
        // at 0 again without a seek.
        const ssize_t got =
            ::pread(fd_, buffer_.data() + used, buffer_.size() - used, static_cast<off_t>(used));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        used += static_cast<std::size_t>(got);
        // A short read is the end of the file (procfs, sysfs, regular files).
        if (used < buffer_.size()) {
            break;
        }
    }
    return std::string_view(buffer_.data(), used);
}

std::optional<double> SensorFile::number() {
    const auto text = read();
    if (!text) {
        return std::nullopt;
    }
    const std::string_view t = trim(*text);
    double value = 0;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    // Only a missing or unrepresentable number fails; text after the number is ignored.
    if (error != std::errc() || end == t.data()) {
        return std::nullopt;
    }
    return value;
}

std::string read_text(const std::string& path) {
    SensorFile file(path);
    const auto text = file.read();
    // The view points into the local file's buffer, so the text is copied out before that buffer
    // is destroyed.
    return text ? std::string(*text) : std::string();
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::vector<std::string> list_folder(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    ::closedir(dir);
    // readdir promises no order; callers that take the first match rely on this sort. It compares
    // text, so "card10" comes before "card2".
    std::sort(names.begin(), names.end());
    return names;
}

std::string link_target_name(const std::string& path) {
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) {
        return {};
    }
    // readlink writes no terminating zero, so the length must come from n.
    const std::string_view t(target, static_cast<std::size_t>(n));
    const auto slash = t.find_last_of('/');
    return std::string(slash == std::string_view::npos ? t : t.substr(slash + 1));
}

LiveSensor& LiveNode::add(int type, std::string name) {
    sensors_.push_back(std::make_unique<LiveSensor>(type, std::move(name)));
    // The list of plain pointers backs Sensors(). Each sensor is its own heap object, so these
    // pointers and the returned reference stay valid when either vector grows.
    sensor_ptrs_.push_back(sensors_.back().get());
    return *sensors_.back();
}

}  // namespace vorlo::platform::linux_sensors
