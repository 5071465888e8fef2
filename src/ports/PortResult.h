#pragma once
// Why a call of the port layer failed, said one way by every call that can
// fail: it returns a PortResult, which holds the value or a PortError, a code
// the program acts on and the words the user is shown.
//
// Pure; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace velotune::ports {

enum class PortFault : std::uint8_t {
    Absent,        // no device behind the number or the path
    InUse,         // another program holds it (flock, a lock file, an open descriptor)
    NoPermission,  // this user may not open it
    OpenFailed,    // it is there but would not open, or its server would not connect
    BadName,       // a port name, URL or port map that is not well-formed
    NoNumberLeft,  // every COM number is taken
};

struct PortError {
    PortFault fault = PortFault::OpenFailed;
    // The words beside the code, as the user reads them: who holds a port in
    // use ("in use by minicom (PID 1234)"), why an open or a connection failed
    // ("connection refused by 10.0.0.5:4001"), what is wrong with a name.
    // Empty where the code says it all.
    std::string text;
    // The errno of a local port's failed open or lock; 0 when there is none.
    int osError = 0;
};

// The value of a port call, or why there is none. PortResult<> is a call
// that gives nothing back but can fail (a probe); `return {};` is success.
template <class T = std::monostate>
class [[nodiscard]] PortResult {
public:
    PortResult() requires std::is_same_v<T, std::monostate> : value_(std::in_place) {}
    PortResult(T value) : value_(std::move(value)) {}
    PortResult(PortError error) : error_(std::move(error)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }

    // Only when not ok().
    const PortError& error() const { return error_; }
    PortFault fault() const { return error_.fault; }
    const std::string& text() const { return error_.text; }

private:
    std::optional<T> value_;
    PortError error_;
};

}  // namespace velotune::ports
