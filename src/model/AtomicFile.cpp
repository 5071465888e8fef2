#include "model/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

namespace velotune {
namespace {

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

// A link to a file is followed, so the file itself is replaced and the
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
// file name must not make the temporary name too long); the creation mode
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

bool ReplaceFileContents(const std::string& path, std::span<const std::uint8_t> bytes) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    const std::string target = ResolveTarget(path);
    // Only a regular file we may write is replaced: a read-only file stays
    // as protected as it would be against a write in place.
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        errno = S_ISDIR(existing.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    if (exists && ::access(target.c_str(), W_OK) != 0) return false;

    std::string tempPath;
    const int fd = CreateTemporaryIn(FolderOf(target), tempPath);
    if (fd < 0) return false;
    // An existing file keeps its permissions.
    bool ok = !exists || ::fchmod(fd, existing.st_mode & 07777) == 0;
    ok = ok && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tempPath.c_str(), target.c_str()) == 0;
    if (!ok) {
        const int reason = errno;
        ::unlink(tempPath.c_str());
        errno = reason;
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

bool ReplaceFileText(const std::string& path, std::string_view text) {
    return ReplaceFileContents(path,
                               std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace velotune
