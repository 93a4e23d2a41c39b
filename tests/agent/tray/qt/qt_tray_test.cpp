// The Qt tray draws the menu model: texts, marks, greyed entries, submenus;
// the menu is refreshed as it opens, and refreshes asked from another thread
// are carried out on the tray thread while it is open; refreshing makes no new
// Qt objects.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QPoint>
#include <string>
#include <thread>
#include <vector>

#include "agent/tray/menu_trees.hpp"
#include "agent/tray/qt/qt_tray.hpp"
#include "common/console.hpp"
#include "tests/agent/tray/menu_harness.hpp"

// The system's font library keeps a cache for the life of the process; the
// leak checker is told that it is not ours.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer looks this function up by name, hence the C linkage. A leak is ignored when
    // its allocation stack goes through a module matching the pattern.
    return "leak:libfontconfig.so\n";
}

namespace vorlo::testing {
namespace {

using agent::tray::EntryKind;
using agent::tray::Menu;
using agent::tray::QtTray;
using Lines = std::vector<std::string>;

// Qt allows one application object per process, so all tests share this one, made on the first
// call and never deleted. The platform has to be set before the constructor, which loads it; a
// value already in the environment wins. QApplication keeps references to argc and argv, so these
// must live as long as it does and are static.
QApplication& app() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static int argc = 1;
    static char name[] = "tray-test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// A QPixmap needs a running GUI application, so app() has to be called first.
QIcon test_icon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::darkGreen);
    return QIcon(pixmap);
}

// "<text>[ (x)| ( )][ greyed]" per entry, submenus indented, as the model
// says it should look now.
void model_lines(const Menu& menu, int depth, Lines& out) {
    // Reads the live values at each call, so the result is only comparable with a drawing made
    // since the last change.
    for (const auto& e : menu) {
        std::string line(static_cast<std::size_t>(depth) * 2, ' ');
        line += e.current_text();
        if (e.kind == EntryKind::radio) {
            line += e.is_marked() ? " (x)" : " ( )";
        }
        if (!e.is_enabled()) {
            line += " greyed";
        }
        out.push_back(line);
        model_lines(e.children, depth + 1, out);
    }
}

// The same, as Qt has drawn it.
void drawn_lines(const QMenu& menu, int depth, Lines& out) {
    for (const QAction* a : menu.actions()) {
        std::string line(static_cast<std::size_t>(depth) * 2, ' ');
        // Qt takes a single ampersand as a shortcut marker and shows a doubled one as a literal,
        // so the drawn "Connected && ready" stands for the model's "Connected & ready".
        line += a->text().replace(QLatin1String("&&"), QLatin1String("&")).toStdString();
        // Only checkable actions get a mark column, so a non-radio entry drawn as checkable would
        // differ from the model's line.
        if (a->isCheckable()) {
            line += a->isChecked() ? " (x)" : " ( )";
        }
        if (!a->isEnabled()) {
            line += " greyed";
        }
        out.push_back(line);
        if (a->menu() != nullptr) {
            drawn_lines(*a->menu(), depth + 1, out);
        }
    }
}

Lines model_lines(const Menu& menu) {
    Lines out;
    model_lines(menu, 0, out);
    return out;
}

// Only reads what is drawn and triggers no refresh, which lets the tests see an outdated menu.
Lines drawn_lines(QtTray& tray) {
    Lines out;
    drawn_lines(*tray.menu(), 0, out);
    return out;
}

// Depth first, returning the first exact match or null. The text is Qt's own, so an ampersand
// would have to be given doubled. The action stays owned by its menu.
QAction* find_action(QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions()) {
        if (a->text() == text) {
            return a;
        }
        if (a->menu() != nullptr) {
            if (QAction* found = find_action(*a->menu(), text)) {
                return found;
            }
        }
    }
    return nullptr;
}

void open_menu(QtTray& tray) {
    // popup() returns at once, where exec() would block until the menu closes.
    tray.menu()->popup(QPoint(0, 0));
    QCoreApplication::processEvents();
}

