/*
 * Keeps one server's fields with change notification, and builds servers and the status answer
 * from JSON. Each setter compares, stores, then calls OnPropertyChanged, which copies the handler
 * list under the mutex and calls the copies outside it on the setter's thread. Handlers are held
 * by shared pointer, so a handler removed during a dispatch still runs for that dispatch, and one
 * added during it waits for the next. FromJson writes the fields directly, bypassing the setters,
 * so building an object notifies nobody.
 */
#include "status/ServerStatus.h"

#include "support/Exceptions.h"

namespace twk {

ServerStatus::ServerStatus(std::optional<std::string> loginIp, std::int32_t loginPort,
                           std::optional<std::string> serverName, std::int32_t count)
    : loginIp_(std::move(loginIp)), loginPort_(loginPort), serverName_(std::move(serverName)), count_(count) {
}

void ServerStatus::SetLoginIp(std::optional<std::string> value) {
    // Optionals compare by presence and text, so replacing none with "" is a change and notifies.
    if (value != loginIp_) {
        loginIp_ = std::move(value);
        OnPropertyChanged("LoginIp");
    }
}

void ServerStatus::SetLoginPort(std::int32_t value) {
    if (value != loginPort_) {
        loginPort_ = value;
        OnPropertyChanged("LoginPort");
    }
}

void ServerStatus::SetServerName(std::optional<std::string> value) {
    if (value != serverName_) {
        serverName_ = std::move(value);
        OnPropertyChanged("ServerName");
    }
}

void ServerStatus::SetCount(std::int32_t value) {
    if (value != count_) {
        count_ = value;
        OnPropertyChanged("Count");
    }
}

ServerStatus::SubscriptionId ServerStatus::SubscribePropertyChanged(PropertyChangedHandler handler) {
    std::lock_guard lock(handlersMutex_);
    // Ids start at 1 and only grow, so an id is never handed out twice; unsubscribing an unknown
    // or already removed id does nothing.
    const SubscriptionId id = nextId_++;
    handlers_.emplace_back(id, std::make_shared<const PropertyChangedHandler>(std::move(handler)));
    return id;
}

void ServerStatus::UnsubscribePropertyChanged(SubscriptionId id) {
    std::lock_guard lock(handlersMutex_);
    std::erase_if(handlers_, [id](const auto& entry) { return entry.first == id; });
}

void ServerStatus::OnPropertyChanged(std::string_view propertyName) {
    // Called outside the lock, so a handler may subscribe or unsubscribe.
    std::vector<std::shared_ptr<const PropertyChangedHandler>> handlers;
    {
        std::lock_guard lock(handlersMutex_);
        for (const auto& entry : handlers_) {
            handlers.push_back(entry.second);
        }
    }
    // Each handler gets this object as sender; a handler that throws stops the remaining handlers
    // of this dispatch.
    for (const auto& handler : handlers) {
        (*handler)(*this, propertyName);
    }
}

std::shared_ptr<ServerStatus> ServerStatus::FromJson(const Json::Value& value) {
    // JSON null yields a null pointer, so a list built by ListFromJson may hold null elements,
    // which callers must skip.
    if (value.is_null()) {
        return nullptr;
    }
    if (!value.is_object()) {
        throw JsonException(std::string("The JSON value could not be converted to ServerStatus (found ") +
                            value.type_name() + ").");
    }
    // Starts from the defaults (no ip, port 0, no name, count 0), which stay for absent members.
    auto status = std::make_shared<ServerStatus>();
    status->loginIp_ = Json::OptionalString(value, "loginIp");
    if (const auto* port = Json::Find(value, "loginPort")) {
        status->loginPort_ = Json::GetInt32(*port, "loginPort");
    }
    status->serverName_ = Json::OptionalString(value, "serverName");
    if (const auto* count = Json::Find(value, "count")) {
        status->count_ = Json::GetInt32(*count, "count");
    }
    return status;
}

std::vector<std::shared_ptr<ServerStatus>> ServerStatus::ListFromJson(const Json::Value& value) {
    if (!value.is_array()) {
        throw JsonException(
            std::string("The JSON value could not be converted to a list of ServerStatus (found ") +
            value.type_name() + ").");
    }
    std::vector<std::shared_ptr<ServerStatus>> list;
    // The result keeps the array's order and length, null elements included.
    list.reserve(value.size());
    for (const auto& element : value) {
        list.push_back(FromJson(element));
    }
    return list;
}

std::optional<ServerStatusResponse> ServerStatusResponse::FromJson(const Json::Value& value) {
    if (value.is_null()) {
        return std::nullopt;
    }
    if (!value.is_object()) {
        throw JsonException(
            std::string("The JSON value could not be converted to ServerStatusResponse (found ") +
            value.type_name() + ").");
    }
    ServerStatusResponse response;
    // An absent or null "data" leaves Data empty as an optional, unlike an empty array, which
    // gives an empty list.
    if (const auto* data = Json::Find(value, "data"); data != nullptr && !data->is_null()) {
        response.Data = ServerStatus::ListFromJson(*data);
    }
    return response;
}

} // namespace twk
