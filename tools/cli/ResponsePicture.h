#pragma once
// The response graph's picture of a channel, as its page draws it after a
// reload from these cells, written as a PNG file. Drawn with Qt on its
// offscreen platform, so no display is needed; Qt is started only here, and
// only the first time a picture is asked for. A build without Qt has a
// version that always fails with a message saying so.

#include <string>

#include "model/ParameterStore.h"

namespace velotune::cli {

// False with `error` set when the picture cannot be drawn or written.
bool WriteResponsePng(const CellValues& cells, ChannelId channel, const std::string& path, std::string& error);

}  // namespace velotune::cli
