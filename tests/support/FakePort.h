#pragma once
// In-memory stand-ins for the serial layer, so that the link logic can be
// tested without a tty: a line that can fail, vanish and answer the handshake,
// and a port system of such lines. The pauses' stand-ins are in FakeSleeper.h.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ports/SerialPort.h"

namespace velotune::testing {

using Bytes = std::vector<std::uint8_t>;

struct WrittenFrame {
    long long atMs;  // from the clock given to the line (fake or real)
    Bytes bytes;
};

// The far side of one fake port: what was written, what waits to be read.
class FakeLine {
public:
    explicit FakeLine(std::function<long long()> clock = {}) : clock_(std::move(clock)) {}

    std::atomic<bool> present{true};
    std::atomic<bool> writesFail{false};
    std::atomic<bool> answerHandshake{false};
    std::atomic<int> stillPresentCalls{0};

    void arrive(const Bytes& bytes) {
        std::lock_guard lock(mutex_);
        input_.insert(input_.end(), bytes.begin(), bytes.end());
    }
    // Bytes that arrive one at a time on each waitReadable().
    void arriveLater(const Bytes& chunk) {
        std::lock_guard lock(mutex_);
        later_.push_back(chunk);
    }
    std::vector<WrittenFrame> written() {
        std::lock_guard lock(mutex_);
        return written_;
    }
    std::vector<Bytes> writtenBytes() {
        std::vector<Bytes> out;
        for (auto& w : written()) out.push_back(w.bytes);
        return out;
    }
    std::size_t waiting() {
        std::lock_guard lock(mutex_);
        return input_.size();
    }

    bool write(std::span<const std::uint8_t> bytes) {
        if (!present.load() || writesFail.load()) return false;
        Bytes b(bytes.begin(), bytes.end());
        std::lock_guard lock(mutex_);
        written_.push_back({clock_ ? clock_() : 0, b});
        if (answerHandshake.load() && b == Bytes{0xAA, 0xAF, 0x0A, 0x01, 0x04, 0x68})
            input_.insert(input_.end(), b.begin(), b.end());
        return true;
    }
    int queued() {
        if (!present.load()) return -1;
        std::lock_guard lock(mutex_);
        return static_cast<int>(input_.size());
    }
    int read(std::span<std::uint8_t> buffer) {
        if (!present.load()) return -1;
        std::lock_guard lock(mutex_);
        std::size_t n = std::min(buffer.size(), input_.size());
        for (std::size_t i = 0; i < n; ++i) {
            buffer[i] = input_.front();
            input_.pop_front();
        }
        return static_cast<int>(n);
    }
    // Delivers the next later chunk at once; with nothing to deliver it waits
    // (a short while, as the link's pauses are shortened in tests) and reports
    // whether bytes arrived meanwhile.
    bool waitReadable(std::chrono::milliseconds timeout) {
        if (!present.load()) return false;
        {
            std::lock_guard lock(mutex_);
            if (!input_.empty()) return true;
            if (!later_.empty()) {
                input_.insert(input_.end(), later_.front().begin(), later_.front().end());
                later_.pop_front();
                return true;
            }
        }
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(timeout, std::chrono::milliseconds(2)));
        std::lock_guard lock(mutex_);
        return !input_.empty();
    }
    void purge() {
        std::lock_guard lock(mutex_);
        input_.clear();
    }

private:
    std::function<long long()> clock_;
    std::mutex mutex_;
    std::deque<std::uint8_t> input_;
    std::deque<Bytes> later_;
    std::vector<WrittenFrame> written_;
};

class FakeSerialPort final : public ports::SerialPort {
public:
    explicit FakeSerialPort(std::shared_ptr<FakeLine> line) : line_(std::move(line)) {}
    bool write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds) override { return line_->write(bytes); }
    int queued() override { return line_->queued(); }
    int read(std::span<std::uint8_t> buffer) override { return line_->read(buffer); }
    bool waitReadable(std::chrono::milliseconds timeout) override { return line_->waitReadable(timeout); }
    void purgeInput() override { line_->purge(); }
    bool stillPresent() override {
        line_->stillPresentCalls.fetch_add(1);
        return line_->present.load();
    }

private:
    std::shared_ptr<FakeLine> line_;
};

// A set of fake ports, each with the state a probe reports and a line that
// may answer the handshake.
class FakePortSystem final : public ports::PortSystem {
public:
    struct Device {
        ports::PortState state = ports::PortState::Free;
        std::shared_ptr<FakeLine> line;
        std::string detail;  // what a probe or a failed open says beside the state
    };

    std::shared_ptr<FakeLine> add(int n, ports::PortState state, bool answers, std::function<long long()> clock = {},
                                  std::string detail = {}) {
        auto line = std::make_shared<FakeLine>(std::move(clock));
        line->answerHandshake = answers;
        devices[n] = {state, line, std::move(detail)};
        return line;
    }

    ports::PortResult<> probe(int n) override {
        probes.push_back(n);
        return stateOf(n);
    }
    ports::PortResult<std::unique_ptr<ports::SerialPort>> open(int n, int) override {
        opens.push_back(n);
        const ports::PortResult<> state = stateOf(n);
        if (!state) return state.error();
        return std::unique_ptr<ports::SerialPort>(std::make_unique<FakeSerialPort>(devices[n].line));
    }
    std::string pathOf(int n) const override {
        return devices.count(n) ? "/fake/tty" + std::to_string(n) : std::string();
    }
    std::vector<int> numbers() const override {
        std::vector<int> out;
        for (const auto& [n, d] : devices) out.push_back(n);
        return out;
    }

    std::map<int, Device> devices;
    std::vector<int> probes;
    std::vector<int> opens;

private:
    // What a probe or an open of port n finds.
    ports::PortResult<> stateOf(int n) const {
        const auto it = devices.find(n);
        if (it == devices.end()) return ports::PortError{ports::PortFault::Absent, {}};
        switch (it->second.state) {
        case ports::PortState::Free: return {};
        case ports::PortState::Absent: return ports::PortError{ports::PortFault::Absent, it->second.detail};
        case ports::PortState::InUse: return ports::PortError{ports::PortFault::InUse, it->second.detail};
        case ports::PortState::NoPermission:
            return ports::PortError{ports::PortFault::NoPermission, it->second.detail};
        case ports::PortState::Other: break;
        }
        return ports::PortError{ports::PortFault::OpenFailed, it->second.detail};
    }
};

}  // namespace velotune::testing
