// Named sections on Windows: OpenFileMappingW read-only (never created), a
// read-only view of the whole section, its size from VirtualQuery.
//
// The view keeps the section alive after its publisher exits, so reading it
// never faults; the publisher's later restart makes a new section that the
// next map() finds.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/shared_memory.hpp"
#include "platform/windows/win_text.hpp"

namespace vorlo::platform {

namespace {

std::system_error os_error(DWORD code, const std::string& what) {
    return std::system_error(static_cast<int>(code), std::system_category(),
                             what + ": " + windows_os::error_text(code));
}

class SectionView final : public SharedView {
  public:
    SectionView(HANDLE section, const void* base, std::size_t size, const std::string& name)
        : section_(section),
          base_(static_cast<const std::uint8_t*>(base)),
          size_(size),
          name_(name) {}
    ~SectionView() override {
        UnmapViewOfFile(base_);
        CloseHandle(section_);
    }
    SectionView(const SectionView&) = delete;
    SectionView& operator=(const SectionView&) = delete;

    std::size_t size() const override { return size_; }

    void read(std::size_t offset, std::span<std::uint8_t> out) const override {
        if (offset > size_ || out.size() > size_ - offset) {
            throw std::out_of_range("read past the end of the view of " + name_);
        }
        if (!out.empty()) {
            std::memcpy(out.data(), base_ + offset, out.size());
        }
    }

  private:
    HANDLE section_;
    const std::uint8_t* base_;
    std::size_t size_;
    const std::string& name_;
};

class NamedSection final : public SharedMemory {
  public:
    explicit NamedSection(std::string name) : name_(std::move(name)) {
        // The portable default names the section the POSIX way ("/NAME"); a
        // Windows section name has no leading slash.
        std::string_view plain = name_;
        while (!plain.empty() && plain.front() == '/') {
            plain.remove_prefix(1);
        }
        wide_ = windows_os::widen(plain);
    }

    std::unique_ptr<SharedView> map(std::size_t size) override {
        HANDLE section = OpenFileMappingW(FILE_MAP_READ, FALSE, wide_.c_str());
        if (section == nullptr) {
            const DWORD err = GetLastError();
            if (err == ERROR_FILE_NOT_FOUND) {
                return nullptr;  // the publisher is not running
            }
            throw os_error(err, "cannot open " + name_);
        }
        const void* base = MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0);
        if (base == nullptr) {
            const DWORD err = GetLastError();
            CloseHandle(section);
            throw os_error(err, "cannot map " + name_);
        }
        // The region of the view is the section's size rounded up to whole
        // pages; the bytes past the section's end read as zero.
        MEMORY_BASIC_INFORMATION info{};
        if (VirtualQuery(base, &info, sizeof info) == 0) {
            const DWORD err = GetLastError();
            UnmapViewOfFile(base);
            CloseHandle(section);
            throw os_error(err, "cannot query " + name_);
        }
        return std::make_unique<SectionView>(section, base, std::min(size, info.RegionSize), name_);
    }

  private:
    std::string name_;
    std::wstring wide_;
};

}  // namespace

std::unique_ptr<SharedMemory> make_shared_memory(const std::string& name) {
    return std::make_unique<NamedSection>(name);
}

}  // namespace vorlo::platform
