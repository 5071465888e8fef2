#pragma once
// A lock folder of the test program's own. The link tests then neither read
// the machine's lock files (a killed run's leftovers naming a PID that has
// since gone to another process) nor leave their own there.

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ports/PortHolders.h"
#include "ports/PosixSerialPort.h"

namespace velotune::testing {

class OwnLockFolder {
public:
    OwnLockFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velotune-locks-XXXXXX").string();
        if (::mkdtemp(pattern.data())) places_.lockDirs = {pattern};
        else places_.lockDirs = {};  // no folder: ports are held without lock files
    }
    ~OwnLockFolder() {
        std::error_code ec;
        for (const std::string& dir : places_.lockDirs) std::filesystem::remove_all(dir, ec);
    }
    OwnLockFolder(const OwnLockFolder&) = delete;
    OwnLockFolder& operator=(const OwnLockFolder&) = delete;

    const ports::HolderPlaces& places() const { return places_; }

private:
    ports::HolderPlaces places_;
};

// One folder for the whole test program, removed when it ends.
inline const ports::HolderPlaces& TestHolderPlaces() {
    static const OwnLockFolder folder;
    return folder.places();
}

inline ports::PortOpenOptions TestOpenOptions() { return ports::PortOpenOptions{TestHolderPlaces(), {}}; }

// Opens a local port for a test that goes on to use it: the port, or null
// when it would not open (the test's ASSERT then says so).
inline std::unique_ptr<ports::PosixSerialPort> OpenTestPort(const std::string& path,
                                                            const ports::PortOpenOptions& options = TestOpenOptions()) {
    auto port = ports::PosixSerialPort::open(path, 9600, options);
    return port ? std::move(*port) : nullptr;
}

}  // namespace velotune::testing
