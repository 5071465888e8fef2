#pragma once
// The text of the "Connect Fail!" box: "Connect Fail!", then which ports
// were tried and what each did, so that the user can act on it.

#include <QString>

#include "link/Link.h"

namespace velotune {

QString ConnectFailureText(const link::ConnectResult& result);

// One line of the explanation, without the port name.
QString OutcomeText(const link::PortAttempt& attempt);

}  // namespace velotune
