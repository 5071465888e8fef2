/*
 * Convolves a signal with an impulse response in the frequency domain: the constructor cuts the
 * response into 512-sample partitions and keeps each one's spectrum; run() gathers input and hands
 * out the block computed one block earlier; every 512 samples block() transforms the last two
 * input blocks and sums partition spectra against the matching older input spectra.
 */
#include "sim/audio/RoomConvolver.h"

#include <algorithm>

namespace velotune::simaudio {

namespace {
constexpr std::size_t kBins = kConvolverBlock + 1;
constexpr std::size_t kFftSize = 2 * kConvolverBlock;
}  // namespace

RoomConvolver::RoomConvolver(const std::vector<float>& response) {
    passThrough_ = response.size() == 1 && response[0] == 1.0f;
    if (passThrough_) return;
    // Rounds up: a 14400-sample (300 ms) room needs 29 partitions; an empty response still gets
    // one, all zero.
    partitions_ = std::max<std::size_t>(1, (response.size() + kConvolverBlock - 1) / kConvolverBlock);
    forward_ = kiss_fftr_alloc(static_cast<int>(kFftSize), 0, nullptr, nullptr);
    inverse_ = kiss_fftr_alloc(static_cast<int>(kFftSize), 1, nullptr, nullptr);
    responseSpectra_.resize(partitions_ * kBins);
    inputSpectra_.assign(partitions_ * kBins, kiss_fft_cpx{0, 0});
    sum_.resize(kBins);
    input_.assign(kFftSize, 0.0f);
    output_.assign(kConvolverBlock, 0.0f);
    scratch_.assign(kFftSize, 0.0f);
    for (std::size_t p = 0; p < partitions_; ++p) {
        std::fill(scratch_.begin(), scratch_.end(), 0.0f);
        const std::size_t first = p * kConvolverBlock;
        const std::size_t last = std::min(response.size(), first + kConvolverBlock);
        // The inverse transform is not scaled: the response takes 1/N.
        for (std::size_t n = first; n < last; ++n)
            scratch_[n - first] = response[n] / static_cast<float>(kFftSize);
        kiss_fftr(forward_, scratch_.data(), &responseSpectra_[p * kBins]);
    }
}

RoomConvolver::~RoomConvolver() {
    kiss_fftr_free(forward_);
    kiss_fftr_free(inverse_);
}

float RoomConvolver::run(float x) {
    if (passThrough_) return x;
    // The new sample goes into the second half; the first half holds the previous block, the
    // overlap that overlap-save needs.
    input_[kConvolverBlock + at_] = x;
    // This slot was computed when the previous block filled, which is where the 512-sample latency
    // comes from.
    const float y = output_[at_];
    if (++at_ == kConvolverBlock) {
        block();
        at_ = 0;
    }
    return y;
}

void RoomConvolver::block() {
    // Stepping backwards through the ring puts the spectrum from p blocks ago at (newest_ + p) %
    // partitions_, which the loop pairs with response partition p.
    newest_ = newest_ == 0 ? partitions_ - 1 : newest_ - 1;
    kiss_fftr(forward_, input_.data(), &inputSpectra_[newest_ * kBins]);
    std::fill(sum_.begin(), sum_.end(), kiss_fft_cpx{0, 0});
    for (std::size_t p = 0; p < partitions_; ++p) {
        const kiss_fft_cpx* in = &inputSpectra_[((newest_ + p) % partitions_) * kBins];
        const kiss_fft_cpx* h = &responseSpectra_[p * kBins];
        for (std::size_t k = 0; k < kBins; ++k) {
            sum_[k].r += in[k].r * h[k].r - in[k].i * h[k].i;
            sum_[k].i += in[k].r * h[k].i + in[k].i * h[k].r;
        }
    }
    kiss_fftri(inverse_, sum_.data(), scratch_.data());
    // Overlap-save: the second half is the valid part.
    std::copy(scratch_.begin() + kConvolverBlock, scratch_.end(), output_.begin());
    // Slides the block just used into the first half, where it becomes the next block's overlap.
    std::copy(input_.begin() + kConvolverBlock, input_.end(), input_.begin());
}

}  // namespace velotune::simaudio
