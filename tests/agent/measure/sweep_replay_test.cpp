// Replay files, the dump of the first sweep, and the loader with its two attempts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "agent/measure/sensor_loader.hpp"
#include "sweep_fixture.hpp"
#include "tests/support/env_var.hpp"
#include "tests/support/null_stdin.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorlo::testing::sweep {
namespace {

namespace fs = std::filesystem;

struct TempDir {
    std::string file(const std::string& name, const std::string& text) const {
        const std::string p = temp.file(name);
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete when its path is returned.
        std::ofstream(p) << text;
        return p;
    }
    testing::TempDir temp;
    // Has to stay below `temp`: members are initialised in declaration order, and this one is
    // taken from it.
    const fs::path path = temp.path();
};

// A file that cannot be opened reads as an empty string, not as an error.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A bare "hardware" list is a series of one tree. A null value and a left-out value both become an
// empty optional, never 0; missing sensor lists become empty ones, and a type the sweep has no
// number for, such as 99, is kept as it is.
TEST(Replay, ParsesATreeWithDefaults) {
    const auto series = agent::parse_replay(R"({"hardware": [
        {"type": 2, "name": "CPU X", "sensors": [
            {"type": 4, "name": "CPU Package", "value": 51.5},
            {"type": 3, "name": "CPU Core #1", "value": null},
            {"type": 5, "name": "CPU Core #2"}],
         "sub": [{"type": 2, "name": "inner"}]},
        {"type": 99, "name": "odd", "update_fails": true}]})");
    ASSERT_EQ(series.size(), 1u);
    const auto& tree = series[0];
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree[0].name, "CPU X");
    ASSERT_EQ(tree[0].sensors.size(), 3u);
    EXPECT_EQ(tree[0].sensors[0].value, 51.5);
    EXPECT_FALSE(tree[0].sensors[1].value);
    EXPECT_FALSE(tree[0].sensors[2].value);
    ASSERT_EQ(tree[0].sub.size(), 1u);
    EXPECT_TRUE(tree[0].sub[0].sensors.empty());
    EXPECT_FALSE(tree[0].update_fails);
    EXPECT_EQ(tree[1].type, 99);
    EXPECT_TRUE(tree[1].update_fails);
}

// Sweep n reads tree min(n, last), so three sweeps over two trees use entries 0, 1 and 1. The last
// tree repeats for as long as sweeping goes on.
TEST(Replay, SeriesGivesEntryMinOfSweepAndLast) {
    agent::ReplayComputer computer(agent::parse_replay(R"({"sweeps": [
        {"hardware": [{"type": 2, "name": "A", "sensors": [{"type": 4, "name": "CPU Package", "value": 40}]}]},
        {"hardware": [{"type": 2, "name": "B", "sensors": [{"type": 4, "name": "CPU Package", "value": 50}]}]}]})"));
    computer.Open();
    auto snap = started();
    EXPECT_EQ(sweep_into(computer, snap).result, 40);
    EXPECT_EQ(sweep_into(computer, snap).result, 50);
    EXPECT_EQ(sweep_into(computer, snap).result, 50);
    EXPECT_EQ(snap.cpuname, "B");
}

// A single tree whose first node holds `levels` nodes in all, each the only
// "sub" of the one before.
std::string nested_nodes(std::size_t levels) {
    std::string text = R"({"hardware": [)";
    // Both loops run levels - 1 times, so each opened "sub" list is closed again; the leaf in the
    // middle is the remaining level. With one level neither loop runs.
    for (std::size_t i = 1; i < levels; ++i) {
        text += R"({"type": 1, "name": "n", "sub": [)";
    }
    text += R"({"type": 1, "name": "leaf"})";
    for (std::size_t i = 1; i < levels; ++i) {
        text += "]}";
    }
    return text + "]}";
}

// `hardware[0]` is itself level 1, so sixteen steps down name the node at level 17, the first one
// beyond the bound.
std::string sub_path(std::size_t subs) {
    std::string path = "hardware[0]";
    for (std::size_t i = 0; i < subs; ++i) {
        path += ".sub[0]";
    }
    return path;
}

