// NVIDIA cards through the GPU management library, loaded with dlopen at run
// time: a machine without it (or without NVIDIA cards) has no NVIDIA nodes.
#include <dlfcn.h>

#include "platform/linux/sensors_linux.hpp"

namespace vorlo::platform {

namespace {

// The few calls used, with the library's C types.
using Device = void*;
// The library fills this through a pointer, so the order and types of the fields must stay as in
// its C header.
struct Utilization {
    unsigned gpu;
    unsigned memory;
};
// Also filled by the library. The free field is not read here, but it must remain so that used
// keeps its offset.
struct MemoryInfo {
    unsigned long long total;
    unsigned long long free;
    unsigned long long used;
};
constexpr int kSuccess = 0;
// This and the two clock numbers are values of the library's own C enums and are passed to it
// unchanged.
constexpr int kTemperatureGpu = 0;
constexpr int kClockGraphics = 0;
constexpr int kClockMemory = 2;
constexpr const char* kLibraryName = "libnvidia-ml.so.1";

// Owns the loaded library and the handles of its cards. Objects come only from open(), so a caller
// never holds one that is half set up, and the other methods need not test their function
// pointers.
class Nvml : public GpuLibrary {
  public:
    // Null when the library or one of its calls is missing, or init fails.
    static std::unique_ptr<Nvml> open(const std::string& path) {
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            return nullptr;
        }
        // Owned from here on, so each early return below runs the destructor, which unloads the
        // library and shuts it down if it had been initialised.
        std::unique_ptr<Nvml> lib(new Nvml(handle));
        // bind() must come first: init_ is still null until it has succeeded, and the || stops
        // before the call when it has not.
        if (!lib->bind() || lib->init_() != kSuccess) {
            return nullptr;
        }
        lib->initialised_ = true;
        unsigned count = 0;
        if (lib->count_(&count) != kSuccess) {
            return nullptr;
        }
        for (unsigned i = 0; i < count; ++i) {
            Device d = nullptr;
            // A card without a handle is left out, so an index in this class is a position in
            // devices_ and not the library's number. With three cards of which the second fails,
            // count() is 2 and index 1 is the library's card 2.
            if (lib->handle_(i, &d) == kSuccess) {
                lib->devices_.push_back(d);
            }
        }
        if (lib->devices_.empty()) {
            return nullptr;
        }
        return lib;
    }

    ~Nvml() override {
        // Shutdown is paired only with a successful init, and has to run before dlclose, which may
        // unmap the code that shutdown_ points to.
        if (initialised_) {
            shutdown_();
        }
        ::dlclose(lib_);
    }

    unsigned count() override { return static_cast<unsigned>(devices_.size()); }
    std::string name(unsigned index) override {
        // Zeroed so that the text is terminated from the start; the library is told the size. In
        // this and the other per-card calls, at() throws for an index not below count().
        char text[96] = {};
        if (name_(devices_.at(index), text, sizeof text) != kSuccess) {
            return "NVIDIA GPU";
        }
        return text;
    }
    std::optional<double> temperature(unsigned index) override {
        unsigned v = 0;
        return ok(temperature_(devices_.at(index), kTemperatureGpu, &v), v);
    }
    std::optional<double> core_load(unsigned index) override {
        Utilization u{};
        return ok(utilization_(devices_.at(index), &u), u.gpu);
    }
    std::optional<double> memory_load(unsigned index) override {
        Utilization u{};
        return ok(utilization_(devices_.at(index), &u), u.memory);
    }
    std::optional<double> core_clock(unsigned index) override {
        unsigned v = 0;
        return ok(clock_(devices_.at(index), kClockGraphics, &v), v);
    }
    std::optional<double> memory_clock(unsigned index) override {
        unsigned v = 0;
        return ok(clock_(devices_.at(index), kClockMemory, &v), v);
    }
    // Both amounts are in bytes and come from one call, so they belong to the same moment.
    std::optional<Memory> memory(unsigned index) override {
        MemoryInfo m{};
        if (memory_(devices_.at(index), &m) != kSuccess) {
            return std::nullopt;
        }
        return Memory{static_cast<double>(m.total), static_cast<double>(m.used)};
    }

  private:
    explicit Nvml(void* lib) : lib_(lib) {}

    static std::optional<double> ok(int status, double value) {
        return status == kSuccess ? std::optional(value) : std::nullopt;
    }

    template <typename F>
    bool sym(F& fn, const char* name) {
        // F is deduced from the member passed in, so the symbol is cast to exactly the type
        // declared for it. Nothing checks that the type fits the real function; a wrong
        // declaration shows only when called.
        fn = reinterpret_cast<F>(::dlsym(lib_, name));
        return fn != nullptr;
    }

