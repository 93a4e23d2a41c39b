#pragma once
// One running copy of a program per user session. The claim is held while the
// returned object lives (the programs keep it until they end); the system
// drops it when the process ends in any way, so a crash never leaves a stale
// claim behind.
#include <memory>
#include <string>
#include <string_view>

namespace vorlo::platform {

class InstanceClaim {
  public:
    enum class State {
        first,              // this process holds the claim
        running_elsewhere,  // another live process of the session holds it
        unchecked,          // the claim could not be made; detail() says why
    };
    virtual ~InstanceClaim() = default;
    virtual State state() const = 0;
    virtual std::string detail() const = 0;
};

// Claims `name` (letters, digits, '-' and '.') for this user session.
std::unique_ptr<InstanceClaim> claim_instance(std::string_view name);

}  // namespace vorlo::platform
