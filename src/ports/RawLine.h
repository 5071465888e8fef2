#pragma once
// The line discipline both ends of our serial links use: raw bytes, 8N1,
// no echo, no translation, no software flow control (XON/XOFF bytes would
// corrupt frames), no hardware flow control (the processor has none, and
// Linux keeps CRTSCTS from a port's previous user: on a three-wire cable the
// output would then never leave), reads that never wait. The other modem
// lines are left as the driver has them.

#include <termios.h>

namespace velotune::ports {

void ApplyRawLine(termios& t);

}  // namespace velotune::ports
