// velotune-page-perf: measures the channel pages in a real window (offscreen
// unless a display is chosen) against velotune-sim on a pty.
//
//   1. tab change -> the page reloaded from the working record and laid out
//      (median, p99), and the page's paint on top of that;
//   2. a click on a band's gain spin -> the EqBand frame written by the change
//      sender, each click well after the previous frame's pacing pause, at a
//      random point of the sender's idle loop (p50, p99, max).
//
// usage: velotune-page-perf [--sim PATH] [--samples N]

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTabBar>
#include <QTimer>

#include <cstdio>
#include <random>

#include "app/MainWindow.h"
#include "pages/ChannelPage.h"
#include "perf/SimulatedLink.h"
#include "view/MainView.h"
#include "view/Command.h"
#include "widgets/SpinButtons.h"
#include "widgets/UserPrompts.h"

namespace {

using namespace velotune;
using namespace velotune::perf;

// No dialog may wait for a user here.
class SilentPrompts : public UserPrompts {
public:
    void message(const QString&, const QString&, PromptIcon) override {}
    std::optional<QString> chooseExportPath(const QString&, const QString&, const QString&) override { return {}; }
    std::optional<QString> chooseImportPath(const QString&, const QString&) override { return {}; }
    bool confirmReplace(const QString&) override { return false; }
};

void RunEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::string sim = testing::BuiltSimulator();
    int samples = 200;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--sim") sim = argv[i + 1];
        else if (a == "--samples") samples = std::max(1, std::atoi(argv[i + 1]));
        else {
            std::fprintf(stderr, "usage: velotune-page-perf [--sim PATH] [--samples N]\n");
            return 2;
        }
    }

    int status = 0;
    {
        SimulatedLink simulated(sim, "velotune-page-perf");
        if (!simulated.running()) {
            std::fprintf(stderr, "velotune-page-perf: cannot start %s\n", sim.c_str());
            return 1;
        }
        ParameterStore& store = simulated.store();
        engine::Link& link = simulated.link();
        SilentPrompts prompts;
        MainWindow window(store, link, prompts);
        window.show();
        MainView* view = window.view();
        RunEventsFor(100);

        // 1. Tab changes, round the three pages.
        std::vector<double> reloadMs;
        std::vector<double> paintedMs;
        QElapsedTimer clock;
        for (int i = 0; i < samples; ++i) {
            const int tab = (view->tabBar()->currentIndex() + 1) % kChannelCount;
            clock.start();
            view->tabBar()->setCurrentIndex(tab);
            QCoreApplication::sendPostedEvents();
            reloadMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            view->page(static_cast<ChannelId>(tab))->repaint();
            paintedMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        }
        std::printf("tab change -> page reloaded and laid out (%d samples): median %.3f ms, p99 %.3f ms\n",
                    samples, Percentile(reloadMs, 0.5), Percentile(reloadMs, 0.99));
        std::printf("tab change -> page reloaded, laid out and painted: median %.3f ms, p99 %.3f ms\n",
                    Percentile(paintedMs, 0.5), Percentile(paintedMs, 0.99));

        // 2. Spin click -> frame on the line.
        view->tabBar()->setCurrentIndex(0);
        QCoreApplication::sendPostedEvents();
        window.commandAction(Command::Connect)->trigger();
        while (view->busy()) RunEventsFor(10);
        if (!link.connected()) {
            std::fprintf(stderr, "velotune-page-perf: the simulator did not answer\n");
            return 1;
        }
        auto* spin = qobject_cast<SpinButtons*>(view->page(ChannelId::Input)->control("band3GainSpin"));
        std::mt19937 random(12345);
        std::uniform_int_distribution<int> jitterMs(0, 50);
        std::vector<double> latencyMs;
        for (int i = 0; i < samples; ++i) {
            RunEventsFor(130 + jitterMs(random));
            const auto ms = simulated.simulator().msToNextFrame([&] { spin->click(i % 2 ? -1 : 1); });
            if (ms) latencyMs.push_back(*ms);
        }
        std::printf("spin click -> EqBand frame written (%zu samples): p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                    latencyMs.size(), Percentile(latencyMs, 0.5), Percentile(latencyMs, 0.99),
                    Percentile(latencyMs, 1.0));
        if (latencyMs.size() != static_cast<std::size_t>(samples)) status = 1;
        window.commandAction(Command::Disconnect)->trigger();
        while (view->busy()) RunEventsFor(10);
    }
    return status;
}
