// COM number -> device path: the VELOTUNE_PORTS syntax and the discovery rule.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ports/PortMap.h"

namespace velotune::ports {
namespace {

namespace fs = std::filesystem;

// An empty value is a valid empty map. numbers() comes back ascending whatever order the entries
// were written in, so "COM7=...,COM3=..." lists {3, 7}.
TEST(SerialPortMap, ParsesWellFormedValues) {
    struct Case {
        std::string text;
        std::vector<std::pair<int, std::string>> ports;
    };
    const std::vector<Case> cases{
        {"", {}},
        {"COM3=/tmp/x/ttyA", {{3, "/tmp/x/ttyA"}}},
        {"COM7=/tmp/x/ttyB,COM3=/tmp/x/ttyA", {{3, "/tmp/x/ttyA"}, {7, "/tmp/x/ttyB"}}},
        {"COM1=/a,COM254=/b", {{1, "/a"}, {254, "/b"}}},
        {"COM12=/dev/serial/by-id/usb-FTDI=x", {{12, "/dev/serial/by-id/usb-FTDI=x"}}},
        {"COM3=/a,COM7=tcp://10.0.0.5:4001,COM8=rfc2217://[::1]:2217",
         {{3, "/a"}, {7, "tcp://10.0.0.5:4001"}, {8, "rfc2217://[::1]:2217"}}},
        {"COM9=/tmp/odd://name", {{9, "/tmp/odd://name"}}},  // an absolute path, not a URL
    };
    for (const Case& c : cases) {
        const auto map = PortMap::parse(c.text);
        ASSERT_TRUE(map) << c.text << ": " << map.text();
        std::vector<int> numbers;
        for (const auto& [n, path] : c.ports) {
            numbers.push_back(n);
            EXPECT_EQ(map->pathOf(n), path) << c.text;
        }
        EXPECT_EQ(map->numbers(), numbers) << c.text;
        // pathOf answers an empty string for a number not in the map, here COM2 in every case.
        EXPECT_EQ(map->pathOf(2), "") << c.text;  // every other number does not exist
    }
}

// An entry must start at once with uppercase "COM", with a number in 1..254 written without
// leading zeros or spaces. The target must be an absolute path or a URL, and a stray comma makes
// an empty entry. Neither a number nor a target may appear twice.
TEST(SerialPortMap, RefusesMalformedValuesWithAReason) {
    struct Case {
        std::string text;
        std::string mentions;  // a word the message must contain
    };
    const std::vector<Case> cases{
        {"COM3", "COMn=PATH"},
        {"com3=/a", "COMn=PATH"},
        {"3=/a", "COMn=PATH"},
        {" COM3=/a", "COMn=PATH"},
        {"COM=/a", "1..254"},
        {"COM0=/a", "1..254"},  // 0 means "no port": a lost COM0 would never be noticed
        {"COM255=/a", "1..254"},
        {"COM1000=/a", "1..254"},
        {"COM-1=/a", "1..254"},
        {"COM03=/a", "1..254"},
        {"COM3 =/a", "1..254"},
        {"COM3=", "absolute"},
        {"COM3=tmp/a", "absolute"},
        {"COM3=/a,", "empty entry"},
        {",COM3=/a", "empty entry"},
        {"COM3=/a,,COM4=/b", "empty entry"},
        {"COM3=/a,COM3=/b", "COM3 is named twice"},
        {"COM3=/a,COM4=/a", "named twice"},
        {"COM7=tcp://10.0.0.5:4001,COM8=tcp://10.0.0.5:4001", "named twice"},
        {"COM7=udp://10.0.0.5:4001", "unknown scheme"},
        {"COM7=tcp://10.0.0.5", "needs a port"},
        {"COM7=10.0.0.5:4001", "absolute, or a URL"},
    };
    for (const Case& c : cases) {
        const auto map = PortMap::parse(c.text);
        ASSERT_FALSE(map) << c.text;
        EXPECT_EQ(map.fault(), PortFault::BadName) << c.text;
        const std::string& error = map.text();
        // Every message names the variable, so the user knows where the bad text came from.
        EXPECT_NE(error.find("VELOTUNE_PORTS"), std::string::npos) << error;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << c.text << " -> " << error;
    }
}

// A refused add leaves the map as it was: 254 still maps to "/b" after the second add fails.
TEST(SerialPortMap, AddKeepsNumbersInRangeAndUnique) {
    PortMap map;
    EXPECT_TRUE(map.add(1, "/a"));
    EXPECT_TRUE(map.add(254, "/b"));
    EXPECT_FALSE(map.add(254, "/c"));
    EXPECT_FALSE(map.add(0, "/d"));  // never produced: 0 means "no port"
    EXPECT_FALSE(map.add(255, "/e"));
    EXPECT_EQ(map.numbers(), (std::vector<int>{1, 254}));
    EXPECT_EQ(map.pathOf(254), "/b");
}

// Each family owns a block: ttyS n is n+1 up to ttyS98 -> 99, ttyUSB n is 100+n up to 176, and
// ttyACM n is 200+n up to 254. A leading zero, a missing number or any other name gives -1.
TEST(SerialPortMap, TtyNamesGetFixedNumbers) {
    const std::vector<std::pair<std::string, int>> table{
        {"ttyS0", 1},     {"ttyS4", 5},       {"ttyS98", 99},    {"ttyS99", -1},
        {"ttyUSB0", 100}, {"ttyUSB3", 103},   {"ttyUSB76", 176}, {"ttyUSB77", -1},
        {"ttyACM0", 200}, {"ttyACM54", 254},  {"ttyACM55", -1},  {"ttyUSB01", -1},
        {"ttyUSB", -1},   {"tty1", -1},       {"ttyAMA0", -1},   {"console", -1},
    };
    for (const auto& [name, number] : table) EXPECT_EQ(PortMap::numberOfTtyName(name), number) << name;
}

// A fake sysfs/dev tree: what discovery offers and what it must never offer.
class SerialDiscovery : public ::testing::Test {
protected:
    // Makes a private directory under the system temp directory and points every DeviceRoots path
    // into it. /proc is created, but consoles is written only by the tests that need it.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velotune-map-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        roots_.sysClassTty = root_ + "/sys/class/tty";
        roots_.consoleActive = roots_.sysClassTty + "/console/active";
        roots_.procConsoles = root_ + "/proc/consoles";
        roots_.dev = root_ + "/dev";
        fs::create_directories(roots_.dev);
        fs::create_directories(root_ + "/proc");
    }
    void TearDown() override { fs::remove_all(root_); }

