#pragma once
// A real FFT of one size, forward and inverse, through KissFFT (kiss_fftr).
// Unnormalised both ways: inverse(forward(x)) is x times size(). Not
// thread-safe per object; one object per thread.

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

struct kiss_fftr_state;

namespace velotune::measure {

class RealFft {
public:
    // `size` is made even and rounded up to a size KissFFT does fast.
    explicit RealFft(std::size_t size);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    std::size_t size() const { return size_; }
    std::size_t bins() const { return size_ / 2 + 1; }

    // `time` holds at most size() samples (zero-padded); the result has bins().
    std::vector<std::complex<float>> forward(std::span<const float> time) const;
    // bins() values in; size() samples out.
    std::vector<float> inverse(std::span<const std::complex<float>> bins) const;

    // The smallest fast even size of at least n.
    static std::size_t FastSize(std::size_t n);

private:
    std::size_t size_;
    kiss_fftr_state* forward_;
    kiss_fftr_state* inverse_;
};

}  // namespace velotune::measure
