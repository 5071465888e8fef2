#pragma once
// The text of the "Connect Fail!" box: "Connect Fail!", then which ports
// were tried and what each did, so that the user can act on it.

#include <QString>

#include "engine/Link.h"

namespace velotune {

QString ConnectFailureText(const engine::ConnectResult& result);

// One line of the explanation, without the port name.
QString OutcomeText(const engine::PortAttempt& attempt);

}  // namespace velotune
