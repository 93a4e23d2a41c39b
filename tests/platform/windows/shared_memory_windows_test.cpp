// The frame-rate section reader against a section that another program (the
// test peer) publishes, as the overlay does.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/shared_memory.hpp"
#include "tests/platform/windows/child_process.hpp"

namespace vorlo::platform {
namespace {

std::string unique_name(const char* what) {
    return std::string("VorloTest") + what + std::to_string(GetCurrentProcessId());
}

bool section_exists(const std::string& name) {
    HANDLE h = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
    if (h != nullptr) {
        CloseHandle(h);
        return true;
    }
    return false;
}

TEST(NamedSection, ReadsWhatAnotherProgramPublishes) {
    const std::string name = unique_name("Section");
    const std::size_t size = 10000;  // not a whole number of pages
    testing::ChildProcess peer(testing::test_peer_command(
        L"section " + std::wstring(name.begin(), name.end()) + L" " + std::to_wstring(size)));
    ASSERT_EQ(peer.read_line(20), "READY");

    // The portable name has a leading "/"; both forms reach the section.
    for (const std::string& given : {"/" + name, name}) {
        auto section = make_shared_memory(given);
        auto small = section->map(300);
        ASSERT_NE(small, nullptr) << given;
        EXPECT_EQ(small->size(), 300u);
        std::vector<std::uint8_t> out(4);
        small->read(249, out);  // byte i holds i % 251
        EXPECT_EQ(out, (std::vector<std::uint8_t>{249, 250, 0, 1}));
        EXPECT_THROW(small->read(298, out), std::out_of_range);

        // Asked for more than there is: the view ends with the section's pages.
        auto whole = section->map(1 << 24);
        ASSERT_NE(whole, nullptr);
        EXPECT_GE(whole->size(), size);
        EXPECT_LT(whole->size(), size + 4096);
        whole->read(size - 1, std::span<std::uint8_t>(out).first(1));
        EXPECT_EQ(out[0], (size - 1) % 251);
    }

    // A view keeps the section readable after its publisher has ended.
    auto held = make_shared_memory(name)->map(64);
    ASSERT_NE(held, nullptr);
    peer.close_input();
    ASSERT_TRUE(peer.wait(10));
    std::vector<std::uint8_t> out(2);
    held->read(10, out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{10, 11}));
    held.reset();
    EXPECT_EQ(make_shared_memory(name)->map(64), nullptr);
}

TEST(NamedSection, AMissingSectionIsNeverCreated) {
    const std::string name = unique_name("Missing");
    EXPECT_EQ(make_shared_memory("/" + name)->map(4096), nullptr);
    EXPECT_FALSE(section_exists(name));
}

}  // namespace
}  // namespace vorlo::platform
