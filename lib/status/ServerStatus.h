#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/Json.h"

namespace twk {

// One game server as the server list shows it. Each setter that changes a value tells the
// subscribers which member changed, on the thread that set it; a setter that stores the same value
// tells nobody.
class ServerStatus {
public:
    using PropertyChangedHandler = std::function<void(ServerStatus& sender, std::string_view propertyName)>;
    using SubscriptionId = std::uint64_t;

    ServerStatus() = default;
    ServerStatus(std::optional<std::string> loginIp, std::int32_t loginPort,
                 std::optional<std::string> serverName, std::int32_t count);
    virtual ~ServerStatus() = default;
    ServerStatus(const ServerStatus&) = delete;
    ServerStatus& operator=(const ServerStatus&) = delete;

    const std::optional<std::string>& LoginIp() const { return loginIp_; }
    std::int32_t LoginPort() const { return loginPort_; }
    const std::optional<std::string>& ServerName() const { return serverName_; }
    std::int32_t Count() const { return count_; }

    void SetLoginIp(std::optional<std::string> value);
    void SetLoginPort(std::int32_t value);
    void SetServerName(std::optional<std::string> value);
    void SetCount(std::int32_t value);

    // Safe from any thread, also from within a handler.
    SubscriptionId SubscribePropertyChanged(PropertyChangedHandler handler);
    void UnsubscribePropertyChanged(SubscriptionId id);

    // A server object of the server list and the portal's status answer ("loginIp", "loginPort",
    // "serverName", "count", in any letter case; absent members keep their defaults). The JSON
    // value null gives null; anything else but an object raises JsonException.
    static std::shared_ptr<ServerStatus> FromJson(const Json::Value& value);
    // An array of them; raises JsonException for anything but an array.
    static std::vector<std::shared_ptr<ServerStatus>> ListFromJson(const Json::Value& value);

protected:
    // Raises the notification; nothing happens without subscribers.
    virtual void OnPropertyChanged(std::string_view propertyName);

private:
    std::optional<std::string> loginIp_;
    std::int32_t loginPort_ = 0;
    std::optional<std::string> serverName_;
    std::int32_t count_ = 0;

    std::mutex handlersMutex_;
    SubscriptionId nextId_ = 1;
    std::vector<std::pair<SubscriptionId, std::shared_ptr<const PropertyChangedHandler>>> handlers_;
};

// The portal's status answer: {"data": [ServerStatus...]}.
struct ServerStatusResponse {
    std::optional<std::vector<std::shared_ptr<ServerStatus>>> Data;

    // The JSON value null gives none.
    static std::optional<ServerStatusResponse> FromJson(const Json::Value& value);
};

} // namespace twk
