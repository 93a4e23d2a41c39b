#pragma once
// Claims made with named mutexes: one agent per session, one holder per
// serial port. A claim made by an elevated process ("Run as administrator")
// must be seen by a normal process of the same user and the other way round:
// with the default security an elevated process's mutex carries the high
// integrity label and a DACL for the administrators only, so a normal
// process's open fails with "access denied". The claims therefore carry a
// security descriptor of their own (see claim_security_text).
//
// Whatever the security, "access denied" on a claim means that a mutex of
// that name exists and another holder has it: another user's process, or a
// process that made it before this rule existed.
#include <windows.h>

#include <string>

namespace vorlo::platform::windows_os {

enum class ClaimOutcome {
    mine,    // this call created the mutex: the claim is ours
    held,    // it already exists, or exists and may not be opened
    failed,  // neither: the claim could not be checked
};

// What CreateMutexW told: `created` is whether it returned a handle, `error`
// the GetLastError() right after it.
ClaimOutcome claim_outcome(bool created, unsigned long error);

// The claims' security descriptor in the system's text form (SDDL): full
// access for the system, the administrators and the user `user_sid` ("S-1-5-
// 21-..."), a protected DACL, and the medium integrity label with no write up,
// so that the user's elevated and normal processes reach it alike and a
// low-integrity process does not.
std::wstring claim_security_text(const std::wstring& user_sid);

// The SID of the user this process runs as, in text form; empty when the
// token cannot be read.
std::wstring process_user_sid();

// A named mutex made with the claims' security (the system's default when
// that cannot be built). Owns its handle.
class NamedClaim {
  public:
    explicit NamedClaim(const std::wstring& name);
    ~NamedClaim();
    NamedClaim(const NamedClaim&) = delete;
    NamedClaim& operator=(const NamedClaim&) = delete;

    ClaimOutcome outcome() const { return outcome_; }
    unsigned long error() const { return error_; }
    // Gives up the handle (null unless the claim is ours) to the caller.
    HANDLE release();

  private:
    HANDLE handle_ = nullptr;
    ClaimOutcome outcome_ = ClaimOutcome::failed;
    unsigned long error_ = 0;
};

}  // namespace vorlo::platform::windows_os
