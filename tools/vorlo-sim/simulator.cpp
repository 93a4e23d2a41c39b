/*
 * Serves all emulated ports from one thread around a single poll loop. Each pass of run() first
 * acts on the deadlines that are due, then waits for signals, commands on standard input and port
 * data. Port data goes through on_readable and scan_frame to on_frame, which picks the scripted
 * answer, sends it and may unplug the port. A null `pty` means unplugged; as handling one event
 * can unplug a port, code that goes on afterwards has to test `pty` again. Deadlines are optional
 * time points, and an unset one does not wake the loop.
 */
#include "tools/vorlo-sim/simulator.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "common/text.hpp"
#include "common/version.hpp"
#include "tools/vorlo-sim/frame_json.hpp"

namespace vorlo::sim {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// How long a port without a user is left out of the poll (a pty master reports a
// hang-up without end while nobody holds the slave).
constexpr auto kIdleRecheck = 20ms;
// --hangup-after: the grace after the last answer before the port goes away, so that
// the program can read that answer first.
constexpr auto kHangupGrace = 100ms;
// How long a reply waits for room when the program does not read its port.
constexpr int kWriteRoomMs = 1000;
// Time between two lines of a `chatter:` reply.
constexpr auto kChatterInterval = 20ms;
// Bytes without a complete frame after which the input is dropped as noise.
constexpr std::size_t kMaxPending = 64 * 1024;

// Keeps a log entry on one line whatever the bytes are: "ACK" followed by byte 0xC3 becomes the
// text ACK\xC3. The loop variable is unsigned so that bytes from 0x80 do not compare as negative.
std::string printable(std::string_view text) {
    std::string out;
    for (unsigned char ch : text) {
        if (ch >= 0x20 && ch < 0x7F) {
            out += static_cast<char>(ch);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", ch);
            out += buf;
        }
    }
    return out;
}

}  // namespace

Simulator::Simulator(SimOptions options, std::function<void(std::string_view)> out)
    : options_(std::move(options)), out_(std::move(out)) {}

// Matters when run() ends by an exception: the links of ports still plugged in are removed here.
// After a normal return each `pty` is already null and the loop does nothing.
Simulator::~Simulator() {
    for (auto& p : ports_) {
        if (!p.link.empty() && p.pty) {
            remove_link(p.link, p.pty->slave_path());
        }
    }
    if (signal_fd_ >= 0) {
        ::close(signal_fd_);
    }
}

// Carries the RECV, REPLY and DROPPED lines only. PORT, UNPLUG and READY go straight to `out_`, so
// they appear with --quiet and --json too.
void Simulator::log(const std::string& line) {
    if (!options_.quiet && !options_.json) {
        out_(line + "\n");
    }
}

// Each call makes a new pseudo-terminal, whose path may differ from the last one, so the link is
// pointed anew. The per-kind frame counters are left alone: a reply script goes on where it was
// after a replug, while the --hangup-after count starts again.
void Simulator::plug(Port& port) {
    port.pty = std::make_unique<PtyDevice>();
    port.input.clear();
    port.user_present = false;
    port.frames_since_plug = 0;
    port.hangup_at.reset();
    port.replug_at.reset();
    port.poll_again_at.reset();
    if (!port.link.empty()) {
        point_link(port.link, port.pty->slave_path());
    }
    out_("PORT " + std::to_string(port.index) + " " + port.pty->slave_path() + "\n");
}

// `by_script` is true for a hang-up step and for --hangup-after; only those write the JSON event
// and start the --replug-after timer. A port unplugged by command or signal stays away until a
// replug command or SIGUSR2. Does nothing when the port is already unplugged.
void Simulator::unplug(Port& port, bool by_script) {
    if (!port.pty) {
        return;
    }
    if (!port.link.empty()) {
        // Has to come before the reset below, which destroys the path that the link is compared
        // with.
        remove_link(port.link, port.pty->slave_path());
    }
    port.pty.reset();
    port.input.clear();
    port.user_present = false;
    port.hangup_at.reset();
    port.poll_again_at.reset();
    port.chatter.reset();
    port.chatter_at.reset();
    if (by_script && options_.json) {
        out_(hangup_json(port.index) + "\n");
    }
    out_("UNPLUG " + std::to_string(port.index) + "\n");
    if (by_script && options_.replug_after) {
        port.replug_at =
            SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                     std::chrono::duration<double>(*options_.replug_after));
    }
}