    // Stops at the first missing symbol and leaves the later pointers null; open() then discards
    // the object. A new call needs both a member and a line here, and makes the whole library
    // unusable where that symbol is absent.
    bool bind() {
        return sym(init_, "nvmlInit_v2") && sym(shutdown_, "nvmlShutdown") &&
               sym(count_, "nvmlDeviceGetCount_v2") &&
               sym(handle_, "nvmlDeviceGetHandleByIndex_v2") && sym(name_, "nvmlDeviceGetName") &&
               sym(temperature_, "nvmlDeviceGetTemperature") &&
               sym(utilization_, "nvmlDeviceGetUtilizationRates") &&
               sym(clock_, "nvmlDeviceGetClockInfo") && sym(memory_, "nvmlDeviceGetMemoryInfo");
    }

    void* lib_;
    // Set only after init_ has succeeded; the destructor reads it to decide whether to shut down.
    bool initialised_ = false;
    std::vector<Device> devices_;
    int (*init_)() = nullptr;
    int (*shutdown_)() = nullptr;
    int (*count_)(unsigned*) = nullptr;
    int (*handle_)(unsigned, Device*) = nullptr;
    int (*name_)(Device, char*, unsigned) = nullptr;
    int (*temperature_)(Device, int, unsigned*) = nullptr;
    int (*utilization_)(Device, Utilization*) = nullptr;
    int (*clock_)(Device, int, unsigned*) = nullptr;
    int (*memory_)(Device, MemoryInfo*) = nullptr;
};

}  // namespace

std::unique_ptr<GpuLibrary> load_nvidia_library(const std::string& folder) {
    // A bare name makes dlopen search the system's library paths, while a name with a slash loads
    // just that file. An empty folder therefore selects the installed library.
    const std::string path = folder.empty() ? kLibraryName : folder + "/" + kLibraryName;
    return Nvml::open(path);
}

namespace linux_sensors {

namespace {

// Shows one card as a node. It keeps a reference to the library without owning it, so the library
// must outlive the node.
class NvidiaNode : public LiveNode {
  public:
    NvidiaNode(GpuLibrary& library, unsigned index)
        : LiveNode(kGpuNvidia, library.name(index)), lib_(library), index_(index) {
        // These five sensors exist for every card, whether or not it supports the reading; their
        // values may be empty.
        temp_ = &add(kTemperature, "GPU Core");
        load_ = &add(kLoad, "GPU Core");
        memory_load_ = &add(kLoad, "GPU Memory Controller");
        clock_ = &add(kClock, "GPU Core");
        memory_clock_ = &add(kClock, "GPU Memory");
        // A memory sensor without a reading would end every sweep, so a card
        // that does not report its memory gets none.
        if (library.memory(index)) {
            total_ = &add(kSmallData, "GPU Memory Total");
            used_ = &add(kSmallData, "GPU Memory Used");
        }
    }
    void Update() override {
        temp_->value = lib_.temperature(index_);
        load_->value = lib_.core_load(index_);
        memory_load_->value = lib_.memory_load(index_);
        clock_->value = lib_.core_clock(index_);
        memory_clock_->value = lib_.memory_clock(index_);
        constexpr double kMiB = 1.0 / (1024.0 * 1024.0);
        // total_ and used_ are created together in the constructor, so testing one covers both.
        if (total_ == nullptr) {
            return;
        }
        // A failed call keeps the last amounts instead of clearing them, because a memory sensor
        // must not be left without a reading. 25769803776 bytes are shown as 24576.
        if (const auto m = lib_.memory(index_)) {
            total_->value = m->total_bytes * kMiB;
            used_->value = m->used_bytes * kMiB;
        }
    }

  private:
    GpuLibrary& lib_;
    unsigned index_;
    LiveSensor* temp_;
    LiveSensor* load_;
    LiveSensor* memory_load_;
    LiveSensor* clock_;
    LiveSensor* memory_clock_;
    // Null stands for a card that gave no memory reading when the node was built; that is not
    // tried again.
    LiveSensor* total_ = nullptr;
    LiveSensor* used_ = nullptr;
};

}  // namespace

std::vector<std::unique_ptr<LiveNode>> make_nvidia_nodes(GpuLibrary& library) {
    std::vector<std::unique_ptr<LiveNode>> nodes;
    // Nodes follow the library object's index order, and a count of zero gives an empty list.
    for (unsigned i = 0; i < library.count(); ++i) {
        nodes.push_back(std::make_unique<NvidiaNode>(library, i));
    }
    return nodes;
}

}  // namespace linux_sensors

}  // namespace vorlo::platform
