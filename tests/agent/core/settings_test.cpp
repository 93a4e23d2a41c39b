/*
 * Checks how the agent reads its settings files and saves its display choices, judging both the
 * values left in the structs and the exact console lines. A typical case writes one file into a
 * temporary folder, runs one reader on a fresh struct under a console capture, then compares. A
 * refused value leaves the default in place, except for a bad port name, which empties the port.
 * Two readers share custom_comm: the one for clientconfig.ini sets it, and the one for
 * custom_port.txt can replace or clear it. Saving goes through updateFile, and the last test
 * checks the model table.
 */
#include "agent/core/settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/console.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorlo::agent {
namespace {

namespace fs = std::filesystem;

class SettingsFiles : public ::testing::Test {
  protected:
    void SetUp() override { dir = testing::make_temp_dir(); }
    // Runs even when an ASSERT has ended the test body early, so the folder does not stay behind.
    void TearDown() override { fs::remove_all(dir); }

    // The stream is a temporary that closes at the end of the statement, so the content is in the
    // file before a reader opens it. Binary mode lets the "\r\n" cases arrive unchanged.
    void write(const std::string& name, const std::string& content) {
        std::ofstream(dir / name, std::ios::binary) << content;
    }
    // A missing file gives an empty string, the same as an empty one.
    std::string read(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Runs `f` and returns the console lines it printed.
    template <class F>
    std::vector<std::string> lines_of(F f) {
        std::vector<std::string> lines;
        // Collects lines only until this function returns. It is declared after the vector its
        // callback fills, so it is destroyed before it.
        ConsoleCapture capture([&](std::string_view l) { lines.emplace_back(l); });
        f();
        return lines;
    }

    fs::path dir;
};

// Apart from synchronous_gpu, each value differs from its default and from the other values, so a
// key that is skipped or stored in the wrong field shows up.
const std::string kFullConfig =
    "[client]\nmodel = 2\ndisk1_offset = 3\ndisk2_offset = 4\ngpu1_offset = 5\n"
    "gpu2_offset = 6\nsynchronous_gpu = 1\nusb_port = COM7\n";

TEST_F(SettingsFiles, NoFilesAtAllKeepDefaultsAndPrintOnlyTheClientError) {
    AgentConfig config;
    DisplayState display;
    // A missing clientconfig.ini is reported as a missing [client] section. The other three
    // readers stay silent when their file is absent, although an empty display_mode.txt does print
    // the current mode.
    const auto lines = lines_of([&] {
        read_clientconfig(config, dir);
        read_display_mode(display, dir);
        read_custom_port(config, dir);
        read_timezone(config, dir);
    });
    EXPECT_EQ(lines, std::vector<std::string>{"An error occurred: 'client'"});
    EXPECT_EQ(config.model, 3);
    EXPECT_EQ(config.disk1_offset, 0);
    EXPECT_EQ(config.disk2_offset, 1);
    EXPECT_EQ(config.gpu1_offset, 0);
    EXPECT_EQ(config.gpu2_offset, 1);
    EXPECT_TRUE(config.synchronous_gpu);
    EXPECT_EQ(config.custom_comm, "");
    EXPECT_EQ(config.mytimezone, 7);
    EXPECT_EQ(display_mode_line(display), "1-1-1-1");
    // These two are not part of the saved line compared above, so they are checked on their own.
    EXPECT_EQ(display.currentdisplayrotationtime.load(), 10);
    EXPECT_EQ(display.currentdisplaymode_2.load(), 1);
}

TEST_F(SettingsFiles, FullClientConfigIsReadInto) {
    write("clientconfig.ini", kFullConfig);
    AgentConfig config;
    // A complete file prints nothing as long as synchronous_gpu is 1; other values bring a notice.
    EXPECT_TRUE(lines_of([&] { read_clientconfig(config, dir); }).empty());
    EXPECT_EQ(config.model, 2);
    EXPECT_EQ(config.disk1_offset, 3);
    EXPECT_EQ(config.disk2_offset, 4);
    EXPECT_EQ(config.gpu1_offset, 5);
    EXPECT_EQ(config.gpu2_offset, 6);
    EXPECT_TRUE(config.synchronous_gpu);
    EXPECT_EQ(config.custom_comm, "COM7");
}

// Reading stops at the first bad key: keys before it keep their new values,
// the keys after it their defaults.
TEST_F(SettingsFiles, ClientConfigStopsAtTheFirstFault) {
    // The expected values show how far the reading got: model and disk1 come early, sync and port
    // after the faults in these cases.
    struct Case {
        std::string file;
        std::string line;
        int model, disk1;
        bool sync;
        std::string port;
    };
    // In the second case model and disk1_offset are stored as 1 and 2, then the missing
    // gpu1_offset ends the reading. The file's synchronous_gpu=0 and usb_port=COM1 are not taken,
    // so sync stays true and the port empty.
    const std::vector<Case> cases = {
        // "3.0" is not a whole number: every key stays at its default.
        {"[client]\nmodel=3.0\ndisk1_offset=5\nusb_port=COM1\n",
         "An error occurred: the value of 'model' is not a whole number: '3.0'", 3, 0, true, ""},
        // A missing gpu1_offset means usb_port is never read.
        {"[client]\nmodel=1\ndisk1_offset=2\ndisk2_offset=3\ngpu2_offset=1\nsynchronous_gpu=0\n"
         "usb_port=COM1\n",
         "An error occurred: 'gpu1_offset'", 1, 2, true, ""},
        // Key names are not case-sensitive.
        {"[client]\nMODEL=4\nDisk1_Offset=9\n", "An error occurred: 'disk2_offset'", 4, 9, true,
         ""},
        // The section name is.
        {"[Client]\nmodel=4\n", "An error occurred: 'client'", 3, 0, true, ""},
        // A model outside 1 to 7 has no row: it is refused like any bad value.
        {"[client]\nmodel=8\ndisk1_offset=5\n",
         "An error occurred: the value of 'model' must be a whole number from 1 to 7, not 8", 3, 0,
         true, ""},
        {"[client]\nmodel=0\n",
         "An error occurred: the value of 'model' must be a whole number from 1 to 7, not 0", 3, 0,
         true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write("clientconfig.ini", c.file);
        // A new struct for each case, or values stored by the case before would pass for defaults.
        AgentConfig config;
        const auto lines = lines_of([&] { read_clientconfig(config, dir); });
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
        EXPECT_EQ(config.model, c.model);
        EXPECT_EQ(config.disk1_offset, c.disk1);
        EXPECT_EQ(config.synchronous_gpu, c.sync);
        EXPECT_EQ(config.custom_comm, c.port);
    }
}

TEST_F(SettingsFiles, UnparseableClientConfigIsReportedAndKeepsDefaults) {
    // This fault breaks the parsing of the file as a whole, so not even the first model=2 is taken
    // and the default 3 remains. A bad single value would have kept the keys before it.
    write("clientconfig.ini", "[client]\nmodel=2\nmodel=5\n");  // a key given twice
    AgentConfig config;
    const auto lines = lines_of([&] { read_clientconfig(config, dir); });
    ASSERT_EQ(lines.size(), 1u);
    // The parser's own wording is left open: the line needs the usual prefix and some text after
    // it.
    EXPECT_EQ(lines[0].rfind("An error occurred: ", 0), 0u) << lines[0];
    EXPECT_GT(lines[0].size(), std::string("An error occurred: ").size());
    EXPECT_EQ(config.model, 3);
}

TEST_F(SettingsFiles, SynchronousGpuAndUsbPortValues) {
    struct Case {
        std::string sync, port;
        bool expect_sync;
        std::string expect_port;
    };
    // Only "1" switches synchronous sending on; "2" counts as off, just like "0". "AUTO" in
    // capitals is stored as an empty name, which means automatic discovery, while "auto" is kept
    // as a port name.
    const std::vector<Case> cases = {
        {"1", "AUTO", true, ""},
        {"0", "COM7", false, "COM7"},
        {"2", "auto", false, "auto"},
        {"1", "", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sync + " " + c.port);
        write("clientconfig.ini",
              "[client]\nmodel=3\ndisk1_offset=0\ndisk2_offset=1\ngpu1_offset=0\ngpu2_offset=1\n"
              "synchronous_gpu=" +
                  c.sync + "\nusb_port=" + c.port + "\n");
        AgentConfig config;
        const auto lines = lines_of([&] { read_clientconfig(config, dir); });
        // Switching it off is announced on the console, switching it on is not.
        if (c.expect_sync) {
            EXPECT_TRUE(lines.empty());
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{"Synchronous GPU sending is disabled."});
        }
        EXPECT_EQ(config.synchronous_gpu, c.expect_sync);
        EXPECT_EQ(config.custom_comm, c.expect_port);
    }
}

TEST_F(SettingsFiles, DisplayModeFileFields) {
    struct Case {
        std::string content;
        // The console line shows just the first two fields, so the other two can be checked only
        // through this one.
        std::string saved_line;  // the four fields after reading
        std::string console;
    };
    // Fields are taken from left to right until one is missing or unacceptable, and from there on
    // the defaults of 1 stay. "6-x-2-2" therefore gives 6-1-1-1: the two valid numbers after the x
    // are not used. In "5-3-10-2" the third field may have one digit only, so 10 ends the reading
    // and the final 2 is lost. Blanks around a number are dropped, and so is what follows the
    // fourth field.
    const std::vector<Case> cases = {
        {"5-1-2", "5-1-2-1", "Current Mode : 5,1"},
        {"7-1-1-3\n", "7-1-1-3", "Current Mode : 7,1"},
        {"7-1-1-3\r\nignored", "7-1-1-3", "Current Mode : 7,1"},
        {" 4 - 2 -1-2-9-x", "4-2-1-2", "Current Mode : 4,2"},
        {"", "1-1-1-1", "Current Mode : 1,1"},
        {"6-x-2-2", "6-1-1-1", "Current Mode : 6,1"},
        {"9--3-1", "9-1-1-1", "Current Mode : 9,1"},         // no negative value: "-" separates
        {"99999999999-2", "1-1-1-1", "Current Mode : 1,1"},  // beyond an int: not a number
        // Modes have two characters in the frame, the unit one: a wider value
        // is not read, nor is any field after it.
        {"42-7-3-5", "42-7-3-5", "Current Mode : 42,7"},  // no menu entry carries 42
        {"99-99-9-2147483647", "99-99-9-2147483647", "Current Mode : 99,99"},
        {"100-2-2-2", "1-1-1-1", "Current Mode : 1,1"},
        {"2147483647-1-1-1", "1-1-1-1", "Current Mode : 1,1"},
        {"5-2147483647-2-2", "5-1-1-1", "Current Mode : 5,1"},
        {"5-3-10-2", "5-3-1-1", "Current Mode : 5,3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        write("display_mode.txt", c.content);
        DisplayState display;
        const auto lines = lines_of([&] { read_display_mode(display, dir); });
        // A field that is not accepted brings no error line; the mode in force is printed either
        // way.
        EXPECT_EQ(lines, std::vector<std::string>{c.console});
        EXPECT_EQ(display_mode_line(display), c.saved_line);
    }
}

TEST_F(SettingsFiles, CustomPortFile) {
    struct Case {
        // from_ini stands for a port that usb_port has already set, since both files write to the
        // same field.
        std::string from_ini, file, expect, console;
    };
    // The first line counts, without the blanks and line end around it. The empty file matters: it
    // overrides COM7 instead of leaving it.
    const std::vector<Case> cases = {
        {"", "COM5\r\n", "COM5", "Custom COM Port : COM5"},
        {"COM7", "", "", "Custom COM Port : "},  // an empty file switches back to discovery
        {"COM7", "  /dev/ttyUSB1  \nsecond", "/dev/ttyUSB1", "Custom COM Port : /dev/ttyUSB1"},
    };
    for (const auto& c : cases) {
        write("custom_port.txt", c.file);
        AgentConfig config;
        config.custom_comm = c.from_ini;
        const auto lines = lines_of([&] { read_custom_port(config, dir); });
        EXPECT_EQ(lines, std::vector<std::string>{c.console});
        EXPECT_EQ(config.custom_comm, c.expect);
    }
}

// A name no path can have, or control characters that would reach the
// console: said once, and discovery runs.
TEST_F(SettingsFiles, BadCustomPortNameMeansAutomaticDiscovery) {
    // The messages carry the full path, so they have to be built from this test's folder.
    const std::string path = (dir / "custom_port.txt").string();
    const std::string too_long = "An error occurred: " + path +
                                 ": the port name is longer than 4096 bytes; using automatic "
                                 "discovery";
    const std::string control = "An error occurred: " + path +
                                ": the port name holds control characters; using automatic "
                                "discovery";
    struct Case {
        std::string what, file, expect, console;
    };
    // The limit is inclusive: 4096 bytes pass and 4097 do not. After an overlong first line the
    // COM5 below it is not tried. The NUL case passes its length of 9, because a plain literal
    // would end at the NUL and become a valid "COM5". The bytes C2 9B encode one control
    // character, whereas C3 A9 is a letter and must pass, so rejecting all bytes above 0x7F would
    // be wrong. Some literals are split because a hex escape would swallow a following 5 or C.
    const std::vector<Case> cases = {
        {"longest name", std::string(4096, 'p') + "\n", std::string(4096, 'p'),
         "Custom COM Port : " + std::string(4096, 'p')},
        {"one byte longer", std::string(4097, 'p'), "", too_long},
        {"a 1 MiB line", std::string(1 << 20, 'p') + "\nCOM5\n", "", too_long},
        {"escape sequence", "COM\x1b[2J5\n", "", control},
        {"NUL byte", std::string("COM5\0junk", 9), "", control},
        {"tab inside", "COM\t5", "", control},
        {"C1 control",
         "COM\xC2\x9B"
         "5",
         "", control},
        {"DEL", "COM5\x7F", "", control},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "COM5\r\n",
         "COM5", "Custom COM Port : COM5"},
        {"non-ASCII name", "/dev/tty\xC3\xA9", "/dev/tty\xC3\xA9",
         "Custom COM Port : /dev/tty\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write("custom_port.txt", c.file);
        AgentConfig config;
        // Starting with a port shows that a bad name clears it: the result is discovery, not a
        // return to the earlier setting.
        config.custom_comm = "COM7";  // from usb_port
        const auto lines = lines_of([&] { read_custom_port(config, dir); });
        EXPECT_EQ(lines, std::vector<std::string>{c.console});
        EXPECT_EQ(config.custom_comm, c.expect);
    }
}

TEST_F(SettingsFiles, TimezoneFile) {
    struct Case {
        std::string file;
        int expect;
        std::string console;
    };
    // Both ends of the range are accepted, -12 and +14, while -13 and 15 are refused. A number
    // outside it and text that is no whole number get different messages, and both leave the
    // default of 7. A leading plus is allowed but not printed: "+9" is shown as 9.
    const std::vector<Case> cases = {
        {"-5\n", -5, "TimeZone : -5"},
        {" +9 \r\n", 9, "TimeZone : 9"},
        {"-12", -12, "TimeZone : -12"},
        {"+14", 14, "TimeZone : 14"},
        // The frame gives the offset three characters; the world's zones lie from -12 to +14.
        {"99", 7, "timezone.txt holds 99 hours, outside -12 to +14; the offset stays 7"},
        {"-13", 7, "timezone.txt holds -13 hours, outside -12 to +14; the offset stays 7"},
        {"15", 7, "timezone.txt holds 15 hours, outside -12 to +14; the offset stays 7"},
        {"2147483647", 7,
         "timezone.txt holds 2147483647 hours, outside -12 to +14; the offset stays 7"},
        {"5.5", 7, "timezone.txt does not hold a whole number of hours; the offset stays 7"},
        {"", 7, "timezone.txt does not hold a whole number of hours; the offset stays 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write("timezone.txt", c.file);
        // Starts again at the default, so the 7 expected after a refusal cannot be left over from
        // another row.
        AgentConfig config;
        const auto lines = lines_of([&] { read_timezone(config, dir); });
        EXPECT_EQ(lines, std::vector<std::string>{c.console});
        EXPECT_EQ(config.mytimezone, c.expect);
    }
}

TEST_F(SettingsFiles, UpdateFileWritesTheFourFieldsWithoutLineEnd) {
    DisplayState display;
    // No file exists yet, so this save has to create it; success prints nothing.
    EXPECT_TRUE(lines_of([&] { updateFile(display, dir); }).empty());
    EXPECT_EQ(read("display_mode.txt"), "1-1-1-1");

    // The mode is the first saved field and the temp the third, which turns 1-1-1-1 into 8-1-2-1.
    display.currentdisplaymode = 8;
    display.currentdisplaytemp = 2;
    display.currentdisplayrotationtime = 30;  // not saved
    display.currentdisplaymode_2 = 4;         // not saved
    // The old content is longer than the new line, so a save that merely wrote over the start
    // would leave a tail behind.
    write("display_mode.txt", "a much longer previous content\nwith two lines\n");
    updateFile(display, dir);
    EXPECT_EQ(read("display_mode.txt"), "8-1-2-1");

    // Only the file itself is left in the folder: no temporary file remains.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);

    // Written and read back side by side.
    DisplayState back;
    // Called through lines_of just to keep the "Current Mode" line off the test's console; the
    // result is not needed.
    lines_of([&] { read_display_mode(back, dir); });
    EXPECT_EQ(display_mode_line(back), "8-1-2-1");
}

TEST_F(SettingsFiles, UpdateFileFailureIsSaidOnceAndCreatesNothing) {
    DisplayState display;
    // The folder does not exist: nothing can be written, and that is said.
    const std::string told = (dir / "missing" / "display_mode.txt").string() +
                             " could not be written; display choices are not saved";
    EXPECT_EQ(lines_of([&] { updateFile(display, dir / "missing"); }),
              std::vector<std::string>{told});
    // The second failure with the same display is silent, so repeated mode changes do not fill the
    // console.
    EXPECT_TRUE(lines_of([&] { updateFile(display, dir / "missing"); }).empty());
    // Saving must not create the folder on its own.
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(SettingsFiles, AFailingSaveIsSaidOnceUntilASaveSucceeds) {
    DisplayState display;
    // The outcome of each save in turn. The stub takes one entry per call, so the list must hold
    // as many as there are calls to updateFile below: front() on an empty vector is undefined.
    std::vector<bool> results = {false, false, true, true, false};
    std::vector<std::string> contents;
    // Takes the place of the real file write, so failures can be produced at will. It also checks
    // the path and records the content it was given.
    auto replace = [&](const fs::path& path, std::string_view content) {
        EXPECT_EQ(path, dir / "display_mode.txt");
        contents.emplace_back(content);
        const bool ok = results.front();
        results.erase(results.begin());
        return ok;
    };
    const std::vector<std::string> told = {(dir / "display_mode.txt").string() +
                                           " could not be written; display choices are not saved"};
    display.currentdisplaymode = 5;
    // The five calls follow the list: the first failure is told and the second is silent, two
    // saves succeed without a word, and the last failure is told again because a success came
    // between.
    EXPECT_EQ(lines_of([&] { updateFile(display, dir, replace); }), told);
    EXPECT_TRUE(lines_of([&] { updateFile(display, dir, replace); }).empty());
    EXPECT_TRUE(lines_of([&] { updateFile(display, dir, replace); }).empty());
    EXPECT_TRUE(lines_of([&] { updateFile(display, dir, replace); }).empty());
    EXPECT_EQ(lines_of([&] { updateFile(display, dir, replace); }), told);
    // All five calls reached the stub with the full line: an earlier failure does not stop later
    // attempts.
    EXPECT_EQ(contents, std::vector<std::string>(5, "5-1-1-1"));
}

TEST(ModelTable, RowsAndTheirChipFamilies) {
    struct Case {
        int model;
        const char* prefix;
        const char* serialtype;
        RotationKind rotation;
        const char* howto;
    };
    // Models 2 and 5 share prefix and chip family and differ only in rotation, so the prefix does
    // not identify a model. The last two prefixes have no trailing space, unlike the others.
    const Case cases[] = {
        {1, "Vorlo ULMET ", "CP210", RotationKind::None, "/howto_eng.php"},
        {2, "Vorlo TAMSO ", "CH340", RotationKind::Oled, "/howto_eng.php"},
        {3, "Vorlo VASK/Morrow/Lenta ", "CP210", RotationKind::Tft, "/howto_vask.php"},
        {4, "Vorlo PERRIN ", "CP210", RotationKind::None, "/howto_eng.php"},
        {5, "Vorlo TAMSO ", "CH340", RotationKind::None, "/howto_eng.php"},
        {6, "Vorlo FENN", "CH340", RotationKind::None, "/howto_eng.php"},
        {7, "Vorlo Torro", "CH340", RotationKind::None, "/howto_eng.php"},
    };
    for (const auto& c : cases) {
        const ModelRow* row = model_row(c.model);
        // Fatal, because the row is dereferenced right after it.
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->menu_prefix, c.prefix);
        EXPECT_STREQ(row->serialtype, c.serialtype);
        EXPECT_EQ(row->rotation, c.rotation);
        EXPECT_STREQ(row->howto_path, c.howto);
    }
    // The numbers just outside the table give null, so callers have to check. read_clientconfig
    // refuses the same two values.
    EXPECT_EQ(model_row(0), nullptr);
    EXPECT_EQ(model_row(8), nullptr);
}

}  // namespace
}  // namespace vorlo::agent
