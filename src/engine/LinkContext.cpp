#include "engine/LinkContext.h"

namespace velotune::engine {

void LinkContext::setPort(std::unique_ptr<ports::SerialPort> newPort) {
    std::unique_ptr<ports::SerialPort> old;
    {
        std::lock_guard lock(writeMutex_);
        old = std::move(port);
        port = std::move(newPort);
        portOpen.store(port != nullptr);
    }
    // `old` closes here, outside the lock.
}

bool LinkContext::portStillPresent() {
    std::lock_guard lock(presenceMutex_);
    return port && port->stillPresent();
}

void LinkContext::markPortLost() {
    const int n = openPortNumber.exchange(0);
    if (n <= 0) return;
    // DeviceConnected is cleared before the notice: the receiver tells a lost
    // port from an upload notice by it.
    deviceConnected.store(false);
    if (n < ports::kPortNumberCount)
        scanTable[static_cast<std::size_t>(n)].store(static_cast<std::uint8_t>(ports::PortState::Absent));
    notify();
}

void LinkContext::setNoticeHandler(std::function<void()> handler) {
    std::lock_guard lock(noticeMutex_);
    notice_ = std::move(handler);
}

void LinkContext::notify() {
    std::function<void()> handler;
    {
        std::lock_guard lock(noticeMutex_);
        handler = notice_;
    }
    if (handler) handler();
}

}  // namespace velotune::engine
