/*
 * Turns the last decoded frames of one device into a block of plain text. render_panel walks
 * through a PanelState and writes line by line into one stream, while the small helpers look up
 * JSON fields and turn numbers into names, units or decimals. Nothing is kept between calls. A
 * missing field does not stop the output: it shows as "?" or counts as 0, and some lines are
 * written only when a key field is present.
 */
#include "tools/vorlo-sim/status_panel.hpp"

#include <cstdio>
#include <sstream>

namespace vorlo::sim {
namespace {

using Json = nlohmann::ordered_json;

bool has(const Json& f, const char* key) {
    return f.contains(key);
}

// A field as text: integers in decimal, texts as they are, "?" when absent.
std::string str(const Json& f, const char* key) {
    // The JSON library's const operator[] needs the key to exist, so this test must come before
    // the lookup.
    if (!f.contains(key)) {
        return "?";
    }
    const Json& v = f[key];
    return v.is_string() ? v.get<std::string>() : v.dump();
}

// Gives 0 for a field that is absent or not an integer; passed on to pick, that selects the first
// name of the list.
long long num(const Json& f, const char* key) {
    return f.contains(key) && f[key].is_number_integer() ? f[key].get<long long>() : 0;
}

// value / divisor with the given decimals ("12.3").
std::string scaled(long long value, int divisor, int decimals) {
    char buf[64];
    // The cast comes before the division to keep the fraction: 123 with divisor 10 and one decimal
    // gives "12.3", not 12.
    std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(value) / divisor);
    return buf;
}

// Uses code as an index into names and returns other when it is out of range. The result stays
// valid after the list is gone because callers pass string literals.
const char* pick(long long code, std::initializer_list<const char*> names, const char* other) {
    if (code >= 0 && static_cast<std::size_t>(code) < names.size()) {
        return names.begin()[code];
    }
    return other;
}

std::string rate(long long value, long long unit) {
    return std::to_string(value) + " " + pick(unit, {"B/s", "kB/s", "MB/s", "GB/s"}, "?/s");
}

// The keys are built from n, so 1 reads "disk1name", "disk1read", "disk1readunit" and so on. An
// empty name prints "(none)", an absent one "?".
void disk_line(std::ostringstream& out, const Json& f, int n) {
    std::string p = "disk" + std::to_string(n);
    out << "Disk " << n << "   : "
        << (str(f, (p + "name").c_str()).empty() ? "(none)" : str(f, (p + "name").c_str()))
        << "  read " << rate(num(f, (p + "read").c_str()), num(f, (p + "readunit").c_str()))
        << "  write " << rate(num(f, (p + "write").c_str()), num(f, (p + "writeunit").c_str()))
        << "  free " << str(f, (p + "free").c_str()) << " %\n";
}

}  // namespace

// Only a text of exactly 13 digits is split up; the "?" that str gives for a missing field comes
// back unchanged.
std::string describe_datetime(const std::string& field) {
    if (field.size() != 13 || field.find_first_not_of("0123456789") != std::string::npos) {
        return field;
    }
    static const char* const kDays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                        "Friday", "Saturday", "Sunday"};
    // "1405030320250" ends in 0, hence Monday. The digits 7 to 9 pass the test above but have no
    // name, so the index is checked before use.
    int day = field[12] - '0';
    return field.substr(0, 2) + ":" + field.substr(2, 2) + " " + field.substr(4, 2) + "." +
           field.substr(6, 2) + "." + field.substr(8, 4) + " " + (day <= 6 ? kDays[day] : "?");
}

static void settings_line(std::ostringstream& out, const Json& f) {
    out << "Settings : SSID \"" << str(f, "ssid") << "\", password " << str(f, "password").size()
        << " bytes (not shown), clock wait " << str(f, "clock_waittime") << ", slideshow "
        << str(f, "slideshow_rotation") << ", timezone " << str(f, "timezone") << ", idle screen "
        << str(f, "default_idle_screen") << ", random image " << str(f, "random_image")
        << ", clock colour " << str(f, "clock_color") << "\n";
}

