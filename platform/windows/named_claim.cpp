/*
 * Creates a named mutex and turns the returned handle and error code into mine, held or failed.
 * The constructor takes the process user's SID, builds the security descriptor around it, calls
 * CreateMutexW and classifies the result. A handle is kept only for a mutex this call created, and
 * it lives until the destructor or until release() hands it on.
 */
#include "platform/windows/named_claim.hpp"

// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

#include <vector>

namespace vorlo::platform::windows_os {

namespace {

// The security descriptor for CreateMutexW, freed with LocalFree.
class ClaimSecurity {
  public:
    ClaimSecurity() {
        const std::wstring sid = process_user_sid();
        if (sid.empty()) {
            return;  // the system's default security
        }
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (ConvertStringSecurityDescriptorToSecurityDescriptorW(
                claim_security_text(sid).c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
            descriptor_ = descriptor;
            attributes_.nLength = sizeof attributes_;
            attributes_.lpSecurityDescriptor = descriptor_;
            attributes_.bInheritHandle = FALSE;
        }
    }
    ~ClaimSecurity() {
        if (descriptor_ != nullptr) {
            LocalFree(descriptor_);
        }
    }
    ClaimSecurity(const ClaimSecurity&) = delete;
    ClaimSecurity& operator=(const ClaimSecurity&) = delete;

    SECURITY_ATTRIBUTES* attributes() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

  private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace

ClaimOutcome claim_outcome(bool created, unsigned long error) {
    if (created) {
        // CreateMutexW also succeeds on an existing mutex: it returns a valid handle and only the
        // error code ERROR_ALREADY_EXISTS tells the two cases apart.
        return error == ERROR_ALREADY_EXISTS ? ClaimOutcome::held : ClaimOutcome::mine;
    }
    return error == ERROR_ACCESS_DENIED ? ClaimOutcome::held : ClaimOutcome::failed;
}

std::wstring claim_security_text(const std::wstring& user_sid) {
    return L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;" + user_sid + L")S:(ML;;NW;;;ME)";
}

std::wstring process_user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    DWORD size = 0;
    // With no buffer this call fails on purpose and only stores the needed byte count in size.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::wstring text;
    if (size > 0 && size <= 4096) {
        std::vector<unsigned char> buffer(size);
        wchar_t* sid_text = nullptr;
        if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
            ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid,
                                   &sid_text)) {
            text = sid_text;
            LocalFree(sid_text);
        }
    }
    CloseHandle(token);
    return text;
}

NamedClaim::NamedClaim(const std::wstring& name) {
    ClaimSecurity security;
    // FALSE leaves the mutex unowned: the claim rests on the name existing, not on a thread
    // holding the lock.
    HANDLE handle = CreateMutexW(security.attributes(), FALSE, name.c_str());
    // Read before any other call, since CloseHandle or LocalFree could replace the thread's last
    // error.
    error_ = GetLastError();
    outcome_ = claim_outcome(handle != nullptr, error_);
    if (outcome_ == ClaimOutcome::mine) {
        handle_ = handle;
    } else if (handle != nullptr) {
        // A named mutex lives while any handle to it is open, so keeping this one would prolong
        // another holder's claim.
        CloseHandle(handle);
    }
}

NamedClaim::~NamedClaim() {
    if (handle_ != nullptr) {
        CloseHandle(handle_);
    }
}

HANDLE NamedClaim::release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
}

}  // namespace vorlo::platform::windows_os