// Joins the lines into one buffer and writes it at the end. A hang-up or chatter step ends the
// reply, so steps behind it have no effect. The hang-up itself is left to the caller, who finds it
// as the last step of the result; a chatter step is not part of the result.
Reply Simulator::send(Port& port, const Reply& reply) {
    Reply done;
    std::string bytes;
    bool hangup = false;
    for (const auto& step : reply) {
        if (step.type == ReplyStep::Type::Hangup) {
            hangup = true;
            break;
        }
        if (step.type == ReplyStep::Type::Chatter) {
            port.chatter = step.text;
            // Due at once, so run() sends the first chatter line on its next pass, after the lines
            // collected here.
            port.chatter_at = SteadyClock::now();
            break;
        }
        bytes += step.text;
        bytes += "\r\n";
        done.push_back(step);
    }
    std::size_t sent = 0;
    while (sent < bytes.size() && port.pty) {
        // The master is non-blocking and may take only part of the buffer; the loop then goes on
        // from `sent`.
        ssize_t n = ::write(port.pty->master(), bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            pollfd p{port.pty->master(), POLLOUT, 0};
            // The wait holds up the whole loop, other ports included, which is why it has a limit.
            if (::poll(&p, 1, kWriteRoomMs) > 0 && (p.revents & POLLOUT)) {
                continue;
            }
        }
        log("DROPPED " + std::to_string(port.index) + " " + std::to_string(bytes.size() - sent) +
            " reply bytes: the port's user does not read");
        break;
    }
    if (hangup) {
        done.push_back({ReplyStep::Type::Hangup, ""});
    }
    return done;
}

// One line of a `chatter:` reply; dropped when the program does not read (a device
// that keeps talking does not wait for room either).
void Simulator::send_chatter(Port& port) {
    // The caller must have checked that both `chatter` and `pty` are set.
    const std::string bytes = *port.chatter + "\r\n";
    if (::write(port.pty->master(), bytes.data(), bytes.size()) < 0 && errno != EAGAIN) {
        // run() sees the empty `chatter` right after this call and drops the deadline with it.
        port.chatter.reset();
    }
}

void Simulator::on_frame(Port& port, const DecodedFrame& frame) {
    // A new frame ends the chatter that answered the previous one.
    port.chatter.reset();
    port.chatter_at.reset();
    if (options_.json) {
        out_(frame_json(port.index, frame) + "\n");
    } else {
        log("RECV " + std::to_string(port.index) + " " + std::string(kind_name(frame.kind)) +
            (frame.variant.empty() ? "" : " " + frame.variant) + " " +
            std::to_string(frame.length) + (frame.error.empty() ? "" : " ERROR " + frame.error) +
            (frame.kind == FrameKind::Unknown ? " " + printable(frame.raw) : ""));
    }
    Reply reply;
    switch (frame.kind) {
        case FrameKind::Version:
            if (options_.version_replies) {
                // Each kind has its own counter, so status frames do not move the core or GPU
                // script on. The increment comes after the lookup: the first request gets item 0.
                reply = options_.version_replies->reply_for(port.version_requests++);
            } else {
                reply.push_back({ReplyStep::Type::Line, options_.version_line});
            }
            break;
        case FrameKind::Status:
            reply = options_.status_replies.reply_for(port.status_frames++);
            break;
        case FrameKind::Core:
            reply = options_.core_replies.reply_for(port.core_frames++);
            break;
        case FrameKind::Gpu:
            reply = options_.gpu_replies.reply_for(port.gpu_frames++);
            break;
        case FrameKind::Settings:
            reply = options_.config_reply;
            break;
        case FrameKind::Older:  // firmware below 1.2 does not answer
        case FrameKind::Unknown:
            break;
    }
    // Older frames share the status slot of the panel, so the newer of the two kinds is shown.
    if (frame.kind == FrameKind::Status || frame.kind == FrameKind::Older) {
        port.panel.status = frame;
        ++port.panel.status_frames;
    } else if (frame.kind == FrameKind::Core) {
        port.panel.core = frame;
    } else if (frame.kind == FrameKind::Gpu) {
        port.panel.gpu = frame;
    } else if (frame.kind == FrameKind::Settings) {
        port.panel.settings = frame;
    }
    if (frame.kind != FrameKind::Unknown && frame.kind != FrameKind::Older) {
        Reply done = send(port, reply);
        if (options_.json) {
            out_(reply_json(port.index, kind_name(frame.kind), done) + "\n");
        } else {
            for (const auto& step : done) {
                if (step.type == ReplyStep::Type::Line) {
                    log("REPLY " + std::to_string(port.index) + " " + printable(step.text));
                }
            }
        }
        // Unplugging waits until the reply has been reported, so the output shows the reply before
        // the hang-up.
        if (!done.empty() && done.back().type == ReplyStep::Type::Hangup) {
            unplug(port, true);
        }
    }
    if (options_.panel && (frame.kind == FrameKind::Status || frame.kind == FrameKind::Older ||
                           frame.kind == FrameKind::Settings)) {
        redraw_panel();
    }
    // After the unplug above `pty` is null and the frame is not counted. Older frames count
    // although they get no answer; unknown ones do not.
    if (frame.kind != FrameKind::Unknown && port.pty) {
        ++port.frames_since_plug;
        // Equality arms the timer once per plug-in. With --hangup-after 3 the third frame sets it,
        // and a fourth one arriving within the grace is still answered without moving the
        // deadline.
        if (options_.hangup_after && port.frames_since_plug == *options_.hangup_after) {
            port.hangup_at = SteadyClock::now() + kHangupGrace;
        }
    }
}

