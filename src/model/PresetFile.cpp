#include "model/PresetFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

namespace velotune {
namespace {

constexpr std::size_t kCellBytes = 4;
constexpr std::size_t kModeBytes = kCellCount * kCellBytes;
static_assert(kPresetSignature.size() + kModeCount * kModeBytes == kPresetFileSize);

std::size_t CellOffset(int mode, int n) {
    return kPresetSignature.size() + static_cast<std::size_t>(mode) * kModeBytes +
           static_cast<std::size_t>(n) * kCellBytes;
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A link to a preset is followed, so the preset itself is replaced and the
// link stays.
std::string ResolveTarget(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string resolved(real);
    std::free(real);
    return resolved;
}

// Creates a new file in `folder` with a short name nobody else uses (a long
// preset name must not make the temporary name too long); the creation mode
// honours the umask like any new file.
int CreateTemporaryIn(const std::string& folder, std::string& tempPath) {
    std::random_device entropy;
    std::uniform_int_distribution<unsigned> digits(0, 0xffffff);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        const unsigned value = digits(entropy);
        static constexpr char kHex[] = "0123456789abcdef";
        for (int i = 0; i < 6; ++i) suffix[i] = kHex[(value >> (4 * i)) & 0xf];
        suffix[6] = '\0';
        tempPath = folder + "/.velotune-" + suffix + ".tmp";
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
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
                bytes[at + b] = static_cast<std::uint8_t>(bits >> (8 * b));
            }
        }
    }
    return bytes;
}

PresetReadResult DecodePresetFile(std::span<const std::uint8_t> bytes) {
    PresetReadResult result{PresetReadStatus::BadFile, {}};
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
    if (path.empty()) return false;
    const std::string target = ResolveTarget(path);
    // Only a regular file we may write is replaced: a read-only preset stays
    // as protected as it would be against a write in place.
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && (!S_ISREG(existing.st_mode) || ::access(target.c_str(), W_OK) != 0)) return false;

    std::string tempPath;
    const int fd = CreateTemporaryIn(FolderOf(target), tempPath);
    if (fd < 0) return false;
    // An existing preset keeps its permissions.
    bool ok = !exists || ::fchmod(fd, existing.st_mode & 07777) == 0;
    const auto bytes = EncodePresetFile(modes);
    ok = ok && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tempPath.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(tempPath.c_str());
        return false;
    }
    // Make the rename itself durable; the file is complete either way.
    const int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

PresetReadResult ReadPresetFile(const std::string& path) {
    PresetReadResult cannotOpen{PresetReadStatus::CannotOpen, {}};
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return cannotOpen;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return cannotOpen;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return cannotOpen;
    }
    std::array<std::uint8_t, kPresetFileSize> bytes{};
    std::size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return cannotOpen;
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return DecodePresetFile(std::span<const std::uint8_t>(bytes.data(), have));
}

std::optional<std::string> WithPresetExtension(const std::string& chosen) {
    if (chosen.empty()) return std::nullopt;
    std::string path = chosen;
    if (!path.ends_with(kPresetExtension)) path += kPresetExtension;
    if (path.size() >= static_cast<std::size_t>(PATH_MAX)) return std::nullopt;
    return path;
}

}  // namespace velotune
