// Frame-rate section: any bytes in the shared-memory section give -1, 0 or a
// finite positive rate, over several probes that share the per-process state.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "agent/measure/frame_rate.hpp"
#include "platform/shared_memory.hpp"

namespace {

// A section holding the input; a view is never longer than the section.
class InputSection final : public vorlo::platform::SharedMemory {
  public:
    explicit InputSection(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::unique_ptr<vorlo::platform::SharedView> map(std::size_t size) override {
        return std::make_unique<vorlo::platform::BytesView>(
            bytes_.first(std::min(size, bytes_.size())));
    }

  private:
    std::span<const std::uint8_t> bytes_;
};

void check(double fps) {
    if (!(fps == -1 || fps == 0 || (fps > 0 && std::isfinite(fps)))) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    InputSection section(bytes);
    vorlo::agent::FrameRateState state;
    // Three cycles over the same section: the second and third see the
    // periods already counted by the first.
    for (int cycle = 0; cycle < 3; ++cycle) {
        vorlo::agent::update_fps(state, section);
        check(state.fps.load());
        (void)vorlo::agent::fps_status_text(state.fps.load());
    }
    std::unordered_map<std::uint32_t, std::uint32_t> seen;
    check(vorlo::agent::read_fps_section(bytes, seen));
    check(vorlo::agent::read_fps_section(bytes, seen));
    return 0;
}
