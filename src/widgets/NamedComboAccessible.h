#pragma once
// On Linux Qt names a combo box after the item it shows ("18dB Butterworth"),
// leaving the name to a label relation that our captions do not give. A
// screen reader should hear what the box sets: a combo box that has an
// accessible name is presented by that name, its item as its value.
//
// Thread contract: window thread only.

namespace velotune {

// Installs the presentation once; run before any control is asked for its
// accessible interface (the main window does, as it is built).
void InstallNamedComboAccessible();

}  // namespace velotune
