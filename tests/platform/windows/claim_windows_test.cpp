// Claims between elevated and normal processes: what each answer of
// CreateMutexW and CreateFileW means, the claims' security, and what makes a
// handle a serial port. Wine runs every process at one integrity level and
// with one user, so the mixed cases are played with a mutex that nobody may
// open: the case that an elevated holder's default security makes.
#include <windows.h>

#include <sddl.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/single_instance.hpp"
#include "platform/windows/named_claim.hpp"
#include "platform/windows/serial_windows.hpp"

namespace vorlo::platform::windows_os {
namespace {

using Kind = SerialError::Kind;

std::wstring unique_object_name(const wchar_t* prefix) {
    return prefix + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount64());
}

// A mutex that no process may open: an empty, protected DACL.
class LockedMutex {
  public:
    explicit LockedMutex(const std::wstring& name) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P", SDDL_REVISION_1,
                                                                  &descriptor, nullptr)) {
            return;
        }
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        handle_ = CreateMutexW(&attributes, FALSE, name.c_str());
        LocalFree(descriptor);
    }
    ~LockedMutex() {
        if (handle_ != nullptr) {
            CloseHandle(handle_);
        }
    }
    LockedMutex(const LockedMutex&) = delete;
    LockedMutex& operator=(const LockedMutex&) = delete;
    bool made() const { return handle_ != nullptr; }
    // Whether the system refuses a second open of it (wine may not check).
    bool refused(const std::wstring& name) const {
        HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
        if (h == nullptr) {
            return GetLastError() == ERROR_ACCESS_DENIED;
        }
        CloseHandle(h);
        return false;
    }

  private:
    HANDLE handle_ = nullptr;
};

TEST(Claims, WhatCreateMutexToldAsTheClaimsOutcome) {
    struct Case {
        bool created;
        unsigned long error;
        ClaimOutcome outcome;
    };
    const Case cases[] = {
        {true, ERROR_SUCCESS, ClaimOutcome::mine},
        {true, ERROR_ALREADY_EXISTS, ClaimOutcome::held},
        // Made by an elevated process (or another user): held, not unchecked.
        {false, ERROR_ACCESS_DENIED, ClaimOutcome::held},
        {false, ERROR_INVALID_HANDLE, ClaimOutcome::failed},  // an object of another kind
        {false, ERROR_PATH_NOT_FOUND, ClaimOutcome::failed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(claim_outcome(c.created, c.error), c.outcome) << c.created << " " << c.error;
    }
}

TEST(Claims, APortClaimHeldOrDeniedIsABusyPort) {
    EXPECT_EQ(port_claim_failure(ClaimOutcome::held), Kind::Busy);
    EXPECT_EQ(port_claim_failure(ClaimOutcome::failed), Kind::Open);
    struct Case {
        unsigned long error;
        Kind kind;
    };
    const Case cases[] = {
        {ERROR_ACCESS_DENIED, Kind::Busy},      {ERROR_SHARING_VIOLATION, Kind::Busy},
        {ERROR_FILE_NOT_FOUND, Kind::NotFound}, {ERROR_PATH_NOT_FOUND, Kind::NotFound},
        {ERROR_INVALID_NAME, Kind::NotFound},   {ERROR_GEN_FAILURE, Kind::Open},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(port_open_failure(c.error), c.kind) << c.error;
    }
}

TEST(Claims, TheSecurityGrantsTheUserAndLabelsMediumIntegrity) {
    const std::wstring sid = process_user_sid();
    ASSERT_EQ(sid.rfind(L"S-1-", 0), 0u);
    const std::wstring text = claim_security_text(sid);
    EXPECT_EQ(text, L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;" + sid + L")S:(ML;;NW;;;ME)");
    // The system reads it back with its label.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL sacl = nullptr;
    EXPECT_TRUE(GetSecurityDescriptorSacl(descriptor, &present, &sacl, &defaulted));
    EXPECT_TRUE(present);
    ASSERT_NE(sacl, nullptr);
    ACE_HEADER* ace = nullptr;
    ASSERT_TRUE(GetAce(sacl, 0, reinterpret_cast<void**>(&ace)));
    EXPECT_EQ(ace->AceType, SYSTEM_MANDATORY_LABEL_ACE_TYPE);
    LocalFree(descriptor);
}

TEST(Claims, TheSessionClaimIsMadeOnceAndSeenByTheNextClaimant) {
    const std::wstring object = unique_object_name(L"vorlo-test-claim-");
    const std::string name(object.begin(), object.end());
    auto first = claim_instance(name);
    EXPECT_EQ(first->state(), InstanceClaim::State::first) << first->detail();
    EXPECT_EQ(claim_instance(name)->state(), InstanceClaim::State::running_elsewhere);
    first.reset();
    EXPECT_EQ(claim_instance(name)->state(), InstanceClaim::State::first);
}

TEST(Claims, ASessionClaimThatMayNotBeOpenedIsHeld) {
    const std::wstring object = unique_object_name(L"vorlo-test-denied-");
    LockedMutex locked(L"Local\\" + object);
    ASSERT_TRUE(locked.made());
    if (!locked.refused(L"Local\\" + object)) {
        GTEST_SKIP() << "this system does not check access to mutexes";
    }
    const auto claim = claim_instance(std::string(object.begin(), object.end()));
    EXPECT_EQ(claim->state(), InstanceClaim::State::running_elsewhere) << claim->detail();
}

TEST(Claims, APortWhoseClaimMayNotBeOpenedIsBusy) {
    // COM port names that no test uses; the claim alone decides.
    const std::string port = "COM" + std::to_string(3000 + GetCurrentProcessId() % 1000);
    const std::wstring mutex = L"Global\\vorlo-serial-" + std::wstring(port.begin(), port.end());
    LockedMutex locked(mutex);
    ASSERT_TRUE(locked.made());
    if (!locked.refused(mutex)) {
        GTEST_SKIP() << "this system does not check access to mutexes";
    }
    try {
        open_serial_port(port, 1.0);
        ADD_FAILURE() << "opened";
    } catch (const SerialError& e) {
        EXPECT_EQ(e.kind(), Kind::Busy) << e.what();
    }
}

TEST(SerialAcceptance, GetCommStateDecidesWhateverTheFileType) {
    struct Case {
        unsigned long file_type;
        bool comm_state_read;
        bool serial;
    };
    const Case cases[] = {
        {FILE_TYPE_CHAR, true, true},
        {FILE_TYPE_UNKNOWN, true, true},  // a vendor or framework-based serial driver
        {FILE_TYPE_CHAR, false, false},   // NUL, a console
        {FILE_TYPE_DISK, false, false},
        {FILE_TYPE_PIPE, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(accepted_as_serial(c.file_type, c.comm_state_read), c.serial)
            << c.file_type << " " << c.comm_state_read;
    }
}

TEST(SerialAcceptance, ACharacterDeviceThatIsNoSerialPortIsRefused) {
    try {
        open_serial_port("NUL", 1.0);
        ADD_FAILURE() << "NUL opened as a serial port";
    } catch (const SerialError& e) {
        EXPECT_EQ(e.kind(), Kind::NotSerial) << e.what();
    }
}

}  // namespace
}  // namespace vorlo::platform::windows_os
