// Cost of one tray menu refresh: every text, mark and enable test of a tree
// evaluated and put into the drawn Qt menu. Runs under the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>

#include "agent/tray/menu_trees.hpp"
#include "agent/tray/qt/qt_tray.hpp"

namespace {

using namespace vorlo::agent;

void ensure_app() {
    static int argc = 1;
    static char name[] = "menu_bench";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        new QApplication(argc, argv);
    }
}

struct Values {
    DisplayState display;
    DeviceLink link;
    FrameRateState frame_rate;
    tray::MenuValues menu{display, link, frame_rate, {}, "This is the latest version build"};
};

// The model alone: evaluate every entry of the tree.
void BM_ModelEvaluate(benchmark::State& state) {
    Values v;
    const tray::Menu menu = tray::build_menu(static_cast<int>(state.range(0)), v.menu);
    auto walk = [](const tray::Menu& m, auto& self) -> int {
        int n = 0;
        for (const auto& e : m) {
            n += static_cast<int>(e.current_text().size()) + e.is_marked() + e.is_enabled();
            n += self(e.children, self);
        }
        return n;
    };
    for (auto _ : state) {
        benchmark::DoNotOptimize(walk(menu, walk));
    }
}
BENCHMARK(BM_ModelEvaluate)->Arg(2)->Arg(3);

// A refresh of the drawn menu when nothing changed (the usual case) ...
void BM_QtRefreshSteady(benchmark::State& state) {
    ensure_app();
    Values v;
    const tray::Menu menu = tray::build_menu(static_cast<int>(state.range(0)), v.menu);
    tray::QtTray tray(QStringLiteral("test"), QIcon(QPixmap(16, 16)), "Vorlo", menu);
    for (auto _ : state) {
        tray.refresh();
    }
}
BENCHMARK(BM_QtRefreshSteady)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

// ... and when every gate, mark and status text flips between two refreshes.
void BM_QtRefreshAllChanged(benchmark::State& state) {
    ensure_app();
    Values v;
    const tray::Menu menu = tray::build_menu(static_cast<int>(state.range(0)), v.menu);
    tray::QtTray tray(QStringLiteral("test"), QIcon(QPixmap(16, 16)), "Vorlo", menu);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        v.link.hwver = flip ? 3.0 : 0.9;
        v.link.numberofdevice = flip ? 2 : 1;
        v.link.connectstatus.store(flip ? "Connected" : "Connecting...");
        v.frame_rate.fps = flip ? -1.0 : 0.0;
        v.display.currentdisplaymode = flip ? 13 : 1;
        v.display.currentdisplaytemp = flip ? 2 : 1;
        tray.refresh();
    }
}
BENCHMARK(BM_QtRefreshAllChanged)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace
