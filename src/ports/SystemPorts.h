#pragma once
// The ports this program can open, by COM number: those of a PortMap, local
// serial devices and network ports alike. A port whose path is a URL
// (ports/PortUrl.h) opens as a NetworkSerialPort, every other as a
// PosixSerialPort.
//
// Thread contract: that of PortSystem (ports/SerialPort.h). A copy is
// independent of the original: a thread of its own takes a copy.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ports/PortHolders.h"
#include "ports/PortMap.h"
#include "ports/SerialPort.h"

namespace velotune::ports {

// How long a network port may take to connect (and, for rfc2217://, to set
// its line): the time Connect gives a port to answer the handshake.
inline constexpr std::chrono::milliseconds kNetworkConnectTime{2000};

class SystemPorts final : public PortSystem {
public:
    explicit SystemPorts(PortMap map, HolderPlaces places = {},
                         std::chrono::milliseconds connectTime = kNetworkConnectTime)
        : map_(std::move(map)), places_(std::move(places)), connectTime_(connectTime) {}

    PortResult<> probe(int n) override;
    PortResult<std::unique_ptr<SerialPort>> open(int n, int baud) override;
    std::string pathOf(int n) const override { return map_.pathOf(n); }
    std::vector<int> numbers() const override { return map_.numbers(); }
    bool isNetworkPort(int n) const override;

    const PortMap& map() const { return map_; }

private:
    PortMap map_;
    HolderPlaces places_;
    std::chrono::milliseconds connectTime_;
};

}  // namespace velotune::ports
