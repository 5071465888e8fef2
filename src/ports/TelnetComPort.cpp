/*
 * Implements the Telnet client side of an RFC 2217 link without any I/O. The free functions build
 * outgoing requests with every 0xFF doubled. Session walks received bytes one at a time through a
 * small state machine, separating serial data from commands. It tracks which options are enabled
 * on each side, so that repeated requests go unanswered, and it stores the value of each
 * COM-PORT-OPTION answer by command for reply(). Parser state lives in the object between take()
 * calls, so a command split across two reads is finished in the later call.
 */
#include "ports/TelnetComPort.h"

namespace velotune::ports::telnet {

namespace {

// Options we agree to enable on our own side when the server sends DO; every other DO is answered
// with WONT.
bool WeOffer(std::uint8_t option) {
    return option == kBinary || option == kSuppressGoAhead || option == kComPortOption;
}
// The server's echo is declined: the processor's replies must arrive as sent.
bool WeAccept(std::uint8_t option) { return option == kBinary || option == kSuppressGoAhead; }

void Append(Bytes* out, std::initializer_list<std::uint8_t> bytes) { out->insert(out->end(), bytes); }

}  // namespace

Bytes EscapeIac(std::span<const std::uint8_t> data) {
    Bytes out;
    // Leaves room for a few doubled bytes; more 0xFF bytes only cost a reallocation.
    out.reserve(data.size() + 4);
    for (std::uint8_t b : data) {
        out.push_back(b);
        if (b == kIac) out.push_back(kIac);
    }
    return out;
}

Bytes ComPortRequest(ComPort command, std::span<const std::uint8_t> value) {
    Bytes out{kIac, kSb, kComPortOption, static_cast<std::uint8_t>(command)};
    const Bytes escaped = EscapeIac(value);
    out.insert(out.end(), escaped.begin(), escaped.end());
    Append(&out, {kIac, kSe});
    return out;
}

Bytes LineSettingsRequests(std::uint32_t baud) {
    // Network byte order: 9600 (0x00002580) becomes 00 00 25 80.
    const std::uint8_t rate[4] = {static_cast<std::uint8_t>(baud >> 24),
                                  static_cast<std::uint8_t>(baud >> 16), static_cast<std::uint8_t>(baud >> 8),
                                  static_cast<std::uint8_t>(baud)};
    const std::uint8_t eight = 8;
    Bytes out;
    for (const Bytes& part :
         {ComPortRequest(ComPort::SetBaudRate, rate), ComPortRequest(ComPort::SetDataSize, {&eight, 1}),
          ComPortRequest(ComPort::SetParity, {&kParityNone, 1}),
          ComPortRequest(ComPort::SetStopSize, {&kOneStopBit, 1}),
          ComPortRequest(ComPort::SetControl, {&kNoFlowControl, 1})})
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Session::Session() {
    // Opening() already announces these, so they start as granted; a later WONT or DONT from the
    // server turns them off.
    for (std::uint8_t o : {kBinary, kSuppressGoAhead, kComPortOption}) ours_[o] = true;
    for (std::uint8_t o : {kBinary, kSuppressGoAhead}) theirs_[o] = true;
}

Bytes Session::Opening() {
    return {kIac, kWill, kBinary,          kIac, kDo, kBinary,         kIac, kWill, kComPortOption,
            kIac, kWill, kSuppressGoAhead, kIac, kDo, kSuppressGoAhead};
}

const std::optional<Bytes>& Session::reply(ComPort command) const {
    return replies_[static_cast<std::size_t>(command)];
}

void Session::take(std::span<const std::uint8_t> received, Bytes* data, Bytes* answer) {
    for (std::uint8_t b : received) {
        switch (state_) {
        case State::Data:
            if (b == kIac)
                state_ = State::Iac;
            else
                data->push_back(b);
            break;
        case State::Iac:
            if (b == kIac) {
                data->push_back(kIac);
                state_ = State::Data;
            } else if (b >= kWill) {
                verb_ = b;
                state_ = State::Option;
            } else if (b == kSb) {
                sub_.clear();
                state_ = State::Sub;
            } else {
                state_ = State::Data;  // NOP, GA, BREAK, ...: nothing for a serial line
            }
            break;
        case State::Option:
            // verb_ keeps the verb across calls, because the option byte may arrive in a later
            // take().
            negotiate(verb_, b, answer);
            state_ = State::Data;
            break;
        case State::Sub:
            if (b == kIac)
                state_ = State::SubIac;
            else if (sub_.size() < 64)
                sub_.push_back(b);  // a runaway subnegotiation cannot grow us
            break;
        case State::SubIac:
            if (b == kSe) {
                finishSub();
                state_ = State::Data;
            } else {
                // Inside a subnegotiation, IAC IAC is one escaped 0xFF; any other byte after IAC
                // is dropped and collection continues.
                if (b == kIac && sub_.size() < 64) sub_.push_back(kIac);
                state_ = State::Sub;
            }
            break;
        }
    }
}

// The side that is asked to enable an option it takes says yes once (a
// repeated request changes nothing and is not answered), else says no; asked
// to disable an enabled one, it confirms once.
void Session::negotiate(std::uint8_t verb, std::uint8_t option, Bytes* answer) {
    // Example: the server sends WILL ECHO; WeAccept is false, so DONT ECHO goes back and
    // theirs_[ECHO] stays false. A second WILL BINARY finds BINARY already enabled and sends
    // nothing.
    auto enable = [&](bool takes, bool& enabled, std::uint8_t yes, std::uint8_t no) {
        if (!takes)
            Append(answer, {kIac, no, option});
        else if (!enabled)
            Append(answer, {kIac, yes, option});
        enabled = takes;
    };
    auto disable = [&](bool& enabled, std::uint8_t confirm) {
        if (enabled) Append(answer, {kIac, confirm, option});
        enabled = false;
    };
    switch (verb) {
    case kWill: enable(WeAccept(option), theirs_[option], kDo, kDont); break;
    case kWont: disable(theirs_[option], kDont); break;
    case kDo: enable(WeOffer(option), ours_[option], kWill, kWont); break;
    case kDont:
        disable(ours_[option], kWont);
        // Recorded for comPortDeclined() apart from ours_, which a later DO would set again.
        if (option == kComPortOption) comPortDeclined_ = true;
        break;
    default: break;
    }
}

// Only the server's answers to our COM-PORT-OPTION requests are kept; its
// line and modem state notifications are of no use here.
void Session::finishSub() {
    // Needs at least the option byte and a command code; subnegotiations for any other option are
    // ignored.
    if (sub_.size() < 2 || sub_[0] != kComPortOption) return;
    // An answer to SetBaudRate arrives as code 101 and is stored at index 1; codes below 100 or
    // above 115 are dropped.
    const int code = sub_[1] - kServerReplyOffset;
    if (code < 0 || code >= static_cast<int>(replies_.size())) return;
    replies_[static_cast<std::size_t>(code)] = Bytes(sub_.begin() + 2, sub_.end());
}

}  // namespace velotune::ports::telnet
