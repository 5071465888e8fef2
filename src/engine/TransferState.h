#pragma once
// Where an upload and a download stand, as the link reports them to the
// window, the sequences and the change sender.
//
// Thread contract: plain values; the link keeps each in one atomic.

#include <cstdint>

namespace velotune::engine {

enum class UploadState : std::uint8_t {
    Idle,      // no upload since the port was opened
    Started,   // the processor's start notice is in: settings are arriving
    Finished,  // its end notice is in; stays so until the next start or a disconnect
};

enum class DownloadState : std::uint8_t {
    Idle,
    Running,   // frames are going out: the change sender holds back
    Finished,  // all out: the change sender pauses once more, then makes it Idle
};

}  // namespace velotune::engine
