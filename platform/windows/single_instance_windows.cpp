// The claim is a named mutex in the session's own namespace ("Local\"), so
// each signed-in user of the machine has their own. It carries the claims'
// own security (named_claim.hpp): an agent started with "Run as
// administrator" and one started normally see each other's claim.
#include <windows.h>

#include <string>

#include "platform/single_instance.hpp"
#include "platform/windows/named_claim.hpp"

namespace vorlo::platform {

namespace {

using windows_os::ClaimOutcome;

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
    windows_os::NamedClaim claim(object);
    switch (claim.outcome()) {
        case ClaimOutcome::mine:
            return std::make_unique<WindowsClaim>(InstanceClaim::State::first, claim.release(),
                                                  std::string());
        case ClaimOutcome::held:
            // Also "access denied": a claim that exists and is not ours to open.
            return std::make_unique<WindowsClaim>(InstanceClaim::State::running_elsewhere, nullptr,
                                                  std::string());
        case ClaimOutcome::failed:
            break;
    }
    // A same-named object of another kind, for example.
    return std::make_unique<WindowsClaim>(
        InstanceClaim::State::unchecked, nullptr,
        "cannot create the mutex (error " + std::to_string(claim.error()) + ")");
}

}  // namespace vorlo::platform
