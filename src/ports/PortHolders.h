#pragma once
// Who else is using a serial device. flock() only keeps out programs that
// flock too; terminal programs and modem managers claim a port with a
// UUCP-style lock file (/var/lock/LCK..ttyUSB0, holding the owner's PID), and
// any program may simply have the device open. Both count as "in use".
//
// While we hold a port we leave a lock file of our own (when the lock folder
// is writable), so that those programs keep out of our way as well.
//
// Our own process never counts as a holder: the simulated processor of the
// demo runs inside it.
//
// Thread contract: free functions, any thread. A PortLockFile is made and
// destroyed by the thread that opens and closes the port.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velotune::ports {

// Where claims are looked for; tests point these at a fake tree.
struct HolderPlaces {
    std::vector<std::string> lockDirs{"/var/lock", "/run/lock"};
    std::string proc = "/proc";
};

struct PortHolder {
    int pid = 0;
    std::string name;  // the command name, "" when it cannot be read
};

// "LCK..ttyUSB0" for /dev/ttyUSB0; a device below a sub-folder of /dev has
// its slashes turned into underscores ("LCK..pts_3"). `devicePath` is the
// real path of the device, symbolic links resolved.
std::string LockFileName(const std::string& devicePath);

// The live owner of a lock file for the device. A lock file is stale, and
// ignored, when its PID no longer runs, names this process, or names a
// process that /proc shows without the device open (a reused PID).
std::optional<PortHolder> LockFileHolder(const std::string& devicePath, const HolderPlaces& places);
// Another process that has the device open, as far as /proc lets this user see.
std::optional<PortHolder> OpenFileHolder(const std::string& devicePath, const HolderPlaces& places);
// The lock file's owner first, else a process with the device open.
std::optional<PortHolder> FindPortHolder(const std::string& devicePath, const HolderPlaces& places);

// "in use by minicom (PID 1234)"
std::string DescribeHolder(const PortHolder& holder);

// Our claim on a device while we hold it: a lock file with our PID, removed
// when this object goes; a stale lock file is replaced by ours. Null when no
// lock folder is writable (then we hold the port without one) or another
// process's live lock file is there.
class PortLockFile {
public:
    static std::unique_ptr<PortLockFile> create(const std::string& devicePath, const HolderPlaces& places);
    ~PortLockFile();
    PortLockFile(const PortLockFile&) = delete;
    PortLockFile& operator=(const PortLockFile&) = delete;

    const std::string& path() const { return path_; }

private:
    explicit PortLockFile(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

}  // namespace velotune::ports
