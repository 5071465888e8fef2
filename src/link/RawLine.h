#pragma once
// The line discipline both ends of our serial links use: raw bytes, 8N1,
// no echo, no translation, no software flow control (XON/XOFF bytes would
// corrupt frames), reads that never wait. Hardware flow control and the modem
// lines are left as the driver has them.

#include <termios.h>

namespace velotune::link {

void ApplyRawLine(termios& t);

}  // namespace velotune::link
