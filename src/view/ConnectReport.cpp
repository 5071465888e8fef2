/*
 * Turns the result of a connect attempt into the text of the failure box. ConnectFailureText
 * writes the heading and then one line per port attempt, in the result's order. Each line has a
 * port name and path prefix and ends with OutcomeText's explanation of what that port did.
 */
#include "view/ConnectReport.h"

#include "ports/PortStateText.h"

namespace velotune {

QString OutcomeText(const engine::PortAttempt& attempt) {
    using Outcome = engine::PortAttempt::Outcome;
    const QString detail = QString::fromStdString(attempt.detail);
    switch (attempt.outcome) {
    case Outcome::Answered: return QStringLiteral("answered");
    case Outcome::NoAnswer: return QStringLiteral("no answer within 2 s");
    // When the link reports its own detail, that detail replaces the generic wording.
    case Outcome::InUse: return detail.isEmpty() ? QStringLiteral("in use by another program") : detail;
    case Outcome::NoPermission:
        return QStringLiteral(
            "permission denied; join the dialout group (sudo usermod -aG dialout $USER), "
            "then log out and in again");
    case Outcome::NoDevice: return QString::fromStdString(ports::NoDeviceText(attempt.port, attempt.path));
    // Open failures leave the switch to share the closing text below, with the detail appended
    // when there is one.
    case Outcome::OpenFailed: break;
    }
    return detail.isEmpty() ? QStringLiteral("could not be opened")
                            : QStringLiteral("could not be opened: ") + detail;
}

QString ConnectFailureText(const engine::ConnectResult& result) {
    QString text = QStringLiteral("Connect Fail!\n\n");
    // With no attempts at all, the box says no ports were found instead of showing an empty list.
    if (result.attempts.empty()) return text + QStringLiteral("No serial ports found.");
    // The link lists every port it found, highest first: the free ones with
    // what their handshake brought, the others with why they were skipped.
    text += QStringLiteral("Serial ports:");
    for (const engine::PortAttempt& attempt : result.attempts) {
        text += QStringLiteral("\n");
        // "no device at COM3 (...)" names the port itself.
        if (attempt.outcome != engine::PortAttempt::Outcome::NoDevice) {
            // For example, port 3 with path /dev/ttyS2 that answered gives "COM3 (/dev/ttyS2):
            // answered".
            text += QStringLiteral("COM%1").arg(attempt.port);
            if (!attempt.path.empty())
                text += QStringLiteral(" (%1)").arg(QString::fromStdString(attempt.path));
            text += QStringLiteral(": ");
        }
        text += OutcomeText(attempt);
    }
    return text;
}

}  // namespace velotune
