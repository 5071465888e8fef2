#pragma once
// The port the window's Connect uses, as the user last chose it in
// Device > "Port...", kept with QSettings for the next start: the text that
// names the port ("COM7", or a network port's URL, whose number may differ
// from run to run), or empty for any port (the first that answers).
//
// Thread contract: window thread only.

#include <QString>

namespace velotune {

QString RememberedPortChoice();
void RememberPortChoice(const QString& portArgument);

}  // namespace velotune
