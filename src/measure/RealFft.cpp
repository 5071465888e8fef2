/*
 * Holds two KissFFT real plans of one size, one forward and one inverse, with the size made fast
 * by FastSize. forward zero-pads its input into a fresh buffer, and inverse writes size() samples.
 */
#include "measure/RealFft.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <new>

namespace velotune::measure {

std::size_t RealFft::FastSize(std::size_t n) {
    return static_cast<std::size_t>(
        kiss_fftr_next_fast_size_real(static_cast<int>(std::max<std::size_t>(n, 2))));
}

RealFft::RealFft(std::size_t size)
    : size_(FastSize(size)),
      forward_(kiss_fftr_alloc(static_cast<int>(size_), 0, nullptr, nullptr)),
      inverse_(kiss_fftr_alloc(static_cast<int>(size_), 1, nullptr, nullptr)) {
    // If either allocation failed, both plans are freed and bad_alloc is thrown, so the object
    // never exists half built.
    if (forward_ == nullptr || inverse_ == nullptr) {
        kiss_fftr_free(forward_);
        kiss_fftr_free(inverse_);
        throw std::bad_alloc();
    }
}

RealFft::~RealFft() {
    kiss_fftr_free(forward_);
    kiss_fftr_free(inverse_);
}

std::vector<std::complex<float>> RealFft::forward(std::span<const float> time) const {
    std::vector<float> padded(size_, 0.0f);
    // Input longer than size_ is cut to size_ samples.
    std::copy_n(time.begin(), std::min(time.size(), size_), padded.begin());
    std::vector<std::complex<float>> out(bins());
    // The cast assumes kiss_fft_cpx and std::complex<float> share the layout of two floats.
    static_assert(sizeof(kiss_fft_cpx) == sizeof(std::complex<float>));
    kiss_fftr(forward_, padded.data(), reinterpret_cast<kiss_fft_cpx*>(out.data()));
    return out;
}

std::vector<float> RealFft::inverse(std::span<const std::complex<float>> bins) const {
    std::vector<float> out(size_);
    // `bins` must hold at least bins() values; its size is not checked.
    kiss_fftri(inverse_, reinterpret_cast<const kiss_fft_cpx*>(bins.data()), out.data());
    return out;
}

}  // namespace velotune::measure
