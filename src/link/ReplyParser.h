#pragma once
// What one frame from the processor asks the link to do.
//
// ParseReply looks only at the bytes it is given (a frame and whatever the
// read brought in behind it) and decides; it changes nothing. The reply
// reader applies the result. Checksums are not verified: the processor's
// replies are not described well enough to reject any, so a frame with a
// valid start mark is acted on as long as every byte position its kind uses
// is present. A band value or crossover frequency that is a table entry's
// form on the line is taken as that entry (LineValues.h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velotune::link {

struct CellWrite {
    int cell = 0;
    std::uint32_t bits = 0;  // the float to store, as its bit pattern
};

struct ReplyAction {
    enum class Kind {
        Ignore,            // garbage, a kind the link does not act on, a cut-off frame
        StoreCells,        // write `cells` into bank record `record`
        SetModeIndex,      // the processor reports its mode: ModeIndex = `modeIndex`
        HandshakeAnswered, // DeviceConnected = 1
        UploadStarted,     // UploadState = 0, notify
        UploadFinished,    // UploadState = 1, notify
    };
    Kind kind = Kind::Ignore;
    int record = 0;
    std::array<CellWrite, 4> cells{};
    int cellCount = 0;
    std::uint8_t modeIndex = 0;
};

ReplyAction ParseReply(std::span<const std::uint8_t> bytes);

// True when `bytes` could be the beginning of a frame (AA, or AA AF ...).
bool StartsLikeFrame(std::span<const std::uint8_t> bytes);
// True when `bytes` begin a frame of a kind the link acts on but stop before
// a byte position that kind uses: more bytes could still make it count.
bool LacksBytesItsKindUses(std::span<const std::uint8_t> bytes);
// The full length of the frame that `bytes` begins (length byte + 5), or
// 4 while the length byte has not arrived yet.
std::size_t ExpectedFrameLength(std::span<const std::uint8_t> bytes);

}  // namespace velotune::link
