#pragma once
// The room between the loudspeaker and the microphone, as an impulse
// response at the audio rate (48 kHz): built in and seeded, read from a WAV
// file, or a single impulse (no room at all, for exact tests).
//
// A built-in room is what a microphone a metre in front of the loudspeaker
// picks up in a small living room: the direct sound after 2.9 ms, a few
// early reflections (floor, side walls, ceiling, each a little duller than
// the direct sound), low-frequency room modes, and a diffuse decaying tail;
// faded out by 300 ms, well inside a measurement's 500 ms window. Each seed
// gives another room; seeds 1, 2 and 3 are the three the tests use.
// Pure functions; any thread.

#include <cstdint>
#include <string>
#include <vector>

namespace velotune::simaudio {

inline constexpr double kAudioRate = 48000.0;

struct Room {
    std::vector<float> response;  // at kAudioRate
    std::string description;      // for the true response's header
    bool isSingleImpulse() const { return response.size() == 1 && response[0] == 1.0f; }
};

Room BuiltInRoom(std::uint32_t seed);
Room SingleImpulseRoom();

struct RoomRead {
    Room room;
    std::string error;  // empty when the room is usable
};
// A mono (or the first channel of a multi-channel) WAV file at 48 kHz, up to
// 3 s long, with something in it. The error names the file and the reason.
RoomRead ReadRoomFile(const std::string& path);

}  // namespace velotune::simaudio
