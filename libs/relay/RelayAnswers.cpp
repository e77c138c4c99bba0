#include "relay/RelayAnswers.h"

#include <limits>
#include <regex>

#include <QDateTime>
#include <QString>
#include <QUrl>

#include "relay/RelayError.h"

namespace varnolt::RelayAnswers {

namespace {

std::string text(const JSONValue& object, std::string_view key, std::string_view fallback)
{
    const JSONValue* member = object[key];
    const std::string* value = member != nullptr ? member->string() : nullptr;
    return value != nullptr ? *value : std::string(fallback);
}

std::vector<std::string> texts(const JSONValue& object, std::string_view key)
{
    std::vector<std::string> result;
    if (const JSONValue* list = object[key]; list != nullptr && list->array() != nullptr)
        for (const JSONValue& element : *list->array())
            if (const std::string* value = element.string())
                result.push_back(*value);
    return result;
}

// Whole seconds since 1970 UTC; absent when they are not a whole number or beyond what an
// Instant holds.
std::optional<Instant> secondsSince1970(const JSONValue* value)
{
    std::optional<std::int64_t> seconds = value != nullptr ? value->integer() : std::nullopt;
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1000;
    if (!seconds || *seconds > limit || *seconds < -limit)
        return std::nullopt;
    return Instant(std::chrono::seconds(*seconds));
}

} // namespace

RelayClient::Pairing pairing(const JSONValue& answer)
{
    RelayClient::Pairing result;
    result.code = text(answer, "code", "");
    result.connectorURL = text(answer, "connectorUrl", "");
    const JSONValue* expiresIn = answer["expiresIn"];
    result.expiresIn = expiresIn != nullptr ? expiresIn->integer().value_or(600) : 600;
    return result;
}

std::vector<RelayClient::Connection> connections(const JSONValue& answer)
{
    std::vector<RelayClient::Connection> result;
    if (const JSONValue::Array* list = answer.array())
        for (const JSONValue& element : *list)
            result.push_back(RelayClient::Connection{
                .id = text(element, "id", ""),
                .client = text(element, "client", "AI-tjänst"),
                .companies = texts(element, "companies"),
                .permission = text(element, "permission", "drafts"),
                .createdAt = secondsSince1970(element["createdAt"]),
            });
    return result;
}

std::vector<RelayClient::CameraLink> cameraLinks(const JSONValue& answer)
{
    std::vector<RelayClient::CameraLink> result;
    if (const JSONValue::Array* list = answer.array())
        for (const JSONValue& element : *list) {
            const JSONValue* created = element["createdAt"];
            const std::string* createdText = created != nullptr ? created->string() : nullptr;
            result.push_back(RelayClient::CameraLink{
                .id = text(element, "id", ""),
                .label = text(element, "label", "iPhone"),
                .companyId = text(element, "companyId", ""),
                .createdAt = createdText != nullptr ? isoInstant(*createdText) : std::nullopt,
            });
        }
    return result;
}

RelayClient::NewCameraLink newCameraLink(const JSONValue& answer)
{
    const JSONValue* id = answer["id"];
    const JSONValue* url = answer["url"];
    if (id == nullptr || id->string() == nullptr || url == nullptr || url->string() == nullptr)
        throw RelayError::server(0);
    const std::string& address = *url->string();
    QUrl parsed(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())),
                QUrl::StrictMode);
    if (address.empty() || !parsed.isValid() || parsed.isRelative())
        throw RelayError::server(0);
    return {*id->string(), address};
}

std::optional<Instant> isoInstant(std::string_view value)
{
    // The form of the internet's date and time stamps; Qt alone would also take local times.
    static const std::regex form(
        R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{1,9})?(Z|[+-]\d{2}:\d{2}))");
    if (!std::regex_match(value.begin(), value.end(), form))
        return std::nullopt;
    QDateTime parsed = QDateTime::fromString(
        QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())), Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return Instant(std::chrono::milliseconds(parsed.toMSecsSinceEpoch()));
}

} // namespace varnolt::RelayAnswers
