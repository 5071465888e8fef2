#pragma once
// A main window with everything behind it, built by the program's own
// start-up (AppSession), but with scripted prompts, a port map the test
// chooses and port lock files in a folder of the test's own.

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTabBar>
#include <QTest>

#include <memory>

#include "app/AppSession.h"
#include "app/MainWindow.h"
#include "engine/Link.h"
#include "ports/PortMap.h"
#include "ports/SystemPorts.h"
#include "support/TestHolderPlaces.h"
#include "model/ParameterStore.h"
#include "support/ScriptedPrompts.h"
#include "view/MainView.h"
#include "view/PortChoice.h"

namespace velotune::test {

struct WindowFixture {
    // `port`: as --port, the only port Connect uses ("" any).
    explicit WindowFixture(const ports::PortMap& map = {}, const engine::LinkOptions& options = {},
                           const QString& port = {})
        : session(Start(map, options, port, prompts)),
          store(session->store()),
          link(session->link()),
          window(session->window()) {}

    // Ends the window and what is behind it, in the program's order.
    void close() {
        window = nullptr;
        session.reset();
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
        RememberPortChoice(QString());
    }

    MainView* view() const { return window->view(); }
    // Shows the window and waits until it is on screen (true); `activate`
    // also makes it the active window, for keys and focus changes.
    bool showAndWait(bool activate = false) {
        window->show();
        if (!QTest::qWaitForWindowExposed(window)) return false;
        if (activate) QApplication::setActiveWindow(window);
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

    ScriptedPrompts prompts;
    std::unique_ptr<AppSession> session;
    ParameterStore& store;
    engine::Link& link;
    MainWindow* window;

private:
    static std::unique_ptr<AppSession> Start(const ports::PortMap& map, const engine::LinkOptions& options,
                                             const QString& port, ScriptedPrompts& prompts) {
        FreshSettings();
        AppOptions app;
        app.port = port;
        app.prompts = &prompts;
        app.portMap = &map;
        app.holderPlaces = &testing::TestHolderPlaces();
        app.linkOptions = &options;
        QString error;
        std::unique_ptr<AppSession> session = AppSession::create(app, &error);
        if (!session) qFatal("the window did not start: %s", qPrintable(error));
        return session;
    }
};

}  // namespace velotune::test
