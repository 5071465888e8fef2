#pragma once
// Runs a signal through a room's impulse response: uniformly partitioned
// overlap-save convolution with KissFFT, 512-sample partitions. The output
// comes kConvolverLatency samples late; a single-impulse room is passed
// through without delay.
//
// Thread contract: constructed on any thread (it allocates); run() only on
// the audio thread, which it never blocks and never allocates on.

#include <kiss_fftr.h>

#include <cstddef>
#include <vector>

namespace velotune::simaudio {

inline constexpr std::size_t kConvolverBlock = 512;
inline constexpr int kConvolverLatency = static_cast<int>(kConvolverBlock);

class RoomConvolver {
public:
    explicit RoomConvolver(const std::vector<float>& response);
    ~RoomConvolver();
    RoomConvolver(const RoomConvolver&) = delete;
    RoomConvolver& operator=(const RoomConvolver&) = delete;

    int latency() const { return passThrough_ ? 0 : kConvolverLatency; }
    float run(float x);

private:
    void block();

    bool passThrough_ = false;
    std::size_t partitions_ = 0;
    kiss_fftr_cfg forward_ = nullptr;
    kiss_fftr_cfg inverse_ = nullptr;
    std::vector<kiss_fft_cpx> responseSpectra_;  // partitions_ x (block + 1)
    std::vector<kiss_fft_cpx> inputSpectra_;     // the same, a ring of the latest inputs
    std::size_t newest_ = 0;
    std::vector<kiss_fft_cpx> sum_;
    std::vector<float> input_;   // the last two blocks
    std::vector<float> output_;  // the block being played out
    std::vector<float> scratch_;
    std::size_t at_ = 0;
};

}  // namespace velotune::simaudio
