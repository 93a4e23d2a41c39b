/*
 * Turns one cycle's sensor snapshot and system sample into the numbers the frames carry, all held
 * in one CycleValues that the steps change in place. prepare_values resets the CPU type, copies in
 * the sweep and GPU readings, lets the clock unit build the older frame, and only then lets
 * prepare_full_frames adjust the values. That order keeps the adjustments out of the older frame.
 */
#include "agent/link/values.hpp"

#include <exception>
#include <string_view>

#include "agent/link/frames.hpp"
#include "common/console.hpp"
#include "common/text.hpp"

namespace vorlo::agent {

// Without this reset a type 2 from the previous cycle would outlast a failed sweep, because
// take_sweep sets 2 but never sets 1 back.
void begin_cycle_values(CycleValues& v) {
    v.cputype = 1;
}

void take_sweep(CycleValues& v, const SensorSnapshot& snapshot, double sweep_temp) {
    v.cputemp = sweep_temp;
    if (std::string_view(snapshot.cpuname).find("Intel") == std::string_view::npos) {
        v.cputype = 2;
    }
}

void take_gpu_values(CycleValues& v, const SensorSnapshot& snapshot) {
    if (snapshot.cardtype == 1 || snapshot.cardtype == 2) {
        v.gputemp = snapshot.backup_gputemp;
        v.gpuload = static_cast<double>(snapshot.backup_gpuload);
    }
}

void take_clock_and_load(CycleValues& v, const std::tm& today,
                         const std::function<double()>& read_cpu_load,
                         const SensorSnapshot& snapshot, const SystemSample& sample,
                         const DisplayState& display, const AgentConfig& config) {
    v.today = today;
    v.cpucurrentfreq = 0;
    v.cpuload = whole(read_cpu_load());
    v.older_frame = build_older_frame({v, snapshot, sample, display, config});
}

void prepare_full_frames(CycleValues& v, SensorSnapshot& s, double hwver) {
    if (hwver < kFullFramesVersion) {
        return;
    }
    if (s.backup_cpuclock > 0) {
        v.cpucurrentfreq = s.backup_cpuclock;
    }
    if (v.gpuload > 100) {
        v.gpuload = 100;
    }
    // For card types 1 and 2 take_gpu_values has already copied this reading, so a 61.5 stays
    // 61.5. The whole-number value applies when gputemp still holds a lower, older value.
    if (v.gputemp < s.backup_gputemp) {
        v.gputemp = static_cast<double>(whole(s.backup_gputemp));
    }
    if (s.cardtype == 2) {
        s.gpumem_free = s.backup_gpuclock;
    }
    if (s.backup_cputemp > v.cputemp) {
        v.cputemp = s.backup_cputemp;
    }
    // Runs last and replaces the value even when it is lower: with a sweep value of 50, a highest
    // of 70 and a package value of 62, the result is 62.
    if (v.cputype == 2 && s.backup_cputemp_amd > 0) {
        v.cputemp = static_cast<double>(s.backup_cputemp_amd);
    }
}

std::tm frame_calendar(std::time_t now, double hwver) {
    return hwver < kUtcVersion ? platform::local_calendar(now) : platform::utc_calendar(now);
}

void prepare_values(CycleValues& v, SensorSnapshot& snapshot, const SystemSample& sample,
                    const DisplayState& display, const AgentConfig& config,
                    const PrepareInputs& in) {
    begin_cycle_values(v);
    if (in.sweep_temp) {
        take_sweep(v, snapshot, *in.sweep_temp);
    }
    take_gpu_values(v, snapshot);
    // The calendar is also computed inside the try, so if that throws, the previous cycle's date,
    // load and older frame all stay.
    try {
        const auto now = static_cast<std::time_t>(in.clock->wall());
        take_clock_and_load(v, frame_calendar(now, in.hwver), in.read_cpu_load, snapshot, sample,
                            display, config);
    } catch (const std::exception&) {
        console_line("Error");
        console_line("Unexpected error:");
    }
    prepare_full_frames(v, snapshot, in.hwver);
}

// The GPU load is capped here too because prepare_full_frames returns early below firmware 1.2 and
// leaves a load above 100 in place.
void clamp_values(CycleValues& v, SystemSample& sample) {
    if (v.cpuload > 100) {
        v.cpuload = 100;
    }
    if (v.gpuload > 100) {
        v.gpuload = 100;
    }
    if (sample.ramusage > 100) {
        sample.ramusage = 100;
    } else if (sample.ramusage < 0) {
        sample.ramusage = 0;
    }
}

void take_frame_rate(CycleValues& v, double fps) {
    v.showfps = fps < 0 ? 0 : fps;
}

}  // namespace vorlo::agent
