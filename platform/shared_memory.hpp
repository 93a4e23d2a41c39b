#pragma once
// Read-only views of a named shared-memory section published by another
// program. A view holds the section open until it is destroyed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace vorlo::platform {

class SharedView {
  public:
    virtual ~SharedView() = default;
    // Bytes in the view; never more than the section holds.
    virtual std::size_t size() const = 0;
    // Copies `out.size()` bytes starting at `offset`; the range must lie
    // inside the view. Throws when the section can no longer be read.
    virtual void read(std::size_t offset, std::span<std::uint8_t> out) const = 0;
};

class SharedMemory {
  public:
    virtual ~SharedMemory() = default;
    // A view of the first `size` bytes of an existing section, or of the
    // whole section when it is smaller. Returns nullptr when no section of
    // that name exists (it is never created here). Throws std::system_error
    // on any other failure. A view must not outlive the object that made it.
    virtual std::unique_ptr<SharedView> map(std::size_t size) = 0;
};

// The section `name` ("/RTSSSharedMemoryV2" in production: the file
// /dev/shm/RTSSSharedMemoryV2 on Linux).
std::unique_ptr<SharedMemory> make_shared_memory(const std::string& name = "/RTSSSharedMemoryV2");

// A view over bytes in memory (not owned).
class BytesView final : public SharedView {
  public:
    explicit BytesView(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t size() const override { return bytes_.size(); }
    void read(std::size_t offset, std::span<std::uint8_t> out) const override {
        if (offset > bytes_.size() || out.size() > bytes_.size() - offset) {
            throw std::out_of_range("read past the end of the view");
        }
        if (!out.empty()) {
            std::memcpy(out.data(), bytes_.data() + offset, out.size());
        }
    }

  private:
    std::span<const std::uint8_t> bytes_;
};

}  // namespace vorlo::platform
