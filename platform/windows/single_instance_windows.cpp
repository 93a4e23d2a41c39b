// The claim is a named mutex in the session's own namespace ("Local\"), so
// each signed-in user of the machine has their own.
#include <windows.h>

#include <string>

#include "platform/single_instance.hpp"

namespace vorlo::platform {

namespace {

class WindowsClaim : public InstanceClaim {
  public:
    WindowsClaim(State state, HANDLE mutex, std::string detail)
        : state_(state), mutex_(mutex), detail_(std::move(detail)) {}
    ~WindowsClaim() override {
        if (mutex_ != nullptr) {
            CloseHandle(mutex_);
        }
    }
    WindowsClaim(const WindowsClaim&) = delete;
    WindowsClaim& operator=(const WindowsClaim&) = delete;

    State state() const override { return state_; }
    std::string detail() const override { return detail_; }

  private:
    State state_;
    HANDLE mutex_;
    std::string detail_;
};

}  // namespace

std::unique_ptr<InstanceClaim> claim_instance(std::string_view name) {
    std::wstring object = L"Local\\";
    for (char c : name) {
        object += static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, object.c_str());
    const DWORD error = GetLastError();
    if (mutex == nullptr) {
        // A same-named object of another kind, or no rights on it.
        return std::make_unique<WindowsClaim>(
            InstanceClaim::State::unchecked, nullptr,
            "cannot create the mutex (error " + std::to_string(error) + ")");
    }
    if (error == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return std::make_unique<WindowsClaim>(InstanceClaim::State::running_elsewhere, nullptr,
                                              std::string());
    }
    return std::make_unique<WindowsClaim>(InstanceClaim::State::first, mutex, std::string());
}

}  // namespace vorlo::platform
