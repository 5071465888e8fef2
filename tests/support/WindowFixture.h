#pragma once
// A main window with everything behind it, as the application builds it,
// but with scripted prompts and a port map the test chooses.

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTabBar>
#include <QTest>

#include <memory>

#include "app/MainWindow.h"
#include "link/Link.h"
#include "link/PortMap.h"
#include "link/PosixSerialPort.h"
#include "support/TestHolderPlaces.h"
#include "model/ParameterStore.h"
#include "support/ScriptedPrompts.h"
#include "view/MainView.h"

namespace velotune::test {

struct WindowFixture {
    explicit WindowFixture(link::PortMap map = {}, const link::LinkOptions& options = {})
        : ports(std::move(map), link::testing::TestHolderPlaces()), link(store, ports, options) {
        FreshSettings();
        window = std::make_unique<MainWindow>(store, link, prompts);
    }
    // The window's settings live in a temporary folder of the test's own,
    // never in the user's (a test that chose a folder of its own keeps it),
    // and the window's recent files and place start empty for each window.
    static void FreshSettings() {
        static QTemporaryDir config;
        static const bool isolated = [] {
            const QString file = QSettings(QStringLiteral("Velotune"), QStringLiteral("Velotune")).fileName();
            const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
            if (file.startsWith(user + QLatin1Char('/'))) {
                QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
                QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
            }
            return true;
        }();
        (void)isolated;
        QSettings settings(QStringLiteral("Velotune"), QStringLiteral("Velotune"));
        settings.remove(QStringLiteral("recentFiles"));
        settings.remove(QStringLiteral("window"));
    }
    ~WindowFixture() { window.reset(); }

    MainView* view() const { return window->view(); }
    // Shows the window and waits until it is on screen (true); `activate`
    // also makes it the active window, for keys and focus changes.
    bool showAndWait(bool activate = false) {
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) return false;
        if (activate) QApplication::setActiveWindow(window.get());
        return true;
    }
    // Brings a channel's page to the front as a tab click does, with the
    // reload that the change posts already run.
    ChannelPage* showChannel(ChannelId channel) {
        view()->tabBar()->setCurrentIndex(static_cast<int>(channel));
        QCoreApplication::sendPostedEvents();
        return view()->page(channel);
    }
    void trigger(Command command) { window->commandAction(command)->trigger(); }
    // Waits until no link sequence runs or waits to run (true), at most `ms`.
    bool settle(int ms = 20000) {
        return QTest::qWaitFor([this] { return !view()->busy(); }, ms);
    }

    ParameterStore store;
    link::PosixPortSystem ports;
    link::Link link;
    ScriptedPrompts prompts;
    std::unique_ptr<MainWindow> window;
};

}  // namespace velotune::test
