/*
 * Converts the launcher settings between JSON and SettingsModel. FromJson maps null to no settings
 * and needs an object whose ClientPath is a string or null. ToJson writes an absent path as null,
 * which FromJson reads back as absent.
 */
#include "client/SettingsModel.h"

#include "support/Exceptions.h"

namespace twk {

std::optional<SettingsModel> SettingsModel::FromJson(const Json::Value& value) {
    if (value.is_null()) {
        return std::nullopt;
    }
    if (!value.is_object()) {
        throw JsonException(std::string("The JSON value could not be converted to SettingsModel (found ") +
                            value.type_name() + ").");
    }
    const Json::Value& clientPath = Json::Required(value, "ClientPath", "SettingsModel");
    // A null member still gives settings, only with no folder, unlike a document that is null as a
    // whole.
    if (clientPath.is_null()) {
        return SettingsModel(std::nullopt);
    }
    return SettingsModel(Json::GetString(clientPath, "ClientPath"));
}

Json::Value SettingsModel::ToJson() const {
    Json::Value object = Json::Value::object();
    object["ClientPath"] = ClientPath ? Json::Value(*ClientPath) : Json::Value(nullptr);
    return object;
}

} // namespace twk
