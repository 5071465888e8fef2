/*
 * Builds the map from COM numbers to device paths, either from the VELOTUNE_PORTS text or by
 * scanning the tty class folder, and answers lookups on it. fromEnvironment parses the variable
 * and then resolves each local path to refuse console ttys. Without the variable it falls back to
 * discover, which numbers tty names by numberOfTtyName, drops consoles found by consoleNames and
 * UART slots with no chip, and keeps only names with a node under the dev root. Both routes enter
 * ports through add, whose range check and no-overwrite rule let parse spot a number named twice.
 */
#include "ports/PortMap.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "ports/Digits.h"
#include "ports/PortUrl.h"

namespace velotune::ports {

namespace {

// Digits only, no sign, no leading zero (so "COM03" is refused, not read as 3).
std::optional<int> ParseDecimal(std::string_view digits, int max) {
    // A lone "0" is kept, since ttyS0, ttyUSB0 and ttyACM0 need index 0; "03" or "007" stop here.
    if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
    const auto value = ParseDigits(digits, 3);
    // Example: numberOfTtyName passes max 76 for ttyUSB, so "ttyUSB77" gets nullopt here rather
    // than a number past COM176.
    if (!value || *value > max) return std::nullopt;
    return value;
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Every message from parse and fromEnvironment carries the variable's name and the BadName fault,
// so the caller can show it unchanged.
PortError Fail(const std::string& message) { return {PortFault::BadName, "VELOTUNE_PORTS: " + message}; }

// ok is false only when the file cannot be opened; an opened but empty file gives "" with ok true,
// which consoleNames counts as a readable source.
std::string ReadSmallFile(const std::string& path, bool* ok) {
    std::ifstream in(path);
    *ok = static_cast<bool>(in);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool IsConsoleName(const std::vector<std::string>& consoles, std::string_view name) {
    return std::find(consoles.begin(), consoles.end(), name) != consoles.end();
}

}  // namespace

PortResult<PortMap> PortMap::parse(std::string_view text) {
    PortMap map;
    // A variable set to "" yields an empty map, not discovery: fromEnvironment calls parse
    // whenever the variable exists, so then no port exists at all.
    if (text.empty()) return map;
    std::set<std::string> paths;
    std::size_t start = 0;
    // `<=` lets a text ending in a comma yield one more, empty entry: "COM3=/a," has size 8, the
    // first entry sets start to 8, and the next pass cuts "" and fails as a stray comma. The last
    // entry sets start to size+1, which ends the loop.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        const std::string_view entry = text.substr(start, comma - start);
        start = comma + 1;

        if (entry.empty()) return Fail("empty entry (stray comma) in " + Quoted(text));
        const std::size_t equals = entry.find('=');
        if (entry.substr(0, 3) != "COM" || equals == std::string_view::npos)
            return Fail("entry " + Quoted(entry) + " is not of the form COMn=PATH");
        // The number is the text between "COM" and the first '=', so "COM3=/a=b" gives 3 with the
        // path "/a=b".
        const auto n = ParseDecimal(entry.substr(3, equals - 3), kLastNumber);
        if (!n || *n < kFirstNumber)
            return Fail("entry " + Quoted(entry) +
                        ": the port number must be 1..254, written without leading zeros");
        const std::string path(entry.substr(equals + 1));
        // A URL is checked in full here so a typo fails at once; anything else must be an absolute
        // path, whose existence is not checked.
        if (LooksLikePortUrl(path)) {
            if (const auto url = ParsePortUrl(path); !url)
                return Fail("entry " + Quoted(entry) + ": " + url.text());
        } else if (path.empty() || path.front() != '/') {
            return Fail("entry " + Quoted(entry) +
                        ": the path must be absolute, or a URL tcp://HOST:PORT or rfc2217://HOST:PORT");
        }
        // The range was checked above, so add failing means the number is taken; the set then
        // catches one path under two numbers, e.g. "COM1=/a,COM2=/a".
        if (!map.add(*n, path)) return Fail("COM" + std::to_string(*n) + " is named twice");
        if (!paths.insert(path).second) return Fail("path " + Quoted(path) + " is named twice");
    }
    return map;
}

PortResult<PortMap> PortMap::fromEnvironment() {
    const char* value = std::getenv("VELOTUNE_PORTS");
    if (!value) return discover();
    auto map = parse(value);
    // A malformed variable returns its error as it is; there is no fallback to discovery.
    if (!map) return map;

    // A console tty must never be opened: a line setting or a stray frame on it
    // would garble the machine's console. Refuse it even when named on purpose.
    std::vector<std::string> refused = consoleNames().value_or(std::vector<std::string>{});
    // "console" and "tty" are always added, whether or not the console lists could be read.
    refused.insert(refused.end(), {"console", "tty"});
    for (int n : map->numbers()) {
        if (LooksLikePortUrl(map->pathOf(n))) continue;
        std::error_code ec;
        // canonical follows links, so a path such as /tmp/x/ttyA that points at /dev/ttyS0 is
        // judged by its target.
        const auto real = std::filesystem::canonical(map->pathOf(n), ec);
        if (ec) continue;  // absent for now; the probe will say so
        // Only targets directly in /dev are compared, by file name, against the console list.
        if (real.parent_path() == "/dev" && IsConsoleName(refused, real.filename().string()))
            return Fail("COM" + std::to_string(n) + "=" + map->pathOf(n) + " is the system console");
    }
    return map;
}

int PortMap::numberOfTtyName(std::string_view name) {
    // Each family has its own range, so that ttyS99 can never take ttyUSB0's number.
    struct Rule {
        std::string_view prefix;
        int first;
        int last;
    };
    static constexpr std::array<Rule, 3> kRules{
        {{"ttyUSB", 100, 176}, {"ttyACM", 200, 254}, {"ttyS", 1, 99}}};
    for (const Rule& rule : kRules) {
        // No tty name matches two of the prefixes, so the first match decides and returns, even
        // when its index is refused.
        if (name.substr(0, rule.prefix.size()) != rule.prefix) continue;
        const auto index = ParseDecimal(name.substr(rule.prefix.size()), rule.last - rule.first);
        // Example: "ttyUSB2" gives index 2 and COM102; "ttyS0" gives COM1; "ttyS99" exceeds the
        // max of 98 and gives -1.
        return index ? rule.first + *index : -1;
    }
    return -1;
}

std::optional<std::vector<std::string>> PortMap::consoleNames(const DeviceRoots& roots) {
    bool activeOk = false;
    bool procOk = false;
    const std::string active = ReadSmallFile(roots.consoleActive, &activeOk);
    const std::string proc = ReadSmallFile(roots.procConsoles, &procOk);
    // Either file alone is enough; nullopt only when both fail, which discover treats as consoles
    // unknown.
    if (!activeOk && !procOk) return std::nullopt;

    std::vector<std::string> names;
    std::istringstream words(active);
    // The active file lists names separated by whitespace; each line of the consoles file
    // contributes its first field. Names found in both are kept twice, which is harmless since
    // IsConsoleName only tests membership.
    for (std::string word; words >> word;) names.push_back(word);
    std::istringstream lines(proc);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string first;
        if (fields >> first) names.push_back(first);
    }
    return names;
}

PortMap PortMap::discover(const DeviceRoots& roots) {
    PortMap map;
    const auto consoles = consoleNames(roots);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(roots.sysClassTty, ec)) {
        const std::string name = entry.path().filename().string();
        const int n = numberOfTtyName(name);
        if (n < 0) continue;
        // With a known list, consoles of every family are skipped; without it only ttyS names are
        // dropped below, so USB and ACM ttys are still offered.
        if (consoles && IsConsoleName(*consoles, name)) continue;
        if (name.rfind("ttyS", 0) == 0) {
            // Without a console list a UART might be the console: leave them all out.
            if (!consoles) continue;
            // Every 8250 slot has a ttyS node; type 0 (unknown) means no chip behind it.
            bool ok = false;
            const std::string type = ReadSmallFile(roots.sysClassTty + "/" + name + "/type", &ok);
            // atoi also gives 0 for a type file with no leading digits, so such a slot is dropped
            // too.
            if (!ok || std::atoi(type.c_str()) == 0) continue;
        }
        const std::string path = roots.dev + "/" + name;
        struct stat st {};
        // The stored path is the node under roots.dev, not the sysfs entry.
        if (::stat(path.c_str(), &st) != 0) continue;  // no node: nothing to offer
        map.add(n, path);
    }
    return map;
}

bool PortMap::add(int n, std::string path) {
    if (n < kFirstNumber || n > kLastNumber) return false;
    // emplace never overwrites: a second add for the same number keeps the first path and returns
    // false.
    return paths_.emplace(n, std::move(path)).second;
}

std::string PortMap::pathOf(int n) const {
    const auto it = paths_.find(n);
    // Returns a copy; "" stands for "no such port", and parse refuses empty paths, so a stored
    // path is never "".
    return it == paths_.end() ? std::string() : it->second;
}

std::vector<int> PortMap::numbers() const {
    std::vector<int> out;
    out.reserve(paths_.size());
    for (const auto& [n, path] : paths_) out.push_back(n);
    return out;
}

}  // namespace velotune::ports
