#pragma once
// The client side of Telnet (RFC 854/855) with COM-PORT-OPTION (RFC 2217),
// as far as a serial line to the processor needs it, without any I/O: the
// port feeds received bytes in and sends the bytes these functions return.
//
// What we negotiate: BINARY both ways (no CR/NUL translation: frames are
// binary), SUPPRESS-GO-AHEAD both ways, and COM-PORT-OPTION on our side.
// Everything else the server offers or asks for is declined. Requests that
// would not change an option's state are not answered, so that two peers
// can never answer each other forever (RFC 854, "loop prevention").

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velotune::ports::telnet {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kSe = 240;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kIac = 255;

inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kEcho = 1;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPortOption = 44;

// COM-PORT-OPTION commands from client to server; the server answers each
// with the command's code plus kServerReplyOffset.
enum class ComPort : std::uint8_t {
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
};
inline constexpr std::uint8_t kServerReplyOffset = 100;
inline constexpr std::uint8_t kParityNone = 1;
inline constexpr std::uint8_t kOneStopBit = 1;
inline constexpr std::uint8_t kNoFlowControl = 1;

// Doubles every 0xFF, so that data never reads as a command.
Bytes EscapeIac(std::span<const std::uint8_t> data);

// IAC SB COM-PORT-OPTION command value IAC SE, the value escaped.
Bytes ComPortRequest(ComPort command, std::span<const std::uint8_t> value);

// The line settings requests: `baud` (4 bytes, network order), 8 data bits,
// no parity, 1 stop bit, no flow control.
Bytes LineSettingsRequests(std::uint32_t baud);

class Session {
public:
    Session();

    // What the client says first: WILL/DO BINARY, WILL COM-PORT-OPTION,
    // WILL/DO SUPPRESS-GO-AHEAD. The session counts these as granted until
    // the server declines one.
    static Bytes Opening();

    // Takes bytes received from the server (any split: a command may end in
    // a later call). Appends the serial data to *data and what the server
    // must be answered to *answer.
    void take(std::span<const std::uint8_t> received, Bytes* data, Bytes* answer);

    // The server's last answer to `command` (its value bytes), if any came.
    const std::optional<Bytes>& reply(ComPort command) const;
    // True once the server declined COM-PORT-OPTION (DONT).
    bool comPortDeclined() const { return comPortDeclined_; }

private:
    enum class State : std::uint8_t { Data, Iac, Option, Sub, SubIac };

    void negotiate(std::uint8_t verb, std::uint8_t option, Bytes* answer);
    void finishSub();

    State state_ = State::Data;
    std::uint8_t verb_ = 0;
    Bytes sub_;
    std::array<bool, 256> ours_{};    // options enabled on our side
    std::array<bool, 256> theirs_{};  // options enabled on the server's side
    std::array<std::optional<Bytes>, 16> replies_{};
    bool comPortDeclined_ = false;
};

}  // namespace velotune::ports::telnet
