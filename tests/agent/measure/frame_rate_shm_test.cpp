// The probe through the real shared-memory reader: a test publishes a section
// as a POSIX shared-memory object and the value reaches the probe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "agent/measure/frame_rate.hpp"
#include "tests/agent/measure/frame_rate_section.hpp"

namespace vorlo::agent {
namespace {

using testing::FpsSection;

// Publishes bytes under `name`: creates the object (never takes over one that
// exists) and removes it when the publisher goes.
class Publisher {
  public:
    explicit Publisher(std::string name) : name_(std::move(name)) {}
    ~Publisher() {
        if (fd_ >= 0) {
            ::close(fd_);
            ::shm_unlink(name_.c_str());
        }
    }

    bool create() {
        fd_ = ::shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        return fd_ >= 0;
    }

    void publish(const std::vector<std::uint8_t>& bytes) {
        ASSERT_GE(fd_, 0);
        ASSERT_EQ(::ftruncate(fd_, static_cast<off_t>(bytes.size())), 0);
        ASSERT_EQ(::pwrite(fd_, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }

  private:
    std::string name_;
    int fd_ = -1;
};

std::string unique_name() {
    static std::atomic<int> n{0};
    return "/vorlo-fps-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
}

TEST(FpsSharedMemory, ValuesReachTheProbe) {
    const std::string name = unique_name();
    auto section = platform::make_shared_memory(name);
    FrameRateState state;

    update_fps(state, *section);  // nothing published yet
    EXPECT_EQ(state.fps.load(), -1);
    EXPECT_EQ(::shm_open(name.c_str(), O_RDONLY, 0), -1);  // the probe created nothing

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
    ASSERT_EQ(::access("/dev/shm/RTSSSharedMemoryV2", R_OK), 0);
    auto section = platform::make_shared_memory();
    FrameRateState state;
    update_fps(state, *section);
    EXPECT_EQ(state.fps.load(), 60);
}

}  // namespace
}  // namespace vorlo::agent
