/*
 * Turns sensor trees into JSON text and back, and serves or records them through the platform's
 * Computer interface. Reading runs from file to text to parsed JSON to plain ReplayNode data, with
 * faults raised as ReplayError carrying the place in the document. ReplayComputer then copies that
 * data into its own node objects, one set per sweep, and hands out spans over them. In the other
 * direction DumpingComputer wraps a live tree during its first sweep, and sweep_finished()
 * captures the wrappers into a ReplayTree that replay_text() formats. Hardware() must have been
 * called before sweep_finished() has anything to write.
 */
#include "agent/measure/replay_tree.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/console.hpp"
#include "common/json_depth.hpp"

namespace vorlo::agent {

using nlohmann::json;

// ---- reading -------------------------------------------------------------

namespace {

// Where in the file a value lies: a chain of places on the reader's stack,
// turned into text ("sweeps[1].hardware[0].sensors[2].value") only when a
// fault is reported, so deep trees cost no string building.
class Place {
  public:
    Place() = default;  // the top level
    // Keeps a pointer to `up` and a view of `key`, so both must outlive this Place. The callers
    // here pass string literals and Places that live on the stack until the nested parse call
    // returns.
    Place(const Place& up, std::string_view key) : up_(&up), key_(key) {}
    Place(const Place& up, std::string_view key, std::size_t index)
        : up_(&up), key_(key), index_(index) {}

    std::string text() const {
        std::vector<const Place*> chain;
        // Walks from the innermost place outwards and stops at the root, which has no parent and
        // adds no text. For sweeps[1].hardware[0] the chain holds hardware, then sweeps, so it is
        // printed in reverse.
        for (const Place* p = this; p->up_ != nullptr; p = p->up_) {
            chain.push_back(p);
        }
        if (chain.empty()) {
            return "top level";
        }
        std::string out;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (!out.empty()) {
                out += '.';
            }
            out += (*it)->key_;
            if ((*it)->index_ != no_index) {
                out += '[' + std::to_string((*it)->index_) + ']';
            }
        }
        return out;
    }

  private:
    static constexpr std::size_t no_index = static_cast<std::size_t>(-1);
    const Place* up_ = nullptr;
    std::string_view key_;
    std::size_t index_ = no_index;
};

[[noreturn]] void fault(const Place& where, const std::string& what) {
    throw ReplayError(where.text() + ": " + what);
}

int type_number(const json& object, const Place& where) {
    const auto it = object.find("type");
    if (it == object.end()) {
        fault(where, "\"type\" is missing");
    }
    // A number written with a fraction, such as 3.0, counts as a float and is refused too. The
    // range test comes before get<int>(), which would narrow silently: 3000000000 is above
    // 2147483647 and ends in a fault.
    if (!it->is_number_integer() || *it < std::numeric_limits<int>::min() ||
        *it > std::numeric_limits<int>::max()) {
        fault(Place(where, "type"), "expected a whole number");
    }
    return it->get<int>();
}

std::string name_text(const json& object, const Place& where) {
    const auto it = object.find("name");
    if (it == object.end()) {
        fault(where, "\"name\" is missing");
    }
    if (!it->is_string()) {
        fault(Place(where, "name"), "expected a text");
    }
    return it->get<std::string>();
}

// Returns null for a key that is missing or null, and a pointer to an empty list when the list is
// there but empty. The pointer leads into `object`, so it is valid only while the parsed document
// lives.
const json* optional_array(const json& object, const char* key, const Place& where) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    if (!it->is_array()) {
        fault(Place(where, key), "expected a list");
    }
    return &*it;
}

ReplaySensor parse_sensor(const json& j, const Place& where) {
    if (!j.is_object()) {
        fault(where, "expected an object");
    }
    ReplaySensor sensor;
    sensor.type = type_number(j, where);
    sensor.name = name_text(j, where);
    const auto it = j.find("value");
    // A missing value and an explicit null both leave the optional empty, which is distinct from a
    // reading of 0.
    if (it != j.end() && !it->is_null()) {
        if (!it->is_number()) {
            fault(Place(where, "value"), "expected a number or null");
        }
        sensor.value = it->get<double>();
    }
    return sensor;
}