class QtTrayTest : public ::testing::TestWithParam<int> {
  protected:
    // Runs before the test body, which needs the application for its icon and tray.
    void SetUp() override { app(); }
    MenuFixture f;
};

// Walks the menu through closed, open, closed and open again, changing the values before each
// step. The model's lines are computed anew whenever the drawing should have caught up, and a kept
// older list is used where it should not have.
TEST_P(QtTrayTest, DrawsTheModelBeforeAndAfterARefreshFromAnotherThread) {
    const Menu menu = agent::tray::build_menu(GetParam(), f.values);
    QtTray tray(QStringLiteral("test"), test_icon(), "Vorlo", menu);
    EXPECT_EQ(tray.objectName(), "test");
    const Lines before = model_lines(menu);
    // The constructor alone must draw the full state; the menu has not been opened yet.
    EXPECT_EQ(drawn_lines(tray), before);

    // The worker's values change: firmware, devices, status texts, modes.
    f.link.hwver = 1.85;
    // Two devices enable "Display #2" on model 2. The ampersand in the next text tests the
    // escaping, and mode 13 marks an entry inside a submenu on model 3. Models without such
    // entries must simply match their own lines.
    f.link.numberofdevice = 2;
    f.link.connectstatus.store("Connected & ready");
    f.frame_rate.fps = -1;
    f.display.currentdisplaymode = 13;
    f.display.currentdisplaymode_2 = 16;
    f.display.currentdisplaytemp = 2;
    f.display.currentdisplayrotation = 3;
    const auto ask_from_worker = [&tray] {
        // Two requests in a row check that repeats do no harm. The join makes sure both were made
        // before the test goes on, so what follows depends only on the event loop.
        std::thread worker([&] {
            tray.request_menu_refresh();
            tray.request_menu_refresh();
        });
        worker.join();
    };
    // Closed: nothing is queued for the tray thread; opening brings it up to date.
    ask_from_worker();
    QCoreApplication::processEvents();
    EXPECT_EQ(drawn_lines(tray), before) << "a closed menu is refreshed when it opens";
    open_menu(tray);
    EXPECT_TRUE(tray.menu_open());
    const Lines opened = model_lines(menu);
    EXPECT_EQ(drawn_lines(tray), opened);

    // Open: requests are carried out on the tray thread.
    f.link.connectstatus.store("Connected again");
    f.display.currentdisplaymode = 2;
    ask_from_worker();
    // No events have been processed since the request, so a changed drawing here would mean that
    // the worker thread had touched the Qt objects itself.
    EXPECT_EQ(drawn_lines(tray), opened) << "the refresh must wait for the tray thread";
    QCoreApplication::processEvents();
    EXPECT_EQ(drawn_lines(tray), model_lines(menu));

    // Closed again: requests wait for the next opening.
    tray.menu()->hide();
    EXPECT_FALSE(tray.menu_open());
    // Hiding leaves the last drawing in place, and this is what must survive the requests below.
    const Lines shown_last = drawn_lines(tray);
    f.link.connectstatus.store("Searching");
    f.display.currentdisplaymode = 5;
    ask_from_worker();
    QCoreApplication::processEvents();
    EXPECT_EQ(drawn_lines(tray), shown_last);
    open_menu(tray);
    EXPECT_EQ(drawn_lines(tray), model_lines(menu));
    tray.menu()->hide();
}

INSTANTIATE_TEST_SUITE_P(AllModels, QtTrayTest, ::testing::Range(1, 8));

