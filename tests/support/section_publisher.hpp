#pragma once
// Publishes a named shared-memory section the way another program would, for
// tests of the read-only section reader. Linux: a POSIX shared-memory object
// (/dev/shm/NAME); Windows: a named file mapping (NAME without its leading "/").
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorlo::testing {

class SectionPublisher {
  public:
    explicit SectionPublisher(std::string name);
    ~SectionPublisher();  // removes the section
    SectionPublisher(const SectionPublisher&) = delete;
    SectionPublisher& operator=(const SectionPublisher&) = delete;

    // Claims the name: false when a section of that name exists already (it is
    // never taken over).
    bool create();
    // Writes `bytes` at the start of the section. On Linux the section takes
    // their size; on Windows the first publish fixes the size and later ones
    // must not be larger. Throws std::runtime_error on failure.
    void publish(const std::vector<std::uint8_t>& bytes);

    // Whether a section of that name exists.
    static bool exists(const std::string& name);

  private:
    struct Handle;
    std::string name_;
    std::unique_ptr<Handle> handle_;
};

}  // namespace vorlo::testing
