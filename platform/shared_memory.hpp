#pragma once
// Read-only views of a named shared-memory section published by another
// program. The view is released when the object is destroyed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vorlo::platform {

class SharedView {
  public:
    virtual ~SharedView() = default;
    // The mapped bytes; never more than the section holds.
    virtual std::span<const std::uint8_t> bytes() const = 0;
};

class SharedMemory {
  public:
    virtual ~SharedMemory() = default;
    // Maps the first `size` bytes of an existing section read-only, or the
    // whole section when it is smaller. Returns nullptr when no section of
    // that name exists (it is never created here). Throws std::system_error
    // on any other failure.
    virtual std::unique_ptr<SharedView> map(std::size_t size) = 0;
};

// The section `name` ("/RTSSSharedMemoryV2" in production: the file
// /dev/shm/RTSSSharedMemoryV2 on Linux).
std::unique_ptr<SharedMemory> make_shared_memory(const std::string& name = "/RTSSSharedMemoryV2");

}  // namespace vorlo::platform
