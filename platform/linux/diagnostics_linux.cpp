// The report's questions to Linux: /etc/os-release and uname for the system,
// the process's groups, and for a port that did not open the group that owns
// its node, the udev rule that grants access and the processes that hold it.
#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "common/text.hpp"
#include "platform/diagnostics.hpp"
#include "platform/settings_file.hpp"

namespace vorlo::platform {

namespace {

namespace fs = std::filesystem;

// The rule file the package installs, and where udev reads rules.
constexpr const char* kRuleFile = "70-vorlo-display.rules";
// Searched in this order, so a copy under /etc is reported ahead of a packaged one, as udev itself
// prefers /etc for files of the same name.
constexpr std::array<const char*, 3> kRuleFolders = {"/etc/udev/rules.d", "/usr/lib/udev/rules.d",
                                                     "/lib/udev/rules.d"};
// Processes and descriptors looked at when searching for a port's holder.
constexpr int kMaxProcesses = 65536;
// Counted afresh for each process.
constexpr int kMaxDescriptors = 65536;

// Falls back to the decimal id when the group has no entry or the lookup fails, which includes an
// entry that does not fit the 16 KiB buffer. The name points into that local buffer, so it has to
// be copied into the returned string.
std::string group_name(gid_t gid) {
    std::vector<char> buf(16 * 1024);
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(gid, &entry, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
        found->gr_name == nullptr) {
        return std::to_string(gid);
    }
    return found->gr_name;
}

// The supplementary groups of this process plus its effective group. POSIX leaves open whether
// getgroups reports the effective group, so it is put in front when absent.
std::vector<gid_t> own_groups() {
    std::vector<gid_t> ids;
    // A size of 0 asks for the count alone; the second call fills the list. Should that one fail,
    // for instance because the set grew in between, the list shrinks to nothing and only the
    // effective group is returned.
    const int n = getgroups(0, nullptr);
    if (n > 0) {
        ids.resize(static_cast<std::size_t>(n));
        const int got = getgroups(n, ids.data());
        ids.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    const gid_t primary = getegid();
    if (std::find(ids.begin(), ids.end(), primary) == ids.end()) {
        ids.insert(ids.begin(), primary);
    }
    return ids;
}

// PRETTY_NAME of os-release, without its quotes.
std::string distribution() {
    // The second path is tried when the first cannot be read, and also when it was read but has no
    // PRETTY_NAME line.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        const auto file = read_settings_file(path, 64 * 1024);
        if (file.status != SettingsFile::Status::Read) {
            continue;
        }
        std::string_view rest = file.text;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            // A last line without a newline leaves nothing behind it, which ends the loop after
            // that line is examined.
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
            if (line.starts_with("PRETTY_NAME=")) {
                std::string_view value = trim(line.substr(12));
                // Needs two characters, or a lone quote would count as both the opening and the
                // closing one. PRETTY_NAME="Some Linux 1" gives Some Linux 1; backslash escapes
                // inside the value stay as written.
                if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                    value.back() == value.front()) {
                    value = value.substr(1, value.size() - 2);
                }
                return std::string(value);
            }
        }
    }
    return {};
}

// The trimmed text of a short file. A failed read and a blank file both give an empty string, so
// callers cannot tell them apart.
std::string read_small(const fs::path& path) {
    const auto file = read_settings_file(path, 4096);
    return file.status == SettingsFile::Status::Read ? std::string(trim(file.text)) : std::string();
}

// The installed rule file, or empty.
fs::path installed_rule() {
    // The overload with an error code makes a missing or unreadable folder count as "not here"
    // instead of throwing, and the search goes on.
    for (const char* folder : kRuleFolders) {
        const fs::path path = fs::path(folder) / kRuleFile;
        std::error_code error;
        if (fs::is_regular_file(path, error)) {
            return path;
        }
    }
    return {};
}

// A plain text search, not a parse of the rule syntax: vendor and product must stand side by side
// in exactly this spelling, spacing and letter case. Both ids must be non-empty, which
// access_advice checks before it calls. An unreadable rule file counts as not covering the port.
bool rule_covers(const fs::path& rule, const PortInfo& port) {
    const auto file = read_settings_file(rule, 256 * 1024);
    const std::string ids = "ATTRS{idVendor}==\"" + port.usb_vendor + "\", ATTRS{idProduct}==\"" +
                            port.usb_product + "\"";
    return file.status == SettingsFile::Status::Read && file.text.find(ids) != std::string::npos;
}

// Builds the advice from two independent parts, the state of the udev rule and the group of the
// device node. Each rule sentence ends in a space so that the group sentence can follow directly;
// when the node cannot be examined, the rule part stands alone.
std::string access_advice(const PortInfo& port) {
    std::string advice;
    // Both ids or nothing: with one of them missing the adapter cannot be matched against the
    // rule.
    const std::string ids = port.usb_vendor.empty() || port.usb_product.empty()
                                ? std::string()
                                : port.usb_vendor + ":" + port.usb_product;
    const fs::path rule = installed_rule();
    if (rule.empty()) {
        advice += "The udev rule " + std::string(kRuleFile) +
                  " is not installed (the Vorlo package brings it; by hand: copy "
                  "packaging/70-vorlo-display.rules to /etc/udev/rules.d/ and plug the display in "
                  "again). ";
    } else if (ids.empty()) {
        advice += "The udev rule " + rule.string() +
                  " is installed; the adapter's USB ids are unknown, so whether it covers this "
                  "port cannot be told. ";
    } else if (rule_covers(rule, port)) {
        advice += "The udev rule " + rule.string() + " covers this adapter (" + ids +
                  ") and gives access to the user of the active local session: log in at the "
                  "computer itself (not over ssh), or plug the display in again so that the rule "
                  "applies. ";
    } else {
        advice += "The udev rule " + rule.string() + " does not cover this adapter (" + ids + "). ";
    }
    struct stat st {};
    // stat follows symbolic links, so for a name that is a link the group is that of the device
    // node itself.
    if (::stat(port.name.c_str(), &st) == 0) {
        const std::string owner = group_name(st.st_gid);
        const auto groups = own_groups();
        if (std::find(groups.begin(), groups.end(), st.st_gid) != groups.end()) {
            advice += "The user is in the group " + owner +
                      " that owns the port, but this session started before that: log in again.";
        } else {
            advice += "The group " + owner +
                      " owns the port: add the user to it (sudo usermod -aG " + owner +
                      " $USER) and log in again.";
        }
    }
    return advice;
}

