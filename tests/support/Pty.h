#pragma once
// A pseudo-terminal whose master the test holds; the port under test opens the slave.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velotune::testing {

class Pty {
public:
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        slavePath_ = ::ptsname(master_);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() { closeMaster(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // Empty when no pseudo-terminal could be had.
    const std::string& slavePath() const { return slavePath_; }
    int master() const { return master_; }
    void closeMaster() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    void send(const std::vector<std::uint8_t>& bytes) const {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Everything the slave side wrote, waiting up to `limit` for `count` bytes.
    std::vector<std::uint8_t> receive(std::size_t count,
                                      std::chrono::milliseconds limit = std::chrono::milliseconds(1000)) const {
        std::vector<std::uint8_t> out;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::array<std::uint8_t, 256> chunk{};
            const ssize_t n = ::read(master_, chunk.data(), chunk.size());
            if (n > 0)
                out.insert(out.end(), chunk.begin(), chunk.begin() + n);
            else
                ::usleep(1000);
        }
        return out;
    }

private:
    int master_ = -1;
    std::string slavePath_;
};

}  // namespace velotune::testing
