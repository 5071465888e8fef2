#include "view/PortChoice.h"

#include <QSettings>

namespace velotune {

namespace {

const QString kPortKey = QStringLiteral("connect/port");

// Named explicitly rather than through the application's names, so that the
// choice is found whichever object started the window (the program, a test).
QSettings Settings() { return QSettings(QStringLiteral("Velotune"), QStringLiteral("Velotune")); }

}  // namespace

QString RememberedPortChoice() { return Settings().value(kPortKey).toString(); }

void RememberPortChoice(const QString& portArgument) {
    QSettings settings = Settings();
    if (portArgument.isEmpty())
        settings.remove(kPortKey);
    else
        settings.setValue(kPortKey, portArgument);
}

}  // namespace velotune
