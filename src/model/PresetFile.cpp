/*
 * Turns the four-mode bank into a fixed-size file and back: the signature, then mode 0..3, each
 * holding 120 cells as 4 little-endian bytes of the float's bit pattern. Writing goes through
 * ReplaceFileContents. Reading checks with stat and fstat that the path is a regular file, reads
 * at most the full file size, and lets DecodePresetFile check length and signature.
 */
#include "model/PresetFile.h"

#include "model/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <climits>

namespace velotune {
namespace {

constexpr std::size_t kCellBytes = 4;
constexpr std::size_t kModeBytes = kCellCount * kCellBytes;
// Fails the build if the signature plus 4 modes of 480 bytes does not fill kPresetFileSize
// exactly.
static_assert(kPresetSignature.size() + kModeCount * kModeBytes == kPresetFileSize);

std::size_t CellOffset(int mode, int n) {
    // Mode 1, cell 2 starts at the signature's length + 480 + 8.
    return kPresetSignature.size() + static_cast<std::size_t>(mode) * kModeBytes +
           static_cast<std::size_t>(n) * kCellBytes;
}

}  // namespace

std::array<std::uint8_t, kPresetFileSize> EncodePresetFile(const ModeBankValues& modes) {
    std::array<std::uint8_t, kPresetFileSize> bytes{};
    for (std::size_t i = 0; i < kPresetSignature.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(kPresetSignature[i]);
    }
    for (int k = 0; k < kModeCount; ++k) {
        for (int n = 0; n < kCellCount; ++n) {
            const auto bits = std::bit_cast<std::uint32_t>(modes[k][n]);
            const std::size_t at = CellOffset(k, n);
            for (std::size_t b = 0; b < kCellBytes; ++b) {
                // Lowest byte first whatever the host order, so 1.0f (0x3F800000) is written as 00
                // 00 80 3F.
                bytes[at + b] = static_cast<std::uint8_t>(bits >> (8 * b));
            }
        }
    }
    return bytes;
}

PresetReadResult DecodePresetFile(std::span<const std::uint8_t> bytes) {
    PresetReadResult result{PresetReadStatus::BadFile, {}};
    // Fewer bytes than a full file or a wrong signature gives BadFile with zeroed modes; bytes
    // past the full size are ignored.
    if (bytes.size() < kPresetFileSize) return result;
    for (std::size_t i = 0; i < kPresetSignature.size(); ++i) {
        if (bytes[i] != static_cast<std::uint8_t>(kPresetSignature[i])) return result;
    }
    for (int k = 0; k < kModeCount; ++k) {
        for (int n = 0; n < kCellCount; ++n) {
            const std::size_t at = CellOffset(k, n);
            std::uint32_t bits = 0;
            for (std::size_t b = 0; b < kCellBytes; ++b) {
                bits |= static_cast<std::uint32_t>(bytes[at + b]) << (8 * b);
            }
            result.modes[k][n] = std::bit_cast<float>(bits);
        }
    }
    result.status = PresetReadStatus::Ok;
    return result;
}

bool WritePresetFile(const std::string& path, const ModeBankValues& modes) {
    return ReplaceFileContents(path, EncodePresetFile(modes));
}

PresetReadResult ReadPresetFile(const std::string& path) {
    const auto cannotOpen = [](int error) {
        return PresetReadResult{PresetReadStatus::CannotOpen, {}, error};
    };
    // Matches ReplaceFileContents' errno convention: EISDIR for a folder, EINVAL for any other
    // non-file.
    const auto notAFile = [&](const struct stat& st) {
        return cannotOpen(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    };
    struct stat st {};
    // An empty path is reported as ENOENT without a system call.
    if (path.empty()) return cannotOpen(ENOENT);
    if (::stat(path.c_str(), &st) != 0) return cannotOpen(errno);
    // Checking before open keeps a FIFO or device from being opened, and O_NONBLOCK keeps open
    // from waiting if one appears in between.
    if (!S_ISREG(st.st_mode)) return notAFile(st);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return cannotOpen(errno);
    // The path may name something else once opened, so the open descriptor itself is checked
    // again.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return notAFile(st);
    }
    std::array<std::uint8_t, kPresetFileSize> bytes{};
    std::size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        // A read cut short by a signal is retried; any other error closes the file and reports its
        // errno.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int reason = errno;
            ::close(fd);
            return cannotOpen(reason);
        }
        // End of file stops early; decoding then rejects the short read as BadFile.
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return DecodePresetFile(std::span<const std::uint8_t>(bytes.data(), have));
}

std::optional<std::string> WithPresetExtension(const std::string& chosen) {
    if (chosen.empty()) return std::nullopt;
    std::string path = chosen;
    // The extension is appended only when missing, so a name that already ends with it is kept as
    // chosen.
    if (!path.ends_with(kPresetExtension)) path += kPresetExtension;
    // A path whose length reaches PATH_MAX gives nothing, as does an empty choice.
    if (path.size() >= static_cast<std::size_t>(PATH_MAX)) return std::nullopt;
    return path;
}

}  // namespace velotune
