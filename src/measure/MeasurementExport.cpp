/*
 * Builds the text export as one string from the settings, the take's delays and the fine curve,
 * then writes it through ReplaceFileText. For the WAV, libsndfile writes through virtual I/O into
 * a MemoryFile, and the callbacks Length, Seek, Read, Write and Tell share that buffer and its
 * position `at`. The finished bytes then go to ReplaceFileContents. Each writer returns false and
 * sets `error` on failure.
 */
#include "measure/MeasurementExport.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#include "model/AtomicFile.h"

namespace velotune::measure {
namespace {

// Fixed-point with '.' whatever the C locale says; a value that rounds to
// zero reads 0, never -0.
std::string Fixed(double v, int decimals) {
    // Example: with 1 decimal the threshold is 0.05, so -0.04 becomes 0 and prints "0.0", not
    // "-0.0".
    if (std::fabs(v) < 0.5 * std::pow(10.0, -decimals)) v = 0.0;
    char buffer[64];
    // to_chars ignores the locale, which keeps '.' as the decimal point.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
    return std::string(buffer, r.ptr);
}

std::string General(double v) {
    char buffer[64];
    // Shortest round-trip form: 20000.0 prints "20000" and 5.0 prints "5".
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ptr);
}

std::string UtcText(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    // gmtime_r breaks the time down as UTC, matching the "UTC" suffix.
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

std::string WriteError(const std::string& path) {
    // Reads errno when called, so it must directly follow the failing write.
    return "cannot write " + path + ": " + std::strerror(errno);
}

// libsndfile writes into memory; the bytes then go to disk atomically.
struct MemoryFile {
    std::vector<std::uint8_t> bytes;
    sf_count_t at = 0;
};

sf_count_t Length(void* user) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}
sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    auto& f = *static_cast<MemoryFile*>(user);
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? f.at
                                                 : static_cast<sf_count_t>(f.bytes.size());
    // A seek before the start is held at 0.
    f.at = std::max<sf_count_t>(0, base + offset);
    return f.at;
}
sf_count_t Read(void* to, sf_count_t count, void* user) {
    auto& f = *static_cast<MemoryFile*>(user);
    // Reading at or past the end returns 0 bytes, because the remaining count is clamped to zero.
    const sf_count_t n = std::clamp<sf_count_t>(static_cast<sf_count_t>(f.bytes.size()) - f.at, 0, count);
    std::memcpy(to, f.bytes.data() + f.at, static_cast<std::size_t>(n));
    f.at += n;
    return n;
}
sf_count_t Write(const void* from, sf_count_t count, void* user) {
    auto& f = *static_cast<MemoryFile*>(user);
    const auto end = static_cast<std::size_t>(f.at + count);
    // A write past the end grows the buffer; any gap left by a seek is zero-filled.
    if (end > f.bytes.size()) f.bytes.resize(end);
    std::memcpy(f.bytes.data() + f.at, from, static_cast<std::size_t>(count));
    f.at += count;
    return count;
}
sf_count_t Tell(void* user) { return static_cast<MemoryFile*>(user)->at; }

}  // namespace

std::string MeasurementText(const Measurement& m) {
    const MeasureSettings& s = m.settings;
    std::string t = "* Velotune measurement\n";
    t += "* Date: " + UtcText(m.taken) + "\n";
    t += "* Output device: " + m.outputDevice + "\n";
    t += "* Input device: " + m.inputDevice + "\n";
    t += "* Sweep: " + General(kSweepStartHz) + "-" + General(kSweepEndHz) + " Hz, " +
         General(s.sweepSeconds) + " s, " + Fixed(s.levelDbfs, 1) + " dBFS, " + std::to_string(s.averages) +
         " average" + (s.averages == 1 ? "" : "s") + ", " + std::to_string(s.sampleRate) + " Hz\n";
    t += std::string("* Window: ") + (s.window == WindowKind::Room ? "room " : "gate ") +
         General(s.windowMs) + " ms\n";
    // The header reports the fine curve's smoothing, which is never coarser than 1/6: 3 becomes 6,
    // 24 stays 24, and 0 stays "none".
    const int fine = s.smoothingFraction == 0 ? 0 : std::max(s.smoothingFraction, 6);
    t += "* Smoothing: " + SmoothingText(fine) + "\n";
    t += s.calibrated ? "* Level: dBFS + " + Fixed(s.calibrationDb, 1) + " dB calibration\n"
                      : std::string("* Level: dB re the mean over 20-20000 Hz\n");
    t += std::string("* Timing: ") + (s.loopbackReference ? "loopback on input 2" : "from the response") +
         "\n";
    // The delay line is written only when there are delays.
    if (!m.takeDelaysMs.empty()) {
        t += "* Delay (ms):";
        for (const double d : m.takeDelaysMs) t += " " + Fixed(d, 2);
        t += "\n";
    }
    t += "* Freq(Hz) SPL(dB) Phase(degrees)\n";
    for (const MeasuredPoint& p : m.fine)
        t += Fixed(p.hz, 3) + " " + Fixed(p.db, 3) + " " + Fixed(p.phaseDeg, 2) + "\n";
    return t;
}

bool WriteMeasurementText(const std::string& path, const Measurement& m, std::string& error) {
    if (ReplaceFileText(path, MeasurementText(m))) return true;
    error = WriteError(path);
    return false;
}

bool WriteImpulseWav(const std::string& path, const Measurement& m, std::string& error) {
    MemoryFile memory;
    SF_VIRTUAL_IO io{&Length, &Seek, &Read, &Write, &Tell};
    SF_INFO info{};
    info.samplerate = m.settings.sampleRate;
    info.channels = 1;
    // Mono 32-bit float at the measurement's sample rate.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (file == nullptr) {
        // With a null handle, sf_strerror reports the error from the failed open.
        error = std::string("cannot make the WAV data: ") + sf_strerror(nullptr);
        return false;
    }
    const auto frames = static_cast<sf_count_t>(m.impulse.size());
    const bool written = sf_writef_float(file, m.impulse.data(), frames) == frames;
    // Closing lets libsndfile finish the WAV header before memory.bytes is written to disk.
    sf_close(file);
    if (!written) {
        error = "cannot make the WAV data";
        return false;
    }
    if (ReplaceFileContents(path, memory.bytes)) return true;
    error = WriteError(path);
    return false;
}

}  // namespace velotune::measure
