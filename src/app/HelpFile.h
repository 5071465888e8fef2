#pragma once
// Help > "Velotune Help": the README, as installed with the package or, for a
// program run from its build tree, from the source tree it was built from.
//
// Thread contract: any thread.

#include <QString>

namespace velotune {

// The README to show: the installed one when it exists, else the source
// tree's; empty when neither is there.
QString HelpFilePath();

}  // namespace velotune