// `level` counts from 1 for a top-level node.
ReplayNode parse_node(const json& j, const Place& where, std::size_t level) {
    // Checked before descending, so this also bounds the recursion: with a limit of 16, a node at
    // level 16 is read and one at level 17 is a fault. Each node level adds an object and an
    // array, so level 17 inside a sweeps series is at JSON depth 2 * 17 + 3 = 37. That is below
    // the limit of 64, so overly deep hardware gets this message with its place.
    if (level > max_replay_levels) {
        fault(where, "hardware nests deeper than " + std::to_string(max_replay_levels) + " levels");
    }
    if (!j.is_object()) {
        fault(where, "expected an object");
    }
    ReplayNode node;
    node.type = type_number(j, where);
    node.name = name_text(j, where);
    if (const json* sensors = optional_array(j, "sensors", where)) {
        node.sensors.reserve(sensors->size());
        for (std::size_t i = 0; i < sensors->size(); ++i) {
            node.sensors.push_back(parse_sensor((*sensors)[i], Place(where, "sensors", i)));
        }
    }
    if (const json* sub = optional_array(j, "sub", where)) {
        node.sub.reserve(sub->size());
        for (std::size_t i = 0; i < sub->size(); ++i) {
            node.sub.push_back(parse_node((*sub)[i], Place(where, "sub", i), level + 1));
        }
    }
    const auto fails = j.find("update_fails");
    if (fails != j.end() && !fails->is_null()) {
        if (!fails->is_boolean()) {
            fault(Place(where, "update_fails"), "expected true or false");
        }
        node.update_fails = fails->get<bool>();
    }
    return node;
}

ReplayTree parse_tree(const json& j, const Place& where) {
    if (!j.is_object()) {
        fault(where, "expected an object");
    }
    const auto it = j.find("hardware");
    // Unlike "sub" and "sensors", this list is required, which also catches a document that is no
    // replay at all. An empty list is accepted and gives a sweep without hardware.
    if (it == j.end() || !it->is_array()) {
        fault(where, "expected a \"hardware\" list");
    }
    ReplayTree tree;
    tree.reserve(it->size());
    for (std::size_t i = 0; i < it->size(); ++i) {
        tree.push_back(parse_node((*it)[i], Place(where, "hardware", i), 1));
    }
    return tree;
}

json parse_json(std::string_view text) {
    // The depth is measured on the raw text, before any JSON value is built from it.
    if (json_nesting_depth(text) > max_replay_json_depth) {
        throw ReplayError("the file nests deeper than " + std::to_string(max_replay_json_depth) +
                          " levels");
    }
    try {
        return json::parse(text.begin(), text.end());
    } catch (const json::parse_error& e) {
        throw ReplayError(std::string("not valid JSON: ") + e.what());
    } catch (const json::exception& e) {
        // A number out of range ({"a": 1e400}) and the like.
        throw ReplayError(std::string("unreadable JSON: ") + e.what());
    }
}

}  // namespace

std::vector<ReplayTree> parse_replay(std::string_view text) {
    const json root = parse_json(text);
    const Place top;
    if (!root.is_object()) {
        fault(top, "expected an object with \"hardware\" or \"sweeps\"");
    }
    std::vector<ReplayTree> series;
    // "sweeps" wins when the root has both keys; a "hardware" list beside it is then ignored.
    if (const auto sweeps = root.find("sweeps"); sweeps != root.end()) {
        // An empty series is refused, so a parsed result holds at least one tree.
        if (!sweeps->is_array() || sweeps->empty()) {
            fault(Place(top, "sweeps"), "expected a list of at least one tree");
        }
        series.reserve(sweeps->size());
        for (std::size_t i = 0; i < sweeps->size(); ++i) {
            series.push_back(parse_tree((*sweeps)[i], Place(top, "sweeps", i)));
        }
    } else {
        series.push_back(parse_tree(root, top));
    }
    return series;
}

std::vector<ReplayTree> read_replay_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw ReplayError("cannot read sensor replay file '" + path + "': " + std::strerror(errno));
    }
    std::string text;
    char chunk[1 << 16];
    // The last read normally comes up short and sets the fail and end flags while still delivering
    // bytes. The chunk is therefore appended by gcount() before the loop tests the stream again.
    while (in) {
        in.read(chunk, sizeof chunk);
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
        // Tested after each chunk, so an oversized file is dropped at most 64 KiB past the limit
        // instead of being read whole. A file of exactly 16 MiB still passes.
        if (text.size() > max_replay_file_size) {
            throw ReplayError("sensor replay file '" + path + "': larger than " +
                              std::to_string(max_replay_file_size >> 20) + " MiB");
        }
    }
    // Reaching the end also sets the fail flag, so only bad() tells a real read error from a
    // normal finish.
    if (in.bad()) {
        throw ReplayError("cannot read sensor replay file '" + path + "'");
    }
    try {
        return parse_replay(text);
    } catch (const ReplayError& e) {
        // Puts the file in front of the place, as in: sensor replay file 'a.json':
        // hardware[0].type: expected a whole number.
        throw ReplayError("sensor replay file '" + path + "': " + e.what());
    }
}