std::string render_panel(int port, const PanelState& state) {
    std::ostringstream out;
    out << "==== Vorlo device on port " << port;
    // Without a status frame the panel ends early: settings are still shown, but per-core and
    // per-GPU frames are left out even if they have arrived.
    if (!state.status) {
        out << ": no status frame yet ====\n";
        if (state.settings) {
            settings_line(out, state.settings->fields);
        }
        return out.str();
    }
    const DecodedFrame& s = *state.status;
    const Json& f = s.fields;
    out << " | " << s.variant << " frame, " << s.length << " characters | status frame "
        << state.status_frames << " ====\n";
    if (!s.error.empty()) {
        out << "!! frame fault: " << s.error << "\n";
    }
    out << "Display  : mode " << str(f, "currentdisplaymode") << " (leading mode "
        << str(f, "currentmode") << ")";
    if (has(f, "currentdisplaytemp")) {
        out << ", temperatures in "
            << pick(num(f, "currentdisplaytemp"), {"?", "Celsius", "Fahrenheit"}, "?");
    }
    out << "\n";
    out << "Clock    : " << describe_datetime(str(f, "datetime"));
    if (has(f, "mytimezone")) {
        out << ", hour offset " << str(f, "mytimezone");
    }
    out << "\n";
    if (has(f, "cpuname")) {
        out << "CPU      : " << str(f, "cpuname") << " ("
            << pick(num(f, "cputype"), {"?", "Intel", "other"}, "?") << ")  load "
            << str(f, "cpuload") << " %  temp " << str(f, "cputemp") << " °C  clock "
            << str(f, "cpucurrentfreq") << " MHz  " << str(f, "cpucore") << " cores / "
            << str(f, "cputhread") << " threads\n";
    } else {
        out << "CPU      : load " << str(f, "cpuload") << " %\n";
    }
    long long card = num(f, "cardtype");
    // The field gpumem_free has two readings: for card type 2 in a Status frame it is printed as a
    // core clock in MHz, otherwise as free memory in percent.
    out << "GPU      : " << (str(f, "gpuname").empty() ? "(none)" : str(f, "gpuname")) << " ("
        << pick(card, {"no NVIDIA or AMD GPU", "NVIDIA", "AMD"}, "?") << ")  load "
        << str(f, "gpuload") << " %  temp " << str(f, "gputemp") << " °C  "
        << (card == 2 && s.kind == FrameKind::Status ? "core clock " : "free memory ")
        << str(f, "gpumem_free") << (card == 2 && s.kind == FrameKind::Status ? " MHz" : " %")
        << "\n";
    out << "Memory   : " << scaled(num(f, "ramusage"), 10, 1) << " % free\n";
    // Rates come in tenths and totals in hundredths: 1234 prints as 123.4 KiB/s for dl_rate but as
    // 12.34 MiB for mb_recv.
    if (has(f, "myip")) {
        out << "Network  : "
            << pick(num(f, "networktype"), {"no interface", "Ethernet", "Wi-Fi"}, "?") << " "
            << str(f, "myip") << "  down " << scaled(num(f, "dl_rate"), 10, 1) << " KiB/s  up "
            << scaled(num(f, "ul_rate"), 10, 1) << " KiB/s  received "
            << scaled(num(f, "mb_recv"), 100, 2) << " MiB  sent "
            << scaled(num(f, "mb_sent"), 100, 2) << " MiB\n";
    }
    // The first disk's name stands for the whole group: without it the second disk, device count
    // and frame rate are skipped too.
    if (has(f, "disk1name")) {
        disk_line(out, f, 1);
        disk_line(out, f, 2);
        out << "Storage  : " << str(f, "hddcount") << " devices seen\n";
        out << "Frames   : " << str(f, "showfps") << " fps\n";
    }
    // A core frame can be present without its "cores" list, so both are tested before the const
    // lookup below.
    if (state.core && state.core->fields.contains("cores")) {
        out << "Cores    :";
        int i = 1;
        for (const auto& c : state.core->fields["cores"]) {
            out << "  #" << i++ << " " << str(c, "load") << "% " << str(c, "freq") << " MHz "
                << str(c, "temp") << " °C";
        }
        out << "\n";
    }
    if (state.gpu && state.gpu->fields.contains("gpus")) {
        out << "GPUs     :";
        for (const auto& g : state.gpu->fields["gpus"]) {
            out << "  " << str(g, "name") << " ("
                << pick(num(g, "type"), {"?", "NVIDIA", "AMD"}, "?") << ") " << str(g, "load")
                << "% " << str(g, "freq") << " MHz " << str(g, "temp") << " °C";
        }
        out << "\n";
    }
    if (state.settings) {
        settings_line(out, state.settings->fields);
    }
    return out.str();
}

}  // namespace vorlo::sim