TEST(QtTrayRefresh, ThousandRefreshesMakeNoNewObjects) {
    app();
    MenuFixture f;
    const Menu menu = agent::tray::build_menu(3, f.values);
    QtTray tray(QStringLiteral("test"), test_icon(), "Vorlo", menu);
    // With the menu closed, requests would wait for the next opening and the loop would refresh
    // nothing.
    open_menu(tray);
    // findChildren searches recursively, so objects belonging to submenus are counted as well.
    const auto objects = tray.menu()->findChildren<QObject*>().size();
    for (int i = 0; i < 1000; ++i) {
        // Modes 0 to 29 move the mark through the list and its submenus, and 0 and 25 leave no
        // mode marked. The firmware flips on each pass, so gated entries are greyed and opened
        // again. The last pass, 999, ends with mode 9 and firmware 1.9.
        f.display.currentdisplaymode = i % 30;
        f.link.hwver = (i % 2) ? 1.9 : 0.9;
        tray.request_menu_refresh();
        // Processing events on every pass has each request carried out before the next one,
        // instead of leaving them to pile up.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(tray.menu()->findChildren<QObject*>().size(), objects);
    EXPECT_EQ(drawn_lines(tray), model_lines(menu));
    tray.menu()->hide();
}

TEST(QtTrayChoice, ChoosingAnEntryRunsItsActionAndMovesTheMarks) {
    app();
    MenuFixture f;
    const Menu menu = agent::tray::build_menu(3, f.values);
    QtTray tray(QStringLiteral("test"), test_icon(), "Vorlo", menu);
    QAction* all_gauges = find_action(*tray.menu(), QStringLiteral("All Gauges"));
    QAction* brief = find_action(*tray.menu(), QStringLiteral("Brief"));
    ASSERT_NE(all_gauges, nullptr);
    ASSERT_NE(brief, nullptr);
    EXPECT_TRUE(brief->isChecked());
    Lines console;
    {
        ConsoleCapture capture([&](std::string_view l) { console.emplace_back(l); });
        // trigger() runs the action before it returns, so its console line falls within the
        // capture.
        all_gauges->trigger();
    }
    EXPECT_EQ(console, Lines{"Change display mode to 13"});
    EXPECT_EQ(f.display.currentdisplaymode.load(), 13);
    EXPECT_EQ(f.saves, 1);
    // The marks must move without an opening of the menu or a round of the event loop.
    EXPECT_TRUE(all_gauges->isChecked());
    EXPECT_FALSE(brief->isChecked());
    EXPECT_EQ(drawn_lines(tray), model_lines(menu));
    // Choosing the marked entry again runs it again.
    {
        ConsoleCapture capture([&](std::string_view l) { console.emplace_back(l); });
        // Triggering a checkable action can toggle it, which would take the mark off an entry that
        // is already chosen. The check below requires the mark to be there afterwards.
        all_gauges->trigger();
    }
    EXPECT_EQ(f.saves, 2);
    EXPECT_TRUE(all_gauges->isChecked());
}

TEST(QtTrayTitle, TitleSetFromAnotherThread) {
    app();
    MenuFixture f;
    const Menu menu = agent::tray::build_menu(7, f.values);
    QtTray tray(QStringLiteral("test"), test_icon(), "Vorlo", menu);
    EXPECT_EQ(tray.icon().toolTip(), "Vorlo");
    // The tray icon belongs to the tray thread, so the new title may only arrive there once events
    // are processed, which is why the join alone is not enough.
    std::thread worker([&] { tray.set_title("Found USB Vorlo on port /dev/ttyUSB0"); });
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(tray.icon().toolTip(), "Found USB Vorlo on port /dev/ttyUSB0");
}

TEST(QtTrayQuitDeathTest, QuitEndsTheProcessWithStatusOne) {
    app();
    MenuFixture f;
    const Menu menu = agent::tray::build_menu(1, f.values);
    QtTray tray(QStringLiteral("test"), test_icon(), "Vorlo", menu);
    QAction* quit = find_action(*tray.menu(), QStringLiteral("Quit"));
    ASSERT_NE(quit, nullptr);
    // The statement runs in a child process, so this process and its tray live on. The empty
    // pattern accepts any error output; only the exit status counts.
    EXPECT_EXIT(quit->trigger(), ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace vorlo::testing
