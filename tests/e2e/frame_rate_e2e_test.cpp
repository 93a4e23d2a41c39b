// traylink reading a game's frame rate from the published shared-memory
// section and sending it to the device, next to the live system counters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.hpp"

namespace vorlo::testing {
namespace {

using nlohmann::json;

constexpr const char* kSection = "/RTSSSharedMemoryV2";

// Publishes the section with one game entry; every publish() starts a new
// measured period of 599 frames over 10 s (59.9 frames per second).
class Publisher {
  public:
    // Creates the section; never takes over one that exists. A unit test may
    // hold it for a moment, so a few tries are made.
    bool open() {
        for (int i = 0; i < 20 && fd_ < 0; ++i) {
            fd_ = ::shm_open(kSection, O_RDWR | O_CREAT | O_EXCL, 0644);
            if (fd_ < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        return fd_ >= 0;
    }
    ~Publisher() {
        if (fd_ >= 0) {
            ::close(fd_);
            ::shm_unlink(kSection);
        }
    }
    void publish() {
        std::vector<std::uint8_t> b(64 + 300, 0);
        auto put = [&](std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); };
        std::memcpy(b.data(), "SSTR", 4);
        put(4, 0x20000);
        put(8, 300);
        put(12, 64);
        put(16, 1);
        time0_ += 10'000;
        put(64, 4242);
        put(64 + 268, time0_);
        put(64 + 272, time0_ + 10'000);
        put(64 + 276, 599);
        ASSERT_EQ(::pwrite(fd_, b.data(), b.size(), 0), static_cast<ssize_t>(b.size()));
    }
    void remove() {
        ::close(fd_);
        fd_ = -1;
        ::shm_unlink(kSection);
    }

  private:
    int fd_ = -1;
    std::uint32_t time0_ = 1000;
};

class FrameRateE2E : public ::testing::Test {
  protected:
    void TearDown() override {
        agent_.reset();
        sim_.reset();
        std::filesystem::remove_all(dir_);
    }

    void start() {
        const std::string link = dir_ + "/vorlo0";
        sim_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{bin_path("vorlo-sim"), "--json", "--quiet", "--link", link},
            std::vector<std::string>{}, "", true);
        ASSERT_GE(sim_->wait_for_line("READY", 5), 0) << sim_->output();
        std::ofstream(dir_ + "/sensors.json") << R"({"hardware": []})";
        agent_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{bin_path("traylink")},
            std::vector<std::string>{
                "QT_QPA_PLATFORM=offscreen",
                "VORLO_SERIAL_PORTS=" + link + "|Silicon Labs CP210x USB to UART Bridge",
                "TRAYLINK_SENSOR_REPLAY=" + dir_ + "/sensors.json",
                "TRAYLINK_RELEASE_HOST=127.0.0.1:1",
                // one agent per session: each test is a session of its own
                "XDG_RUNTIME_DIR=" + dir_},
            dir_);
    }

    // Status frames' fields seen so far.
    std::vector<json> status_frames() {
        std::vector<json> out;
        for (const auto& l : sim_->lines()) {
            if (l.empty() || l[0] != '{') {
                continue;
            }
            const json j = json::parse(l, nullptr, false);
            if (!j.is_discarded() && j.value("kind", "") == "status") {
                out.push_back(j["fields"]);
            }
        }
        return out;
    }

    // Waits for a status frame after the first `from` whose showfps is `fps`,
    // calling `each` between looks; returns its fields or null.
    json wait_fps(int fps, std::size_t from, double timeout_s, const std::function<void()>& each) {
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(static_cast<int>(timeout_s * 1000));
        while (std::chrono::steady_clock::now() < until) {
            const auto frames = status_frames();
            for (std::size_t i = from; i < frames.size(); ++i) {
                if (frames[i].value("showfps", -99) == fps) {
                    last_index_ = i;
                    return frames[i];
                }
            }
            each();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return nullptr;
    }

    std::string dir_ = make_temp_dir();
    std::unique_ptr<ChildProcess> sim_;
    std::unique_ptr<ChildProcess> agent_;
    std::size_t last_index_ = 0;
};

TEST_F(FrameRateE2E, GameFrameRateReachesTheDevice) {
    Publisher rtss;
    if (!rtss.open()) {
        GTEST_SKIP() << "a frame-rate section is already published on this machine";
    }
    rtss.remove();  // not running at first
    start();

    const json before = wait_fps(0, 0, 10, [] {});
    ASSERT_FALSE(before.is_null()) << sim_->output() << agent_->output();
    // Live counters of this machine in the same frame.
    EXPECT_GE(before.value("cpucore", 0), 1);
    EXPECT_GE(before.value("cputhread", 0), before.value("cpucore", 0));
    EXPECT_GT(before.value("ramusage", 0), 0);
    EXPECT_LE(before.value("ramusage", 0), 1000);
    EXPECT_NE(before.value("myip", std::string()), "255.255.255.255");

    ASSERT_TRUE(rtss.open());
    const json game = wait_fps(59, last_index_ + 1, 10, [&] { rtss.publish(); });
    EXPECT_FALSE(game.is_null()) << sim_->output();

    rtss.remove();  // the game and the overlay end: back to 0 after one held value
    const json after = wait_fps(0, last_index_ + 1, 10, [] {});
    EXPECT_FALSE(after.is_null()) << sim_->output();
}

}  // namespace
}  // namespace vorlo::testing