TEST(Replay, DepthAtTheBoundReads) {
    const auto series = agent::parse_replay(nested_nodes(16));
    const agent::ReplayNode* n = &series[0][0];
    // Fifteen steps lead from the first level to the sixteenth, the deepest that is accepted.
    for (int i = 1; i < 16; ++i) {
        ASSERT_EQ(n->sub.size(), 1u);
        n = &n->sub[0];
    }
    EXPECT_EQ(n->name, "leaf");
}

TEST(Replay, FaultsNameTheirPlace) {
    struct Case {
        std::string text;
        std::string fault;
    };
    // Two bounds are told apart here. Seventeen nodes make 35 JSON levels, counting the outer
    // object, its list, and an object and a list per node down to the leaf; that is under 64, so
    // the node bound reports the place. With 20,000 nodes the JSON bound reports first. The run of
    // opening braces is incomplete JSON as well, yet its depth is what gets reported.
    for (
        const Case& c : {
            // deeper than hardware goes, in nodes or in any JSON
            Case{nested_nodes(17), sub_path(16) + ": hardware nests deeper than 16 levels"},
            Case{nested_nodes(20000), "the file nests deeper than 64 levels"},
            Case{R"({"hardware": [], "x": )" + std::string(65, '[') + std::string(65, ']') + "}",
                 "the file nests deeper than 64 levels"},
            Case{std::string(100000, '{'), "the file nests deeper than 64 levels"},
            // numbers past the range of a double are a fault of the file
            Case{R"({"a":1e400})", "unreadable JSON"},
            Case{
                R"({"hardware": [{"type": 2, "name": "x", "sensors": [{"type": 4, "name": "t", "value": -1e999}]}]})",
                "unreadable JSON"},
            Case{"{", "not valid JSON"},
            Case{"[]", "top level"},
            Case{R"({"sweeps": []})", "sweeps"},
            Case{R"({"hardware": [{"name": "x"}]})", "hardware[0]: \"type\" is missing"},
            Case{R"({"hardware": [{"type": 1.5, "name": "x"}]})", "hardware[0].type"},
            Case{
                R"({"hardware": [{"type": 2, "name": "x", "sensors": [{"type": 4, "name": "t", "value": "hot"}]}]})",
                "hardware[0].sensors[0].value"},
            Case{R"({"hardware": [{"type": 2, "name": 7}]})", "hardware[0].name"},
        }) {
        try {
            agent::parse_replay(c.text);
            // Reached only if nothing was thrown. The text is cut because some cases run to
            // 100,000 characters or more.
            ADD_FAILURE() << c.text.substr(0, 80);
        } catch (const agent::ReplayError& e) {
            // Only a part of the message is compared, so wording around the fault may change. An
            // exception of another type is not caught here and fails the test.
            EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
        }
    }
}

TEST(Replay, FileFaultNamesTheFile) {
    TempDir dir;
    // Sizes around the bound, padded with blanks (cheap to parse).
    const std::string tree = R"({"hardware": []})";
    // Padded to exactly 16 << 20 = 16,777,216 bytes, the largest size accepted; the next file is
    // one byte longer and must be refused.
    const std::string at_bound =
        dir.file("at.json", tree + std::string((16 << 20) - tree.size(), ' '));
    const std::string huge =
        dir.file("huge.json", tree + std::string((16 << 20) - tree.size() + 1, ' '));
    struct Case {
        std::string path;
        std::string fault;
    } cases[] = {
        {dir.file("bad.json", "{\"hardware\": 3}"), "expected a \"hardware\" list"},
        {huge, "larger than 16 MiB"},
        {dir.file("range.json", R"({"a":1e400})"), "unreadable JSON"},
        {dir.file("deep.json", nested_nodes(20000)), "nests deeper than 64 levels"},
        {(dir.path / "missing.json").string(), "No such file"},
    };
    for (const Case& c : cases) {
        try {
            agent::read_replay_file(c.path);
            ADD_FAILURE() << c.path;
        } catch (const agent::ReplayError& e) {
            // The parser's fault alone would not tell which file to look at, so the path must be
            // in the message as well.
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
        }
    }
    // Confirms that the padded file really has the full size; otherwise the next check would prove
    // nothing about the bound.
    EXPECT_EQ(fs::file_size(at_bound), std::size_t{16} << 20);
    // An empty hardware list is still a series with one tree in it, hence `at(0)`.
    EXPECT_TRUE(agent::read_replay_file(at_bound).at(0).empty());
}