    // Makes a sysfs entry for a tty, optionally with a type file holding the number, and, unless
    // node is false, an empty file of the same name under dev.
    void tty(const std::string& name, std::optional<int> type = std::nullopt, bool node = true) {
        fs::create_directories(roots_.sysClassTty + "/" + name);
        if (type) std::ofstream(roots_.sysClassTty + "/" + name + "/type") << *type << "\n";
        if (node) std::ofstream(roots_.dev + "/" + name);
    }
    // Creates the parent directories first, since console/active lives under a tty directory that
    // may not exist yet.
    void write(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << text;
    }

    std::string root_;
    DeviceRoots roots_;
};

// Trace of {2, 100, 202}: ttyS0 is the active console, ttyS2 has type 0, ttyS3 has no type file,
// ttyUSB1 has no node, ttyUSB2 is listed in /proc/consoles, and tty1 has no fixed number. That
// leaves ttyS1 (2), ttyUSB0 (100) and ttyACM2 (202).
TEST_F(SerialDiscovery, OffersAdaptersAndRealUartsButNeverTheConsole) {
    tty("ttyS0", 4);  // the console
    tty("ttyS1", 4);  // a real 16550A
    tty("ttyS2", 0);  // an empty slot
    tty("ttyS3");     // no type file
    tty("ttyUSB0");
    tty("ttyUSB1", std::nullopt, false);  // sysfs entry but no node
    tty("ttyACM2");
    tty("ttyUSB2");   // listed as a console in /proc/consoles only
    tty("tty1");
    write(roots_.consoleActive, "tty0 ttyS0\n");
    write(roots_.procConsoles, "ttyS0                -W- (EC  p a)    4:64\nttyUSB2              -W- (E)      188:2\n");

    const PortMap map = PortMap::discover(roots_);
    EXPECT_EQ(map.numbers(), (std::vector<int>{2, 100, 202}));
    EXPECT_EQ(map.pathOf(2), roots_.dev + "/ttyS1");
    EXPECT_EQ(map.pathOf(100), roots_.dev + "/ttyUSB0");
    EXPECT_EQ(map.pathOf(202), roots_.dev + "/ttyACM2");
}

// With neither console file written, consoleNames gives no answer, and every ttyS entry is left
// out while the USB adapter is still offered.
TEST_F(SerialDiscovery, LeavesUartsOutWhenTheConsoleIsUnknown) {
    tty("ttyS0", 4);
    tty("ttyS1", 4);
    tty("ttyUSB0");
    EXPECT_FALSE(PortMap::consoleNames(roots_));
    EXPECT_EQ(PortMap::discover(roots_).numbers(), (std::vector<int>{100}));
}

// The variable replaces discovery outright. Its paths need not exist, but a duplicate or a console
// device such as /dev/console or /dev/tty makes the whole value fail.
TEST(SerialPortMapEnvironment, IsTheWholeMapAndRefusesTheConsole) {
    struct Case {
        const char* value;
        bool ok;
    };
    const std::vector<Case> cases{
        {"COM3=/tmp/velotune-none/ttyA,COM7=/tmp/velotune-none/ttyB", true},
        {"COM3=/tmp/a,COM3=/tmp/b", false},
        {"COM1=/dev/console", false},
        {"COM1=/dev/tty", false},
    };
    // The old value is copied into a string before any setenv, because setenv may overwrite the
    // storage getenv pointed to.
    const char* saved = std::getenv("VELOTUNE_PORTS");
    const std::string savedValue = saved ? saved : "";
    for (const Case& c : cases) {
        ::setenv("VELOTUNE_PORTS", c.value, 1);
        const auto map = PortMap::fromEnvironment();
        EXPECT_EQ(map.ok(), c.ok) << c.value << ": " << (map ? "" : map.text());
        if (c.ok) {
            EXPECT_EQ(map->numbers(), (std::vector<int>{3, 7}));
        } else {
            EXPECT_FALSE(map.text().empty());
        }
    }
    // The machine's console, whatever it is called here, through a link to it.
    if (const auto consoles = PortMap::consoleNames(); consoles && !consoles->empty()) {
        const std::string link = (fs::temp_directory_path() / "velotune-console-link").string();
        // Removes a link left by an earlier run, since create_symlink throws if the path already
        // exists.
        fs::remove(link);
        fs::create_symlink("/dev/" + consoles->front(), link);
        ::setenv("VELOTUNE_PORTS", ("COM1=" + link).c_str(), 1);
        const auto map = PortMap::fromEnvironment();
        ASSERT_FALSE(map) << consoles->front();
        EXPECT_NE(map.text().find("console"), std::string::npos) << map.text();
        fs::remove(link);
    }
    // Restores the variable, or unsets it if it was unset, so later tests see the environment as
    // it was.
    if (saved)
        ::setenv("VELOTUNE_PORTS", savedValue.c_str(), 1);
    else
        ::unsetenv("VELOTUNE_PORTS");
}

}  // namespace
}  // namespace velotune::ports