// ---- writing -------------------------------------------------------------

namespace {

json node_json(const ReplayNode& node) {
    json sensors = json::array();
    for (const ReplaySensor& s : node.sensors) {
        // A sensor without a reading is written as null, and the library also writes NaN and
        // infinity as null. All of them read back as an empty value.
        json value = s.value ? json(*s.value) : json(nullptr);
        sensors.push_back({{"type", s.type}, {"name", s.name}, {"value", value}});
    }
    json sub = json::array();
    for (const ReplayNode& n : node.sub) {
        sub.push_back(node_json(n));
    }
    json j = {{"type", node.type}, {"name", node.name}, {"sensors", sensors}, {"sub", sub}};
    // Written only when true, since the reader takes a missing key as false. The two lists are
    // written even when empty.
    if (node.update_fails) {
        j["update_fails"] = true;
    }
    return j;
}

}  // namespace

std::string replay_text(const ReplayTree& tree) {
    json hardware = json::array();
    for (const ReplayNode& node : tree) {
        hardware.push_back(node_json(node));
    }
    // Names from the system may hold bytes that are not UTF-8; replace them
    // rather than fail the dump.
    return json{{"hardware", hardware}}.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// ---- the replay tree -------------------------------------------------------

namespace {

// Holds its own copy of the data; the view from Name() is valid as long as the sensor is.
class FixedSensor : public platform::Sensor {
  public:
    explicit FixedSensor(const ReplaySensor& s) : s_(s) {}
    int SensorType() const override { return s_.type; }
    std::string_view Name() const override { return s_.name; }
    std::optional<double> Value() const override { return s_.value; }

  private:
    ReplaySensor s_;
};

}  // namespace

// Owns copies of one node's data and its whole subtree. Each child is held twice: by a unique_ptr
// that owns it and by a base-class pointer, because the interface returns spans of plain pointers.
// Growing the vectors moves the unique_ptrs but not the objects, so the plain pointers stay valid.
class ReplayComputer::Node : public platform::Hardware {
  public:
    explicit Node(const ReplayNode& data)
        : type_(data.type), name_(data.name), fails_(data.update_fails) {
        for (const ReplaySensor& s : data.sensors) {
            sensors_.push_back(std::make_unique<FixedSensor>(s));
            sensor_ptrs_.push_back(sensors_.back().get());
        }
        for (const ReplayNode& n : data.sub) {
            sub_.push_back(std::make_unique<Node>(n));
            sub_ptrs_.push_back(sub_.back().get());
        }
    }
    // Changes no reading: values differ between sweeps only because each series entry has nodes of
    // its own.
    void Update() override {
        if (fails_) {
            throw platform::SensorError("update of '" + name_ + "' failed");
        }
    }
    int HardwareType() const override { return type_; }
    std::string_view Name() const override { return name_; }
    std::span<platform::Hardware* const> SubHardware() override { return sub_ptrs_; }
    std::span<platform::Sensor* const> Sensors() override { return sensor_ptrs_; }

  private:
    int type_;
    std::string name_;
    bool fails_;
    std::vector<std::unique_ptr<platform::Sensor>> sensors_;
    std::vector<platform::Sensor*> sensor_ptrs_;
    std::vector<std::unique_ptr<Node>> sub_;
    std::vector<platform::Hardware*> sub_ptrs_;
};

ReplayComputer::ReplayComputer(std::vector<ReplayTree> series) {
    for (const ReplayTree& tree : series) {
        // Both references point into outer vectors that grow again only in the next round, so they
        // hold for this tree.
        auto& nodes = series_.emplace_back();
        auto& tops = tops_.emplace_back();
        for (const ReplayNode& n : tree) {
            nodes.push_back(std::make_unique<Node>(n));
            tops.push_back(nodes.back().get());
        }
    }
}

// Defined here because Node is incomplete in the header and the unique_ptrs need the full type to
// delete it. The same goes for DumpingComputer.
ReplayComputer::~ReplayComputer() = default;

void ReplayComputer::Open() {
    open_ = true;
}

std::span<platform::Hardware* const> ReplayComputer::Hardware() {
    // A call before Open() returns nothing and does not use up an entry.
    if (!open_ || tops_.empty()) {
        return {};
    }
    // With three entries, successive calls get 0, 1, 2, 2 and so on. Each call advances the count,
    // so enumerating twice within one sweep would move on two entries.
    const std::size_t entry = std::min(sweeps_, tops_.size() - 1);
    ++sweeps_;
    return tops_[entry];
}

// ---- the dump ----------------------------------------------------------------

// A node of the tree being dumped: passes everything through and notes
// whether its Update failed.
class DumpingComputer::Node : public platform::Hardware {
  public:
    explicit Node(platform::Hardware& inner) : inner_(inner) {}
    void Update() override {
        try {
            inner_.Update();
            failed_ = false;
        } catch (...) {
            // Only noted here; the rethrow lets the sweep meet the failure just as it would
            // without the wrapper. A later Update that succeeds clears the mark.
            failed_ = true;
            throw;
        }
    }
    int HardwareType() const override { return inner_.HardwareType(); }
    std::string_view Name() const override { return inner_.Name(); }
    std::span<platform::Hardware* const> SubHardware() override {
        // The child wrappers are made once and kept, so the ones whose Update the sweep called are
        // the same ones capture() asks for their failures.
        if (!sub_made_) {
            for (platform::Hardware* n : inner_.SubHardware()) {
                sub_.push_back(std::make_unique<Node>(*n));
                sub_ptrs_.push_back(sub_.back().get());
            }
            sub_made_ = true;
        }
        return sub_ptrs_;
    }
    std::span<platform::Sensor* const> Sensors() override { return inner_.Sensors(); }

    // Reads names and values from the wrapped node at the time of the call, so it must run while
    // the inner tree still holds that sweep's readings.
    ReplayNode capture() {
        ReplayNode node;
        node.type = HardwareType();
        node.name = std::string(Name());
        node.update_fails = failed_;
        for (const platform::Sensor* s : Sensors()) {
            node.sensors.push_back({s->SensorType(), std::string(s->Name()), s->Value()});
        }
        // Called for its side effect: if the sweep never went below this node, the child wrappers
        // are made now and the dump still shows the whole subtree.
        SubHardware();
        for (auto& n : sub_) {
            node.sub.push_back(n->capture());
        }
        return node;
    }

  private:
    // Not owned: the wrapped node belongs to the inner tree and must outlive any use of this
    // wrapper.
    platform::Hardware& inner_;
    bool failed_ = false;
    bool sub_made_ = false;
    std::vector<std::unique_ptr<Node>> sub_;
    std::vector<platform::Hardware*> sub_ptrs_;
};

DumpingComputer::DumpingComputer(std::unique_ptr<platform::Computer> inner, std::string path)
    : inner_(std::move(inner)), path_(std::move(path)) {}

DumpingComputer::~DumpingComputer() = default;

void DumpingComputer::Open() {
    // The caller sets the enable flags on this object, so they have to be handed on before the
    // inner tree opens.
    inner_->IsMotherboardEnabled = IsMotherboardEnabled;
    inner_->IsCpuEnabled = IsCpuEnabled;
    inner_->IsMemoryEnabled = IsMemoryEnabled;
    inner_->IsNetworkEnabled = IsNetworkEnabled;
    inner_->IsGpuEnabled = IsGpuEnabled;
    inner_->IsStorageEnabled = IsStorageEnabled;
    inner_->Open();
}

std::span<platform::Hardware* const> DumpingComputer::Hardware() {
    if (done_ || recording_) {
        // Later sweeps see the tree itself; a second enumeration within the
        // recorded sweep sees the same wrappers.
        return done_ ? inner_->Hardware() : std::span<platform::Hardware* const>(tops_);
    }
    // Set before the inner call, so a first sweep whose enumeration throws still counts as the
    // recorded one.
    recording_ = true;
    for (platform::Hardware* n : inner_->Hardware()) {
        nodes_.push_back(std::make_unique<Node>(*n));
        tops_.push_back(nodes_.back().get());
    }
    return tops_;
}

void DumpingComputer::sweep_finished() noexcept {
    if (done_ || !recording_) {
        return;
    }
    // Set before the writing starts, so a dump that fails is reported once and not tried again,
    // and later sweeps go straight to the inner tree. The wrappers are kept, so pointers given out
    // in the first sweep do not dangle.
    done_ = true;
    try {
        ReplayTree tree;
        for (auto& n : nodes_) {
            tree.push_back(n->capture());
        }
        // The text is complete before the file is opened, so a fault while capturing or formatting
        // leaves an existing file untouched.
        const std::string text = replay_text(tree);
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing flushes the buffer, so a write error that shows up only then, such as a full
        // disk, is still seen by the test below.
        out.close();
        if (!out) {
            throw std::runtime_error(std::strerror(errno));
        }
        console_line("Sensor tree written to " + path_);
    } catch (const std::exception& e) {
        console_line("Cannot write the sensor tree to " + path_ + ": " + e.what());
    }
}

}  // namespace vorlo::agent
