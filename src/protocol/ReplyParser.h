#pragma once
// What one frame from the processor asks the link to do.
//
// ParseReply looks only at the bytes it is given (a frame and whatever the
// read brought in behind it) and decides; it changes nothing. The reply
// reader applies the result. A setting or a mode report is acted on only
// whole and with its additive checksum right: one with a wrong sum is
// Damaged, and the reader counts it instead of storing a byte the line
// changed. The handshake answer and the upload notices are fixed frames,
// recognised by their checksum byte. A band value or crossover frequency that is a table entry's
// form on the line is taken as that entry (LineValues.h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velotune::protocol {

struct CellWrite {
    int cell = 0;
    std::uint32_t bits = 0;  // the float to store, as its bit pattern
};

struct ReplyAction {
    enum class Kind {
        Ignore,             // garbage, a kind the link does not act on, a cut-off frame
        StoreCells,         // write `cells` into bank record `record`
        SetModeIndex,       // the processor reports its mode: ModeIndex = `modeIndex`
        HandshakeAnswered,  // DeviceConnected = 1
        UploadStarted,      // the upload has started: notify
        UploadFinished,     // the upload has finished: notify
        Damaged,            // a whole setting or mode report with a wrong checksum: dropped, counted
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
// a byte position that kind uses (for a setting or a mode report: before its
// checksum): more bytes could still make it count.
bool LacksBytesItsKindUses(std::span<const std::uint8_t> bytes);
// The full length of the frame that `bytes` begins (length byte + 5), or
// 4 while the length byte has not arrived yet.
std::size_t ExpectedFrameLength(std::span<const std::uint8_t> bytes);

}  // namespace velotune::protocol
