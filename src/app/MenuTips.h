#pragma once
// The status bar's tip for each menu item: what the item does, in a line.
//
// Thread contract: any thread.

#include <QString>

#include "view/Command.h"

namespace velotune {

QString StatusTipOf(Command command);

}  // namespace velotune
