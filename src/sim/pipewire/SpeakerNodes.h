#pragma once
// The simulated loudspeaker in the machine's audio server (PipeWire): one
// sink, "Velotune loudspeaker (simulated)", whose audio goes through the
// SpeakerPath, and one source, "Velotune microphone (simulated room)",
// where the microphone's signal comes out. Both are mono float at 48 kHz
// (the server converts whatever a program plays or records), in one node
// group so that one driver clocks both, and with a high session priority so
// that a session manager makes them the defaults where nothing else is
// chosen.
//
// The source drives the path: each of its cycles takes what the sink has
// received, a steady 8192 samples late (silence while nothing plays), and
// runs it through the SpeakerPath; so the room's tail and the noise go on
// when the player stops, and nothing piles up while nobody records.
//
// Thread contract. Construct, start(), stop() and destroy on one thread
// (the program's main thread). The process callbacks run on PipeWire's data
// thread: it is the SpeakerPath's audio thread, and it never waits on a
// lock or allocates. Needs no session bus.

#include <memory>
#include <string>

#include "sim/audio/SpeakerPath.h"

namespace velotune::simaudio {

class SpeakerNodes {
public:
    explicit SpeakerNodes(SpeakerPath& path);
    ~SpeakerNodes();
    SpeakerNodes(const SpeakerNodes&) = delete;
    SpeakerNodes& operator=(const SpeakerNodes&) = delete;

    // Connects to the server and waits (up to 5 s) until both nodes are in
    // its graph. False with *error set ("no audio server: ...") otherwise.
    bool start(std::string* error);
    // Leaves the graph; also done by the destructor.
    void stop();

    struct Impl;  // the server's objects and the callbacks' state

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace velotune::simaudio