TEST(Dump, FirstSweepRoundTrips) {
    TempDir dir;
    // Chosen to cover what a dump could lose: fractions, a very small value, a sensor without a
    // value, a nested node and a name with a non-ASCII character.
    const ReplayTree tree = {
        node(kCpu, "Intel(R) Core(TM) i5-8400",
             {sensor(kLoad, "CPU Core #1", 12.25), sensor(kTemp, "CPU Package", 48),
              sensor(kClock, "CPU Core #1", {})},
             {node(1, "sub", {sensor(kTemp, "x", 1e-3)})}),
        node(kNvidia, "NVIDIA GeForce RTX 3060 \xc3\xa9",
             {sensor(kSmallData, "GPU Memory Total", 12288)}),
        disk("WDC WD10EZEX", 123456.789, 37.6),
    };
    const std::string path = (dir.path / "dump.json").string();
    // The second tree differs from the first, so a sweep that was dumped by mistake or not passed
    // through would show.
    agent::DumpingComputer computer(std::make_unique<agent::ReplayComputer>(
                                        std::vector<ReplayTree>{tree, {disk("later", 1, 1)}}),
                                    path);
    computer.Open();
    auto snap = started();
    const auto first = sweep_into(computer, snap);
    ASSERT_EQ(first.lines, std::vector<std::string>{"Sensor tree written to " + path});
    // Kept before the second sweep, to prove below that the file was not touched again.
    const std::string written = slurp(path);
    sweep_into(computer, snap);  // later sweeps pass through and do not rewrite
    EXPECT_EQ(slurp(path), written);
    EXPECT_EQ(snap.disk1name, "later");

    const auto back = agent::read_replay_file(path);
    // The computer had two trees to give, but the dump holds just the one from the first sweep.
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(agent::replay_text(back[0]), agent::replay_text(tree));
    EXPECT_EQ(back[0][2].sensors[1].value, 123456.789);
    // The missing value has to come back as missing; written as 0 it would replay as a real
    // reading.
    EXPECT_FALSE(back[0][0].sensors[2].value);
    // Replaying the dump gives the same snapshot as the original tree.
    auto a = started();
    auto b = started();
    const auto ra = sweep_tree(tree, a);
    const auto rb = sweep_tree(back[0], b);
    EXPECT_EQ(ra.result, rb.result);
    EXPECT_EQ(a.disk1read, b.disk1read);
    EXPECT_EQ(a.gpuname, b.gpuname);
}

TEST(Dump, FailedFirstSweepMarksTheNode) {
    TempDir dir;
    ReplayNode broken = node(kSsd, "D", {sensor(kLoad, "Used Space", 5)});
    // This is the second node, so the one before it updates normally and must not be marked.
    broken.update_fails = true;
    const std::string path = (dir.path / "dump.json").string();
    agent::DumpingComputer computer(std::make_unique<agent::ReplayComputer>(
                                        std::vector<ReplayTree>{{node(kCpu, "C", {}), broken}}),
                                    path);
    computer.Open();
    auto snap = started();
    // The failure still reaches the caller: dumping records the tree but does not swallow the
    // exception. The file read next was written all the same.
    EXPECT_TRUE(sweep_into(computer, snap).failed);
    const auto back = agent::read_replay_file(path);
    ASSERT_EQ(back[0].size(), 2u);
    EXPECT_FALSE(back[0][0].update_fails);
    EXPECT_TRUE(back[0][1].update_fails);
}

