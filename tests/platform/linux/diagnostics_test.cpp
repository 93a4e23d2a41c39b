// What the report says about the system and about a port that did not open.
#include "platform/diagnostics.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.hpp"

namespace vorlo::platform {
namespace {

// The effective user id is what is compared, so a run through sudo or a setuid program counts as
// elevated.
TEST(Diagnostics, SystemIdentityNamesTheKernelTheMachineAndTheGroups) {
    const SystemIdentity id = system_identity();
    EXPECT_NE(id.system.find("Linux "), std::string::npos) << id.system;
    EXPECT_FALSE(id.architecture.empty());
    EXPECT_EQ(id.elevated, ::geteuid() == 0);
    EXPECT_FALSE(id.groups.empty());
    EXPECT_FALSE(id.host_name.empty());
}

TEST(Diagnostics, DeniedPortNamesTheRuleAndTheOwningGroup) {
    const group* dialout = ::getgrnam("dialout");
    // Root is needed because an ordinary user may give a file only to groups they belong to.
    // Checking for null first also guards the later read of gr_gid.
    if (dialout == nullptr || ::geteuid() != 0) {
        GTEST_SKIP() << "needs the dialout group and root to give a file to it";
    }
    const std::string dir = testing::make_temp_dir();
    const std::string node = dir + "/ttyUSB9";
    // The temporary stream closes at the end of the statement, so an empty file exists before its
    // group is changed. An ordinary file is enough here.
    std::ofstream(node) << "";
    // The owner stays root and only the group becomes dialout, so the advice has to take the group
    // name from the file itself.
    ASSERT_EQ(::chown(node.c_str(), 0, dialout->gr_gid), 0);
    const std::string advice = port_open_advice(
        {node, "Silicon Labs CP210x", "10c4", "ea60", "cp210x"}, SerialError::Kind::Denied);
    EXPECT_NE(advice.find("The group dialout owns the port: add the user to it (sudo usermod -aG "
                          "dialout $USER) and log in again."),
              std::string::npos)
        << advice;
    // The rule may or may not be installed on the test machine, so the expected sentence is chosen
    // at run time. One hit in the three folders is enough.
    bool installed = false;
    for (const char* folder : {"/etc/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d"}) {
        installed =
            installed || std::filesystem::exists(std::string(folder) + "/70-vorlo-display.rules");
    }
    EXPECT_NE(advice.find(installed ? "covers this adapter (10c4:ea60)"
                                    : "The udev rule 70-vorlo-display.rules is not installed"),
              std::string::npos)
        << advice;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vorlo::platform
