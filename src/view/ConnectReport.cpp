#include "view/ConnectReport.h"

namespace velotune {

QString OutcomeText(link::PortAttempt::Outcome outcome) {
    using Outcome = link::PortAttempt::Outcome;
    switch (outcome) {
    case Outcome::Answered: return QStringLiteral("answered");
    case Outcome::NoAnswer: return QStringLiteral("no answer within 2 s");
    case Outcome::InUse: return QStringLiteral("in use by another program");
    case Outcome::NoPermission:
        return QStringLiteral(
            "permission denied; join the dialout group (sudo usermod -aG dialout $USER), "
            "then log out and in again");
    case Outcome::OpenFailed: return QStringLiteral("could not be opened");
    }
    return QStringLiteral("could not be opened");
}

QString ConnectFailureText(const link::ConnectResult& result) {
    QString text = QStringLiteral("Connect Fail!\n\n");
    if (result.attempts.empty()) return text + QStringLiteral("No serial ports found.");
    // The link lists every port it found, highest first: the free ones with
    // what their handshake brought, the others with why they were skipped.
    text += QStringLiteral("Serial ports:");
    for (const link::PortAttempt& attempt : result.attempts) {
        text += QStringLiteral("\nCOM%1").arg(attempt.port);
        if (!attempt.path.empty())
            text += QStringLiteral(" (%1)").arg(QString::fromStdString(attempt.path));
        text += QStringLiteral(": ") + OutcomeText(attempt.outcome);
    }
    return text;
}

}  // namespace velotune
