#pragma once
// Everything behind the main window, built in start-up order: the port map
// (with the demo's simulated processor when asked for), the parameter store,
// the device link and the main window.
//
// Thread contract: build and destroy on the window thread. Destruction runs
// in reverse order: the window first (it stops its sequence worker), then the
// link (it stops its threads and closes the port), then the port system and
// the simulated processor.

#include <QString>

#include <memory>

namespace velotune {

class MainWindow;
class ParameterStore;
class UserPrompts;
namespace engine {
class Link;
struct LinkOptions;
}  // namespace engine
namespace ports {
class PortMap;
struct HolderPlaces;
}  // namespace ports

struct AppOptions {
    // Run an embedded simulated processor on a pseudo-terminal and enter it
    // in the port map, so that every command works without hardware.
    bool demo = false;
    // --port: the only port Connect opens and probes ("COM7", "7", or a
    // network port URL, entered in the port map when it has no number yet).
    // Empty: the choice remembered from Device > "Port..." (not with demo),
    // else every port, the first that answers.
    QString port;
    // --connect: Connect once the window is shown, as Device > Connect does.
    bool connect = false;
    // The prompts the window uses; null: the real dialogs.
    UserPrompts* prompts = nullptr;
    // What start-up otherwise takes from the machine, for a test that brings
    // its own: the port map instead of VELOTUNE_PORTS's (pseudo-terminals of
    // the test), the folders of the ports' lock files, and the link's
    // options. Null: the machine's and the defaults. Read during create().
    const ports::PortMap* portMap = nullptr;
    const ports::HolderPlaces* holderPlaces = nullptr;
    const engine::LinkOptions* linkOptions = nullptr;
};

class AppSession {
public:
    // Null with *error set (a text for the user) when start-up cannot go on:
    // a malformed VELOTUNE_PORTS, a --port that names no port, or a demo
    // processor that does not start.
    static std::unique_ptr<AppSession> create(const AppOptions& options, QString* error);
    ~AppSession();

    MainWindow* window() const;
    ParameterStore& store() const;
    engine::Link& link() const;
    // The COM number of the demo processor, or -1 without --demo.
    int demoPort() const;
    // The port Connect uses at start: a COM number, or -1 for any.
    int connectPort() const;

private:
    AppSession();
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace velotune
