#include "storage/server_choice.h"

#include "platform/web_address.h"

namespace tf {

std::optional<std::string> chosenServerIn(const nlohmann::json& entry) {
    if (!entry.is_object()) return std::nullopt;
    auto it = entry.find("baseUrl");
    if (it == entry.end() || !it->is_string()) return std::nullopt;
    const std::string& text = it->get_ref<const std::string&>();
    if (text.empty()) return std::string();
    // Kept by us in its base form: anything else was written by someone else.
    if (serverBaseAddress(text) != text) return std::nullopt;
    return text;
}

nlohmann::json serverChoiceEntry(const std::string& baseUrl) {
    return {{"baseUrl", baseUrl}};
}

} // namespace tf
