// libFuzzer target: the reply reader's reassembly and parsing. The input is
// what the line delivers, cut into the pieces it arrives in: each piece is a
// length byte (1..32 after the modulo) followed by that many bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <span>

#include "engine/LinkContext.h"
#include "engine/ReplyReader.h"

namespace {

using namespace velotune;
using namespace velotune::engine;

// A serial port that hands out the fuzz input in pieces: queued() and waitReadable() pull the next
// piece only when nothing is left in the queue, so the reader gets its bytes in bursts cut where
// the length bytes say.
class PiecewiseLine final : public ports::SerialPort {
public:
    explicit PiecewiseLine(std::span<const std::uint8_t> data) : data_(data) {}
    // True once both the unread input and the queue are empty; the driver loop stops there.
    bool exhausted() const { return data_.empty() && queued_.empty(); }

    // Writes are accepted and dropped, since only the incoming side is under test.
    bool write(std::span<const std::uint8_t>, std::chrono::milliseconds) override { return true; }
    int queued() override {
        if (queued_.empty()) deliver();
        return static_cast<int>(queued_.size());
    }
    int read(std::span<std::uint8_t> buffer) override {
        const std::size_t n = std::min(buffer.size(), queued_.size());
        std::copy_n(queued_.begin(), n, buffer.begin());
        queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(n));
        return static_cast<int>(n);
    }
    bool waitReadable(std::chrono::milliseconds) override { return !queued_.empty() || deliver(); }
    void purgeInput() override { queued_.clear(); }
    bool stillPresent() override { return true; }

private:
    bool deliver() {
        if (data_.empty()) return false;
        // The piece length is the length byte % 32 + 1, clamped to what follows it. For example, a
        // length byte of 40 with 5 bytes left after it gives 40 % 32 + 1 = 9, clamped to 5. A lone
        // last length byte gives 0.
        const std::size_t n = std::min<std::size_t>(data_[0] % 32 + 1, data_.size() - 1);
        queued_.insert(queued_.end(), data_.begin() + 1, data_.begin() + 1 + static_cast<std::ptrdiff_t>(n));
        // Skips the length byte and the piece together, so each call uses up at least one input
        // byte.
        data_ = data_.subspan(n + 1);
        // A zero-length piece reports nothing readable, even though it used up its byte.
        return n > 0;
    }

    std::span<const std::uint8_t> data_;
    std::deque<std::uint8_t> queued_;
};

class NoPauses final : public Sleeper {
public:
    void sleepFor(std::chrono::milliseconds) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ParameterStore store;
    NoPauses pauses;
    LinkContext ctx(store, pauses);
    auto line = std::make_unique<PiecewiseLine>(std::span(data, size));
    // The raw pointer is taken before the line is moved into the context, so the loop can still
    // ask exhausted().
    PiecewiseLine* view = line.get();
    ctx.setPort(std::move(line));
    ReplyReader reader(ctx);
    // Stops at size + 1 cycles at most, so the run ends even if a cycle reads nothing.
    for (std::size_t cycles = 0; !view->exhausted() && cycles <= size; ++cycles) reader.runCycle();

    // Whatever came in, the shared state keeps its shape.
    const UploadState upload = ctx.uploadState.load();
    const std::uint8_t mode = store.modeIndex();
    if (upload != UploadState::Idle && upload != UploadState::Started && upload != UploadState::Finished)
        std::abort();
    // Whatever came in, the mode index must still be exactly one of 1, 2, 4 or 8.
    if (mode != 1 && mode != 2 && mode != 4 && mode != 8) std::abort();
    if (ctx.uploadSettings.load() < 0) std::abort();
    return 0;
}
