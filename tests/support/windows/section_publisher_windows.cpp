/*
 * Backs a section with a named file mapping held in the paging file. create() only checks that the
 * name is free and notes the claim; the first publish() makes the mapping, because its size cannot
 * change later. The view stays mapped for further publishes, and the section lasts until the last
 * handle and view are gone.
 */
#include <windows.h>

#include <cstring>
#include <stdexcept>

#include "tests/support/section_publisher.hpp"

namespace vorlo::testing {

namespace {

// The kernel object's name: the section name without its leading "/", wide.
std::wstring object_name(const std::string& name) {
    const std::string plain = !name.empty() && name.front() == '/' ? name.substr(1) : name;
    return std::wstring(plain.begin(), plain.end());  // test names are ASCII
}

}  // namespace

// `mapping`, `view` and `size` are filled by the first publish(); `claimed` is what create()
// found.
struct SectionPublisher::Handle {
    bool claimed = false;
    HANDLE mapping = nullptr;
    void* view = nullptr;
    std::size_t size = 0;
};

SectionPublisher::SectionPublisher(std::string name)
    : name_(std::move(name)), handle_(std::make_unique<Handle>()) {}

SectionPublisher::~SectionPublisher() {
    if (handle_->view != nullptr) {
        UnmapViewOfFile(handle_->view);
    }
    if (handle_->mapping != nullptr) {
        CloseHandle(handle_->mapping);
    }
}

bool SectionPublisher::create() {
    // A mapping has its size from the start; it is made by the first publish.
    handle_->claimed = !exists(name_);
    return handle_->claimed;
}

void SectionPublisher::publish(const std::vector<std::uint8_t>& bytes) {
    if (!handle_->claimed) {
        throw std::runtime_error("publish before create: " + name_);
    }
    if (handle_->mapping == nullptr) {
        // A mapping without a file cannot have size 0, so an empty first publish makes one byte.
        const unsigned long long size = bytes.empty() ? 1 : bytes.size();
        // The size is passed as two 32-bit halves, high one first.
        handle_->mapping = CreateFileMappingW(
            INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(size >> 32),
            static_cast<DWORD>(size & 0xFFFFFFFFULL), object_name(name_).c_str());
        // For a name that exists, the call returns a handle to that section and reports it only
        // through GetLastError. This catches a name taken after create().
        if (handle_->mapping == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
            throw std::runtime_error("cannot create the section " + name_);
        }
        // The final 0 maps the whole section.
        handle_->view = MapViewOfFile(handle_->mapping, FILE_MAP_WRITE, 0, 0, 0);
        if (handle_->view == nullptr) {
            throw std::runtime_error("cannot map the section " + name_);
        }
        handle_->size = static_cast<std::size_t>(size);
    }
    // A first publish of 8 bytes allows later ones of up to 8. A shorter one overwrites the start
    // and leaves the remaining bytes as they were.
    if (bytes.size() > handle_->size) {
        throw std::runtime_error("the section " + name_ + " cannot grow");
    }
    std::memcpy(handle_->view, bytes.data(), bytes.size());
}

bool SectionPublisher::exists(const std::string& name) {
    HANDLE h = OpenFileMappingW(FILE_MAP_READ, FALSE, object_name(name).c_str());
    if (h == nullptr) {
        return false;
    }
    // An open handle would keep the section alive after its publisher has gone.
    CloseHandle(h);
    return true;
}

}  // namespace vorlo::testing
