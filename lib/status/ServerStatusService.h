#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "status/PortalAddress.h"
#include "status/ServerStatus.h"

namespace twk {

// Assembles the server list: the optional "servers.json" in the working folder first, then the
// portal's "/api/status". Holds no state between calls; calls may overlap.
class ServerStatusService {
public:
    static constexpr const char* LocalServersFileName = "servers.json";
    static constexpr const char* PortalAddressFileName = PortalAddress::FileName;

    // The portal address used when the working folder has no "apiServer.txt".
    explicit ServerStatusService(std::string builtInPortalUrl);
    ServerStatusService();

    // Each source that fails is logged and left out; the result holds one entry per server name
    // (compared without regard to case), the first one met. Fails only when "apiServer.txt"
    // cannot be read (or the stop comes while it is read).
    std::vector<std::shared_ptr<ServerStatus>> GetServerStatuses(std::stop_token stop = {}) const;

private:
    std::string builtInPortalUrl_;
};

} // namespace twk