// The processes whose open files include the device behind `name`, as
// "comm (pid N)". Only processes whose descriptors this user may read show.
std::vector<std::string> holders(const std::string& name) {
    std::error_code error;
    // Descriptor links in /proc show the resolved path, so a port named through a link has to be
    // resolved before comparing. If the node is gone there is nothing to compare with and the list
    // is empty.
    const fs::path device = fs::canonical(name, error);
    if (error) {
        return {};
    }
    std::vector<std::string> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return found;
    }
    const std::string self = std::to_string(::getpid());
    int processes = 0;
    while (dirent* entry = ::readdir(proc)) {
        const std::string_view pid = entry->d_name;
        // Only the all-digit names in /proc are processes; the rest are kernel files and folders.
        if (pid.empty() ||
            !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        // This process is left out, and does not use up the limit. Past the limit the remaining
        // entries are still read but no longer opened.
        if (pid == self || ++processes > kMaxProcesses) {
            continue;
        }
        const std::string fd_dir = "/proc/" + std::string(pid) + "/fd";
        // Fails for processes of other users and for one that ended since it was listed; both are
        // passed over.
        DIR* fds = ::opendir(fd_dir.c_str());
        if (fds == nullptr) {
            continue;
        }
        int descriptors = 0;
        bool holds = false;
        while (dirent* fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.' || ++descriptors > kMaxDescriptors) {
                continue;
            }
            // The descriptor may be closed between listing and reading, so an error only skips it.
            // Sockets and pipes have targets such as "socket:[1234]", which match no device path.
            const fs::path target = fs::read_symlink(fs::path(fd_dir) / fd->d_name, error);
            if (!error && target == device) {
                holds = true;
                // One match is enough, so a process with several descriptors on the port is listed
                // once.
                break;
            }
        }
        ::closedir(fds);
        if (holds) {
            // The process can end before its name is read; it is then shown as "?" with its pid.
            std::string comm = read_small("/proc/" + std::string(pid) + "/comm");
            found.push_back((comm.empty() ? std::string("?") : comm) + " (pid " + std::string(pid) +
                            ")");
        }
    }
    ::closedir(proc);
    return found;
}

}  // namespace

// Gathers each fact on its own, so a failed query leaves its field empty or shortened without
// stopping the others.
SystemIdentity system_identity() {
    SystemIdentity id;
    utsname uts{};
    std::string kernel;
    if (::uname(&uts) == 0) {
        kernel = std::string(uts.sysname) + " " + uts.release;
        id.architecture = uts.machine;
    }
    const std::string distro = distribution();
    // With both known this reads like "Some Linux 1, Linux 6.1.0"; without a distribution name the
    // kernel stands alone.
    id.system = distro.empty() ? kernel : distro + ", " + kernel;
    // The effective id decides, since the kernel checks access by it rather than by the user who
    // started the program.
    id.elevated = ::geteuid() == 0;
    id.rights =
        id.elevated ? "root (uid 0)" : "not elevated (uid " + std::to_string(::geteuid()) + ")";
    for (const gid_t gid : own_groups()) {
        id.groups.push_back(group_name(gid));
    }
    char host[256] = {};
    // One byte is held back in the zeroed buffer, so the name stays terminated even if it is cut.
    if (::gethostname(host, sizeof host - 1) == 0) {
        id.host_name = host;
    }
    return id;
}

// Only a denied or busy port makes this look at the system; the other kinds get fixed text. An
// empty string means there is no advice for that kind.
std::string port_open_advice(const PortInfo& port, SerialError::Kind kind) {
    using Kind = SerialError::Kind;
    switch (kind) {
        case Kind::Denied:
            return access_advice(port);
        case Kind::Busy: {
            const auto held = holders(port.name);
            // An empty list does not prove the port is free: holders also returns nothing when it
            // may not read the holder's descriptors.
            if (held.empty()) {
                return "The system shows no process of this user holding it (it may be another "
                       "user's or root's): close programs that use serial ports (Vorlo Settings "
                       "Upload, a serial terminal).";
            }
            std::string text = "Held by: ";
            for (std::size_t i = 0; i < held.size(); ++i) {
                text += (i == 0 ? "" : ", ") + held[i];
            }
            return text + ". Close it and make the report again.";
        }
        case Kind::NotFound:
            return "The port is not there (any more): plug the display in again; "
                   "ls /dev/ttyUSB* /dev/ttyACM* lists the USB serial ports.";
        case Kind::NotSerial:
            return "The name is no serial port: check custom_port.txt and usb_port in "
                   "clientconfig.ini.";
        default:
            return {};
    }
}

}  // namespace vorlo::platform