TEST(Dump, UnwritableFileIsReportedNotFatal) {
    TempDir dir;
    // The parent folders do not exist and are not created, so opening the file fails.
    const std::string path = (dir.path / "no/such/folder/dump.json").string();
    agent::DumpingComputer computer(
        std::make_unique<agent::ReplayComputer>(std::vector<ReplayTree>{{node(kCpu, "C", {})}}),
        path);
    computer.Open();
    auto snap = started();
    const auto out = sweep_into(computer, snap);
    EXPECT_FALSE(out.failed);
    ASSERT_EQ(out.lines.size(), 1u);
    // Only the beginning is compared, leaving the message free to go on with a reason after the
    // path.
    EXPECT_TRUE(out.lines[0].starts_with("Cannot write the sensor tree to " + path));
}

// ---- the loader ----

// A source whose attempts fail or succeed as told.
class ScriptedSource : public agent::SensorSource {
  public:
    // Loading and opening fail separately: the first two flags decide whether an attempt yields a
    // computer, the third whether that computer can then be opened.
    ScriptedSource(bool plain_ok, bool folder_ok, bool open_ok = true)
        : plain_ok_(plain_ok), folder_ok_(folder_ok), open_ok_(open_ok) {}
    std::unique_ptr<platform::Computer> load_plain() override { return make(plain_ok_, "plain"); }
    std::unique_ptr<platform::Computer> load_from(const std::string& dir) override {
        // Noted before the attempt can fail, so the directory is known even when loading from it
        // throws.
        folder = dir;
        return make(folder_ok_, "folder");
    }
    std::string folder;

  private:
    class Tree : public agent::ReplayComputer {
      public:
        explicit Tree(bool open_ok)
            : ReplayComputer(std::vector<ReplayTree>{}), open_ok_(open_ok) {}
        void Open() override {
            if (!open_ok_) {
                throw platform::SensorError("no access");
            }
            flags = {IsMotherboardEnabled, IsCpuEnabled, IsMemoryEnabled,
                     IsNetworkEnabled,     IsGpuEnabled, IsStorageEnabled};
        }
        std::vector<bool> flags;
        bool open_ok_;
    };
    std::unique_ptr<platform::Computer> make(bool ok, const char* where) {
        if (!ok) {
            // The loader prints this text, so the tests can tell from the console which attempt
            // failed.
            throw std::runtime_error(std::string("cannot load ") + where);
        }
        return std::make_unique<Tree>(open_ok_);
    }
    bool plain_ok_, folder_ok_, open_ok_;
};

struct Loaded {
    std::unique_ptr<platform::Computer> computer;
    std::vector<std::string> lines;
    // Counts calls of the callback that would wait for Enter, so no test depends on a keyboard.
    int waits = 0;
};

Loaded load(agent::SensorSource& source) {
    Loaded out;
    ConsoleCapture capture([&](std::string_view line) { out.lines.emplace_back(line); });
    out.computer = agent::initialize_openhardwaremonitor(source, "/res", [&] { ++out.waits; });
    return out;
}

TEST(Loader, FirstAttemptOpensWithTheFlags) {
    ScriptedSource source(true, true);
    const auto out = load(source);
    ASSERT_NE(out.computer, nullptr);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"Try Mode 1", "Mode 1 -> Success"}));
    // The prompt belongs to the final failure only; success in either mode does not wait.
    EXPECT_EQ(out.waits, 0);
    EXPECT_FALSE(out.computer->IsMotherboardEnabled);
    EXPECT_TRUE(out.computer->IsCpuEnabled && out.computer->IsMemoryEnabled &&
                out.computer->IsNetworkEnabled && out.computer->IsGpuEnabled &&
                out.computer->IsStorageEnabled);
}

TEST(Loader, SecondAttemptFromTheResourceDirectory) {
    ScriptedSource source(false, true);
    const auto out = load(source);
    ASSERT_NE(out.computer, nullptr);
    EXPECT_EQ(source.folder, "/res");
    // The failure of the first mode is printed and then passed over: the loader goes on to the
    // second mode, and the caller just sees a computer.
    EXPECT_EQ(out.lines,
              (std::vector<std::string>{"Try Mode 1", "An exception occurred: cannot load plain",
                                        "Try Mode 2", "Mode 2 -> Success"}));
}