void Simulator::redraw_panel() {
    std::string block = ::isatty(1) ? "\x1b[H\x1b[2J" : "";
    for (const auto& p : ports_) {
        // An unplugged port stays on the panel once it has received a status frame.
        if (p.pty || p.panel.status) {
            block += render_panel(p.index, p.panel);
        }
    }
    out_(block);
}

// Does one read per call; whatever is left makes the next poll report the port again.
void Simulator::on_readable(Port& port) {
    char buf[4096];
    ssize_t n = ::read(port.pty->master(), buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    if (n <= 0) {
        // Nobody holds the slave (any more): forget what the last user left behind.
        if (port.user_present || !port.input.empty()) {
            // Runs once when a user leaves. The idle rechecks that follow find no user and no
            // input, and skip it.
            port.pty->flush();
            port.input.clear();
            port.user_present = false;
        }
        port.chatter.reset();
        port.chatter_at.reset();
        // While this is set, run() leaves the port out of the poll set.
        port.poll_again_at = SteadyClock::now() + kIdleRecheck;
        return;
    }
    port.user_present = true;
    port.input.append(buf, static_cast<std::size_t>(n));
    // One read can bring several frames. on_frame may unplug the port, which resets `pty` and
    // empties the input, so both are tested before each scan.
    while (port.pty && !port.input.empty()) {
        ScanResult r = scan_frame(port.input);
        if (r.status == ScanResult::Status::NeedMore) {
            // Otherwise the partial frame stays in `input`, and the next read appends to it.
            if (port.input.size() > kMaxPending) {
                log("DROPPED " + std::to_string(port.index) + " " +
                    std::to_string(port.input.size()) + " bytes without a frame end");
                port.input.clear();
            }
            break;
        }
        // `r.frame` holds its own strings, so it outlives the bytes erased here.
        port.input.erase(0, r.consumed);
        on_frame(port, r.frame);
    }
}

void Simulator::on_command(std::string_view line) {
    std::string_view cmd = trim(line);
    if (cmd.empty()) {
        return;
    }
    std::string_view word = cmd.substr(0, cmd.find(' '));
    // "unplug 1" gives the word "unplug" and the argument "1"; without an argument the command
    // goes to all ports.
    std::string_view arg = word.size() < cmd.size() ? trim(cmd.substr(word.size())) : "";
    if (word == "quit") {
        quit_ = true;
        return;
    }
    if (word != "unplug" && word != "replug") {
        std::fprintf(stderr, "vorlo-sim: unknown command \"%s\"\n", std::string(cmd).c_str());
        return;
    }
    std::optional<long long> which;
    if (!arg.empty()) {
        which = parse_whole(arg);
        if (!which || *which < 0 || *which >= static_cast<long long>(ports_.size())) {
            std::fprintf(stderr, "vorlo-sim: no port \"%s\"\n", std::string(arg).c_str());
            return;
        }
    }
    for (auto& p : ports_) {
        if (which && *which != p.index) {
            continue;
        }
        if (word == "unplug") {
            unplug(p, false);
        } else if (!p.pty) {
            plug(p);
        }
    }
}

void Simulator::on_signal(int sig) {
    for (auto& p : ports_) {
        if (sig == SIGUSR1) {
            unplug(p, false);
        } else if (sig == SIGUSR2 && !p.pty) {
            plug(p);
        }
    }
    if (sig == SIGINT || sig == SIGTERM) {
        quit_ = true;
    }
}

int Simulator::run() {
    // The signals must be blocked before they are read through the descriptor; otherwise their
    // default action, which ends the process, would still apply. SIGPIPE is ignored so that a
    // write to a closed pipe returns an error instead.
    sigset_t mask;
    sigemptyset(&mask);
    for (int s : {SIGUSR1, SIGUSR2, SIGINT, SIGTERM}) {
        sigaddset(&mask, s);
    }
    ::sigprocmask(SIG_BLOCK, &mask, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    signal_fd_ = ::signalfd(-1, &mask, SFD_CLOEXEC);
    if (signal_fd_ < 0) {
        throw std::runtime_error(std::string("signalfd: ") + std::strerror(errno));
    }

    // The vector must keep its size from here on, because the poll loop holds pointers to its
    // elements.
    ports_.resize(static_cast<std::size_t>(options_.ports));
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        ports_[i].index = static_cast<int>(i);
        if (i < options_.links.size()) {
            ports_[i].link = options_.links[i];
        }
        plug(ports_[i]);
    }
    // Comes after all PORT lines, when the ports and their links exist, so a reader can wait for
    // it.
    out_("READY\n");
    if (options_.panel) {
        redraw_panel();
    }

    while (!quit_) {
        auto now = SteadyClock::now();
        std::optional<TimePoint> next;
        auto consider = [&](const std::optional<TimePoint>& t) {
            if (t && (!next || *t < *next)) {
                next = t;
            }
        };
        for (auto& p : ports_) {
            if (p.hangup_at && *p.hangup_at <= now) {
                unplug(p, true);
            }
            if (p.replug_at && *p.replug_at <= now && !p.pty) {
                plug(p);
            }
            if (p.poll_again_at && *p.poll_again_at <= now) {
                p.poll_again_at.reset();
            }
            if (p.chatter && p.pty && p.chatter_at && *p.chatter_at <= now) {
                send_chatter(p);
                // Counted from `now` and not from the old deadline, so a late pass does not send a
                // burst to catch up.
                p.chatter_at = now + kChatterInterval;
            }
            // A deadline left without chatter would soon lie in the past and turn every poll into
            // a busy loop.
            if (!p.chatter) {
                p.chatter_at.reset();
            }
            // Collected after the handlers above, because unplug may have set `replug_at` and a
            // due deadline may have been cleared.
            consider(p.hangup_at);
            consider(p.replug_at);
            consider(p.poll_again_at);
            consider(p.chatter_at);
        }
        std::vector<pollfd> fds;
        // Runs parallel to `fds`. A null owner marks the signal descriptor or standard input,
        // which are told apart by the descriptor number.
        std::vector<Port*> owners;
        fds.push_back({signal_fd_, POLLIN, 0});
        owners.push_back(nullptr);
        if (stdin_open_) {
            fds.push_back({0, POLLIN, 0});
            owners.push_back(nullptr);
        }
        for (auto& p : ports_) {
            if (p.pty && !p.poll_again_at) {
                fds.push_back({p.pty->master(), POLLIN, 0});
                owners.push_back(&p);
            }
        }
        int timeout = -1;
        if (next) {
            // Rounds up: 0.4 ms cut down to 0 would make the loop spin until the deadline. The
            // maximum with 0 matters as well, since poll takes a negative timeout as waiting
            // without limit.
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
            timeout = static_cast<int>(std::max<long long>(0, wait));
        }
        int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
        for (std::size_t i = 0; i < fds.size() && !quit_; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            if (fds[i].fd == signal_fd_) {
                signalfd_siginfo info{};
                // Takes one signal; if more are pending, the descriptor stays readable for the
                // next pass.
                if (::read(signal_fd_, &info, sizeof info) == sizeof info) {
                    if (info.ssi_signo == SIGINT || info.ssi_signo == SIGTERM) {
                        std::fprintf(stderr, "vorlo-sim: ending on signal %u from pid %u\n",
                                     info.ssi_signo, info.ssi_pid);
                    }
                    on_signal(static_cast<int>(info.ssi_signo));
                }
            } else if (owners[i] == nullptr) {
                char buf[1024];
                ssize_t n = ::read(0, buf, sizeof buf);
                if (n <= 0) {
                    if (n == 0 || errno != EINTR) {
                        stdin_open_ = false;  // end of input is not a request to quit
                    }
                    continue;
                }
                // A command may arrive in pieces, so it runs only once its newline is in the
                // buffer. One read may also hold several commands.
                stdin_buffer_.append(buf, static_cast<std::size_t>(n));
                std::size_t nl;
                while (!quit_ && (nl = stdin_buffer_.find('\n')) != std::string::npos) {
                    std::string line = stdin_buffer_.substr(0, nl);
                    stdin_buffer_.erase(0, nl + 1);
                    on_command(line);
                }
            } else if (owners[i]->pty && owners[i]->pty->master() == fds[i].fd) {
                // A signal or command handled earlier in this pass may have unplugged or replugged
                // the port, hence the check of `pty` and its descriptor before the read.
                on_readable(*owners[i]);
            }
        }
    }
    // Leaves the ports quietly, without UNPLUG lines. The link goes first, while the path is still
    // known; the reset then closes the master.
    for (auto& p : ports_) {
        if (!p.link.empty() && p.pty) {
            remove_link(p.link, p.pty->slave_path());
        }
        p.pty.reset();
    }
    return 0;
}

}  // namespace vorlo::sim
