#pragma once
// A lock folder of the test program's own. The link tests then neither read
// the machine's lock files (a killed run's leftovers naming a PID that has
// since gone to another process) nor leave their own there.

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "link/PortHolders.h"
#include "link/PosixSerialPort.h"

namespace velotune::link::testing {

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

    const HolderPlaces& places() const { return places_; }

private:
    HolderPlaces places_;
};

// One folder for the whole test program, removed when it ends.
inline const HolderPlaces& TestHolderPlaces() {
    static const OwnLockFolder folder;
    return folder.places();
}

inline PortOpenOptions TestOpenOptions() { return PortOpenOptions{TestHolderPlaces(), {}}; }

}  // namespace velotune::link::testing
