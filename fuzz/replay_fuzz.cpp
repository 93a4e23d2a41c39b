// Sensor replay reader: any bytes either parse or fail with a runtime_error;
// a parsed series serves a sensor tree that can be walked and updated, and
// the dump of a parsed tree reads back as the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "agent/measure/replay_tree.hpp"
#include "common/console.hpp"

namespace {

using vorlo::agent::ReplayNode;
using vorlo::agent::ReplayTree;

void walk(vorlo::platform::Hardware& node) {
    try {
        node.Update();
    } catch (const vorlo::platform::SensorError&) {
    }
    (void)node.HardwareType();
    (void)node.Name();
    for (vorlo::platform::Sensor* sensor : node.Sensors()) {
        (void)sensor->SensorType();
        (void)sensor->Name();
        (void)sensor->Value();
    }
    for (vorlo::platform::Hardware* sub : node.SubHardware()) {
        walk(*sub);
    }
}

bool same_value(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || *a == *b || (*a != *a && *b != *b);
}

bool same(const ReplayNode& a, const ReplayNode& b) {
    if (a.type != b.type || a.name != b.name || a.update_fails != b.update_fails ||
        a.sensors.size() != b.sensors.size() || a.sub.size() != b.sub.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.sensors.size(); ++i) {
        const auto& x = a.sensors[i];
        const auto& y = b.sensors[i];
        if (x.type != y.type || x.name != y.name || !same_value(x.value, y.value)) {
            return false;
        }
    }
    for (std::size_t i = 0; i < a.sub.size(); ++i) {
        if (!same(a.sub[i], b.sub[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const vorlo::ConsoleCapture quiet([](std::string_view) {});
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<ReplayTree> series;
    try {
        series = vorlo::agent::parse_replay(text);
    } catch (const std::runtime_error&) {
        return 0;
    }
    if (series.empty()) {
        return 0;
    }
    // The dump of the first tree must read back as that tree.
    const std::string dump = vorlo::agent::replay_text(series.front());
    const std::vector<ReplayTree> again = vorlo::agent::parse_replay(dump);
    if (again.size() != 1 || again.front().size() != series.front().size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < again.front().size(); ++i) {
        if (!same(again.front()[i], series.front()[i])) {
            std::abort();
        }
    }
    // Two sweeps more than the series holds: the last entry serves the rest.
    const std::size_t sweeps = series.size() + 2;
    vorlo::agent::ReplayComputer computer(std::move(series));
    computer.Open();
    for (std::size_t s = 0; s < sweeps; ++s) {
        for (vorlo::platform::Hardware* top : computer.Hardware()) {
            walk(*top);
        }
    }
    return 0;
}
