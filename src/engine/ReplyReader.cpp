#include "engine/ReplyReader.h"

#include <algorithm>
#include <span>

namespace velotune::engine {

void ReplyReader::start() {
    if (thread_.joinable()) return;
    held_ = 0;
    thread_ = std::jthread([this](std::stop_token stop) {
        ports::SerialPort* port = ctx_.port.get();
        while (port && !stop.stop_requested()) {
            // Sleeping in poll() until a byte arrives reads a frame at least
            // as soon as a 10 ms poll would, without waking 100 times a
            // second while the line is quiet.
            const bool readable = port->waitReadable(kIdleWait);
            if (const std::uint64_t n = port->reconnections(); n != ctx_.reconnections.load()) {
                // The server had closed the idle connection; it is open again.
                ctx_.reconnections.store(n);
                ctx_.notify();
            }
            if (readable) {
                runCycle();
                ctx_.sleeper.sleepFor(kPollPause);
            } else if (port->queued() < 0) {
                // The device has gone; say so at once rather than at the
                // change sender's next presence check.
                ctx_.markPortLost();
                ctx_.sleeper.sleepFor(kPollPause);
            }
        }
    });
}

void ReplyReader::stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
    thread_ = std::jthread();
}

void ReplyReader::runCycle() {
    ports::SerialPort* port = ctx_.port.get();
    if (!port) return;
    const int queued = port->queued();
    if (queued <= 0) return;

    // The start of a frame kept from an earlier cycle goes on only while its
    // rest can still belong to it.
    if (held_ > 0 && std::chrono::steady_clock::now() - heldSince_ > kHeldFrameLimit) held_ = 0;
    const std::size_t want = std::min(kBufferSize - held_, static_cast<std::size_t>(queued));
    const int got = port->read(std::span(buffer_).subspan(held_, want));
    if (got <= 0) return;
    std::size_t size = held_ + static_cast<std::size_t>(got);
    bool frontWasHeld = held_ > 0;
    held_ = 0;

    // Frames that arrived back to back (a reader held up on a busy machine)
    // are each taken in turn; only bytes that cannot begin a frame, and
    // everything behind them, are thrown away. The frame in hand is always
    // moved to the front of the buffer, so a full buffer still has room for
    // the rest of it.
    for (;;) {
        size = awaitFrame(*port, size);
        const auto bytes = std::span<const std::uint8_t>(buffer_.data(), size);
        if (!protocol::StartsLikeFrame(bytes)) {
            port->purgeInput();
            return;
        }
        const std::size_t length = protocol::ExpectedFrameLength(bytes);
        const protocol::ReplyAction action = protocol::ParseReply(bytes);
        if (size < length && protocol::LacksBytesItsKindUses(bytes)) {
            // Cut off before the bytes its kind uses: the sender paused
            // inside the frame (a busy machine). Keep what came, and take the
            // frame when the rest arrives.
            if (!frontWasHeld) heldSince_ = std::chrono::steady_clock::now();
            held_ = size;
            return;
        }
        if (action.kind != protocol::ReplyAction::Kind::Ignore) ctx_.framesTaken.fetch_add(1);
        apply(action);
        if (size < length) {  // acted on without its last bytes, which are not waited for
            port->purgeInput();
            return;
        }
        if (size == length) return;
        std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(length),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(size), buffer_.begin());
        size -= length;
        frontWasHeld = false;
    }
}

std::size_t ReplyReader::awaitFrame(ports::SerialPort& port, std::size_t size) {
    // A frame caught half-way: wait briefly for the rest of it.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + kCompletionWait;
    const auto frame = [&] { return std::span<const std::uint8_t>(buffer_.data(), size); };
    while (size < kBufferSize && protocol::StartsLikeFrame(frame()) &&
           size < protocol::ExpectedFrameLength(frame())) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !port.waitReadable(left)) break;
        const int more = port.read(std::span(buffer_).subspan(size));
        if (more < 0) break;
        size += static_cast<std::size_t>(more);
    }
    return size;
}

void ReplyReader::apply(const protocol::ReplyAction& action) {
    switch (action.kind) {
    case protocol::ReplyAction::Kind::Ignore: break;
    case protocol::ReplyAction::Kind::StoreCells: {
        const std::lock_guard lock(ctx_.uploadTargetLock);
        if (ctx_.uploadTarget == LinkContext::UploadTarget::Nowhere) break;
        for (int i = 0; i < action.cellCount; ++i) {
            const protocol::CellWrite& w = action.cells[static_cast<std::size_t>(i)];
            if (ctx_.uploadTarget == LinkContext::UploadTarget::Scratch)
                ctx_.uploadScratch->store(action.record, w.cell, w.bits);
            else
                ctx_.store.storeReceivedCell(action.record, w.cell, w.bits);
        }
        ctx_.uploadSettings.fetch_add(1);
        break;
    }
    case protocol::ReplyAction::Kind::Damaged: ctx_.uploadDamaged.fetch_add(1); break;
    case protocol::ReplyAction::Kind::SetModeIndex: ctx_.store.setModeIndex(action.modeIndex); break;
    case protocol::ReplyAction::Kind::HandshakeAnswered:
        ctx_.deviceConnected.store(true);
        ctx_.handshakeAnswers.fetch_add(1);
        break;
    case protocol::ReplyAction::Kind::UploadStarted:
        ctx_.uploadSettings.store(0);
        ctx_.uploadDamaged.store(0);
        ctx_.uploadState.store(UploadState::Started);
        // Counted last: whoever sees the new count sees the fresh state too.
        ctx_.uploadStarts.fetch_add(1);
        ctx_.notify();
        break;
    case protocol::ReplyAction::Kind::UploadFinished:
        ctx_.uploadState.store(UploadState::Finished);
        ctx_.notify();
        break;
    }
}

}  // namespace velotune::engine