TEST(Loader, BothAttemptsFailingPromptAndGiveUp) {
    ScriptedSource source(false, false);
    const auto out = load(source);
    // A null pointer is how the loader reports failure; neither exception leaves it.
    EXPECT_EQ(out.computer, nullptr);
    EXPECT_EQ(out.waits, 1);
    ASSERT_FALSE(out.lines.empty());
    EXPECT_EQ(out.lines.back(), "Mode 2 Fail .. Quitting.. Press enter to close");
    EXPECT_EQ(out.lines[0], "Try Mode 1");
    // Index 2, because the first attempt's exception text stands between the two headings.
    EXPECT_EQ(out.lines[2], "Try Mode 2");
}

// Both loads succeed here, but `Open` throws each time. Opening is thus part of an attempt, and
// its failure leads to the second mode and then to the prompt just as a failed load does.
TEST(Loader, OpenFailureGivesUpToo) {
    ScriptedSource source(true, true, false);
    const auto out = load(source);
    EXPECT_EQ(out.computer, nullptr);
    EXPECT_EQ(out.waits, 1);
    EXPECT_EQ(out.lines.back(), "Mode 2 Fail .. Quitting.. Press enter to close");
}

// The agent's loader reads its environment; restores it afterwards.
struct Env : testing::ScopedEnv {
    Env(const char* name, const std::string& value) : ScopedEnv(name, value) {}
};

TEST(Loader, ReplayFileFromEnvironmentThenResourceDirectory) {
    TempDir dir;
    dir.file(
        "tree.json",
        R"({"hardware": [{"type": 2, "name": "Replayed", "sensors": [{"type": 4, "name": "CPU Package", "value": 44}]}]})");
    const std::string dump = (dir.path / "dump.json").string();
    Env replay("TRAYLINK_SENSOR_REPLAY", "tree.json");  // relative: not in the working directory
    Env dumping("TRAYLINK_SENSOR_DUMP", dump);
    std::vector<std::string> lines;
    std::unique_ptr<platform::Computer> computer;
    {
        // The inner block ends this capture before the sweep below installs one of its own.
        ConsoleCapture capture([&](std::string_view line) { lines.emplace_back(line); });
        computer = agent::initialize_openhardwaremonitor(dir.path.string());
    }
    ASSERT_NE(computer, nullptr);
    // The lines are the first heading, the failure naming the replay file, the second heading and
    // the success. Asserted, since the fixed indices below rely on it.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[1].find("tree.json"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[3], "Mode 2 -> Success");
    auto snap = started();
    // This sweep also writes the dump, so it has to come before the dump is read back.
    EXPECT_EQ(sweep_into(*computer, snap).result, 44);
    EXPECT_EQ(snap.cpuname, "Replayed");
    // With both variables set, the replayed tree is what gets dumped.
    EXPECT_EQ(agent::read_replay_file(dump)[0][0].name, "Replayed");
}

TEST(Loader, UnreadableReplayEndsWithThePrompt) {
    NullStdin no_input;
    TempDir dir;
    // The file exists but does not parse, so the failure comes from its content and not from a
    // wrong path.
    const std::string bad = dir.file("bad.json", "not json");
    Env replay("TRAYLINK_SENSOR_REPLAY", bad);
    std::vector<std::string> lines;
    std::unique_ptr<platform::Computer> computer;
    {
        ConsoleCapture capture([&](std::string_view line) { lines.emplace_back(line); });
        // Standard input is not a terminal: the prompt must not wait.
        computer = agent::initialize_openhardwaremonitor(dir.path.string());
    }
    EXPECT_EQ(computer, nullptr);
    // Guards the fixed index below, which expects the first attempt's failure right after its
    // heading.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines[1].find(bad), std::string::npos);
    EXPECT_NE(lines[1].find("not valid JSON"), std::string::npos);
    EXPECT_EQ(lines.back(), "Mode 2 Fail .. Quitting.. Press enter to close");
}

}  // namespace
}  // namespace vorlo::testing::sweep
