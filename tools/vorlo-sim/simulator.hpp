#pragma once
// The emulator's event loop: the device ports, standard input commands and signals.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/vorlo-sim/frame_decoder.hpp"
#include "tools/vorlo-sim/pty_device.hpp"
#include "tools/vorlo-sim/sim_options.hpp"
#include "tools/vorlo-sim/status_panel.hpp"

namespace vorlo::sim {

class Simulator {
  public:
    // `out` receives every output block (one or more lines, each ending in "\n").
    Simulator(SimOptions options, std::function<void(std::string_view)> out);
    ~Simulator();

    // Creates the ports, prints their PORT lines and READY, then serves until "quit",
    // SIGINT or SIGTERM. Returns the exit status.
    int run();

  private:
    using TimePoint = std::chrono::steady_clock::time_point;

    struct Port {
        int index = 0;
        std::unique_ptr<PtyDevice> pty;    // empty while unplugged
        std::string link;                  // "" without --link
        std::string input;                 // bytes not yet part of a whole frame
        bool user_present = false;         // a program has the slave open (it wrote to us)
        std::size_t version_requests = 0;  // over the whole run, for the reply scripts
        std::size_t status_frames = 0;
        std::size_t core_frames = 0;
        std::size_t gpu_frames = 0;
        std::size_t frames_since_plug = 0;
        std::optional<TimePoint> hangup_at;
        std::optional<TimePoint> replug_at;
        std::optional<TimePoint> poll_again_at;  // no user: look again later
        std::optional<std::string> chatter;      // line sent again and again until the next frame
        std::optional<TimePoint> chatter_at;
        PanelState panel;
    };

    void plug(Port& port);
    void unplug(Port& port, bool by_script);
    void on_readable(Port& port);
    void on_frame(Port& port, const DecodedFrame& frame);
    // Sends the reply's lines up to a hang-up step; returns the steps actually done.
    Reply send(Port& port, const Reply& reply);
    void send_chatter(Port& port);
    void on_command(std::string_view line);
    void on_signal(int sig);
    void log(const std::string& line);
    void redraw_panel();

    SimOptions options_;
    std::function<void(std::string_view)> out_;
    std::vector<Port> ports_;
    int signal_fd_ = -1;
    bool stdin_open_ = true;
    std::string stdin_buffer_;
    bool quit_ = false;
};

}  // namespace vorlo::sim
