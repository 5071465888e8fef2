#include "ports/PortHolders.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "ports/Digits.h"

namespace velotune::ports {

namespace fs = std::filesystem;

namespace {

std::optional<int> ParsePid(std::string_view digits) { return ParseDigits(digits, 9); }

// Lock files hold the PID as ten-column ASCII ("      1234\n"); some old
// programs wrote it as a 4-byte binary int instead.
std::optional<int> PidInLockFile(const std::string& file) {
    std::array<char, 64> text{};
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    const ssize_t n = ::read(fd, text.data(), text.size());
    ::close(fd);
    if (n <= 0) return std::nullopt;
    std::string_view content(text.data(), static_cast<std::size_t>(n));
    const auto first = content.find_first_not_of(" \t");
    const auto last = content.find_last_not_of(" \t\r\n");
    if (first != std::string_view::npos && last != std::string_view::npos && first <= last) {
        if (auto pid = ParsePid(content.substr(first, last - first + 1))) return pid;
    }
    if (n == 4) {
        int pid = 0;
        std::memcpy(&pid, text.data(), sizeof pid);
        return pid;
    }
    return std::nullopt;
}

bool ProcessExists(int pid, const HolderPlaces& places) {
    if (pid <= 0) return false;
    std::error_code ec;
    return fs::is_directory(places.proc + "/" + std::to_string(pid), ec);
}

std::string CommandName(int pid, const HolderPlaces& places) {
    std::ifstream in(places.proc + "/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// Whether process `pid` has the device open: nullopt when /proc does not let
// this user see its descriptors (another user's process).
std::optional<bool> HasDeviceOpen(const fs::path& process, const std::string& devicePath) {
    std::error_code listError;
    fs::directory_iterator fds(process / "fd", listError);
    if (listError) return std::nullopt;
    for (const auto& fd : fds) {
        std::error_code linkError;
        const fs::path target = fs::read_symlink(fd.path(), linkError);
        if (!linkError && target == devicePath) return true;
    }
    return false;
}

// The owner named by a lock file, when it is alive and really holds the port.
// A lock file outlives a killed program, and its PID is given to some other
// process sooner or later (PIDs wrap quickly on a busy machine): a process
// that is seen not to have the device open is not its owner.
std::optional<PortHolder> LiveOwner(const std::string& lockFile, const std::string& devicePath,
                                    const HolderPlaces& places) {
    const auto pid = PidInLockFile(lockFile);
    if (!pid || *pid == ::getpid() || !ProcessExists(*pid, places)) return std::nullopt;
    if (HasDeviceOpen(places.proc + "/" + std::to_string(*pid), devicePath) == false) return std::nullopt;
    return PortHolder{*pid, CommandName(*pid, places)};
}

// The lock folders that exist, each once (/var/lock is usually a link to /run/lock).
std::vector<std::string> LockDirs(const HolderPlaces& places) {
    std::vector<std::string> dirs;
    std::set<fs::path> seen;
    for (const std::string& dir : places.lockDirs) {
        std::error_code ec;
        const fs::path real = fs::canonical(dir, ec);
        if (ec || !fs::is_directory(real, ec) || !seen.insert(real).second) continue;
        dirs.push_back(real.string());
    }
    return dirs;
}

}  // namespace

std::string LockFileName(const std::string& devicePath) {
    std::string name = devicePath;
    constexpr std::string_view kDev = "/dev/";
    if (name.rfind(kDev, 0) == 0)
        name.erase(0, kDev.size());
    else
        name = fs::path(devicePath).filename().string();
    for (char& ch : name)
        if (ch == '/') ch = '_';
    return "LCK.." + name;
}

std::optional<PortHolder> LockFileHolder(const std::string& devicePath, const HolderPlaces& places) {
    const std::string name = LockFileName(devicePath);
    for (const std::string& dir : LockDirs(places)) {
        if (auto owner = LiveOwner(dir + "/" + name, devicePath, places)) return owner;
    }
    return std::nullopt;
}

std::optional<PortHolder> OpenFileHolder(const std::string& devicePath, const HolderPlaces& places) {
    const int self = ::getpid();
    std::error_code ec;
    for (const auto& process : fs::directory_iterator(places.proc, ec)) {
        const auto pid = ParsePid(process.path().filename().string());
        if (!pid || *pid == self) continue;
        // Other users' processes refuse the listing: they are simply not seen.
        if (HasDeviceOpen(process.path(), devicePath).value_or(false))
            return PortHolder{*pid, CommandName(*pid, places)};
    }
    return std::nullopt;
}

std::optional<PortHolder> FindPortHolder(const std::string& devicePath, const HolderPlaces& places) {
    if (auto owner = LockFileHolder(devicePath, places)) return owner;
    return OpenFileHolder(devicePath, places);
}

std::string DescribeHolder(const PortHolder& holder) {
    const std::string who = holder.name.empty() ? std::string("another program") : holder.name;
    return "in use by " + who + " (PID " + std::to_string(holder.pid) + ")";
}

std::unique_ptr<PortLockFile> PortLockFile::create(const std::string& devicePath,
                                                   const HolderPlaces& places) {
    const std::string name = LockFileName(devicePath);
    std::array<char, 16> content{};
    const int length = std::snprintf(content.data(), content.size(), "%10d\n", static_cast<int>(::getpid()));
    for (const std::string& dir : LockDirs(places)) {
        const std::string file = dir + "/" + name;
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
            if (fd >= 0) {
                const bool written = ::write(fd, content.data(), static_cast<std::size_t>(length)) == length;
                ::close(fd);
                if (written) return std::unique_ptr<PortLockFile>(new PortLockFile(file));
                ::unlink(file.c_str());
                break;
            }
            if (errno != EEXIST) break;  // not writable here: try the next folder
            if (LiveOwner(file, devicePath, places)) return nullptr;
            ::unlink(file.c_str());  // stale (or an earlier run of ours): take it over
        }
    }
    return nullptr;
}

PortLockFile::~PortLockFile() { ::unlink(path_.c_str()); }

}  // namespace velotune::ports
