// The probe through the real shared-memory reader: a test publishes a section
// as another program would and the value reaches the probe.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "agent/measure/frame_rate.hpp"
#include "tests/agent/measure/frame_rate_section.hpp"
#include "tests/support/section_publisher.hpp"

namespace vorlo::agent {
namespace {

using testing::FpsSection;

using testing::SectionPublisher;
using Publisher = SectionPublisher;

std::string unique_name() {
    static std::atomic<int> n{0};
    static const unsigned run = std::random_device{}();  // test processes may run at once
    return "/vorlo-fps-test-" + std::to_string(run) + "-" + std::to_string(n++);
}

TEST(FpsSharedMemory, ValuesReachTheProbe) {
    const std::string name = unique_name();
    auto section = platform::make_shared_memory(name);
    FrameRateState state;

    update_fps(state, *section);  // nothing published yet
    EXPECT_EQ(state.fps.load(), -1);
    EXPECT_FALSE(SectionPublisher::exists(name));  // the probe created nothing

    Publisher publisher(name);
    ASSERT_TRUE(publisher.create());
    FpsSection s;  // far smaller than the usual view
    s.entries = {{4242, 10'000, 11'000, 144}};
    publisher.publish(s.bytes());
    update_fps(state, *section);
    EXPECT_EQ(state.fps.load(), 144);

    s.entries = {{4242, 11'000, 12'000, 120}};
    publisher.publish(s.bytes());
    update_fps(state, *section);
    EXPECT_EQ(state.fps.load(), 120);

    update_fps(state, *section);  // same period: held once
    update_fps(state, *section);
    EXPECT_EQ(state.fps.load(), 0);
}

TEST(FpsSharedMemory, SectionLargerThanTheFirstView) {
    const std::string name = unique_name();
    Publisher publisher(name);
    ASSERT_TRUE(publisher.create());
    FpsSection s;
    s.entry_size = 6000;
    s.entries.resize(800);  // 4,800,064 bytes
    s.entries.back() = {77, 1000, 2000, 90};
    publisher.publish(s.bytes());
    auto section = platform::make_shared_memory(name);
    FrameRateState state;
    EXPECT_EQ(get_fps(state, *section), 90);
}

TEST(FpsSharedMemory, DefaultSectionName) {
    Publisher publisher("/RTSSSharedMemoryV2");
    if (!publisher.create()) {
        GTEST_SKIP() << "a section is already published on this machine";
    }
    FpsSection s;
    s.entries = {{1, 5000, 6000, 60}};
    publisher.publish(s.bytes());
    ASSERT_TRUE(SectionPublisher::exists("/RTSSSharedMemoryV2"));
    auto section = platform::make_shared_memory();
    FrameRateState state;
    update_fps(state, *section);
    EXPECT_EQ(state.fps.load(), 60);
}

}  // namespace
}  // namespace vorlo::agent
