/*
 * Turns decoded JSON answers into the client's plain structs. A few small readers at the top each
 * fetch one key and settle what happens to bad input: some fall back to a default, one shortens
 * the text, one throws. The parsers below combine them, so the treatment of a field is decided by
 * the reader it goes through. A new camera link is the strict case and checks its fields itself
 * before it uses them.
 */
#include "relay/RelayAnswers.h"

#include <limits>
#include <regex>

#include <QDateTime>
#include <QString>
#include <QUrl>

#include "mcp/protocol/OutsideText.h"
#include "relay/RelayError.h"

namespace varnolt::RelayAnswers {

namespace {

// Gives null both for an absent key and for a value that is not a string, so callers treat the two
// alike. The pointer refers into `object` and must not outlive it.
const std::string* member(const JSONValue& object, std::string_view key)
{
    const JSONValue* value = object[key];
    return value != nullptr ? value->string() : nullptr;
}

// An id: the fallback when missing, mistyped or past its bound.
std::string id(const JSONValue& object, std::string_view key, std::string_view fallback = "")
{
    // An id past the bound is replaced whole by the fallback, never shortened, since a shortened
    // id would no longer name the same thing.
    const std::string* value = member(object, key);
    return value != nullptr && OutsideText::fits(*value, longestId) ? *value
                                                                    : std::string(fallback);
}

// A name to show: cut to its bound, cleaned of what could turn its line around.
std::string name(const JSONValue& object, std::string_view key, std::string_view fallback)
{
    const std::string* value = member(object, key);
    return value != nullptr ? OutsideText::shownName(*value, longestName, fallback)
                            : std::string(fallback);
}

// A text that is of no use cut: refused past its bound.
std::string whole(const JSONValue& object, std::string_view key, std::size_t limit)
{
    const std::string* value = member(object, key);
    // A missing text is empty here, not an error; a caller that needs the field has to check for
    // it first, as newCameraLink() does.
    if (value == nullptr)
        return {};
    // The key travels with the error so that the message can name the field: a code past its bound
    // throws TextTooLong{"code", 32}.
    if (!OutsideText::fits(*value, limit))
        throw RelayError(RelayError::TextTooLong{std::string(key), limit});
    return *value;
}

// Elements that are not strings or are past the bound are skipped one at a time, so the result may
// be shorter than the list in the answer. Order and duplicates are kept.
std::vector<std::string> ids(const JSONValue& object, std::string_view key)
{
    std::vector<std::string> result;
    if (const JSONValue* list = object[key]; list != nullptr && list->array() != nullptr)
        for (const JSONValue& element : *list->array())
            if (const std::string* value = element.string();
                value != nullptr && OutsideText::fits(*value, longestId))
                result.push_back(*value);
    return result;
}

// Whole seconds since 1970 UTC; absent when they are not a whole number or beyond what an
// Instant holds.
std::optional<Instant> secondsSince1970(const JSONValue* value)
{
    std::optional<std::int64_t> seconds = value != nullptr ? value->integer() : std::nullopt;
    // 9223372036854775, the largest count of seconds that can be multiplied by 1000 and still fit
    // in 64 bits. Without the check, a huge number from the relay could overflow on its way to
    // milliseconds.
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1000;
    if (!seconds || *seconds > limit || *seconds < -limit)
        return std::nullopt;
    return Instant(std::chrono::seconds(*seconds));
}

} // namespace

RelayClient::Pairing pairing(const JSONValue& answer)
{
    RelayClient::Pairing result;
    result.code = whole(answer, "code", longestCode);
    result.connectorURL = whole(answer, "connectorUrl", longestAddress);
    const JSONValue* expiresIn = answer["expiresIn"];
    // 600 stands in both for an absent key and for a value that is no whole number. A zero or
    // negative number passes through unchanged.
    result.expiresIn = expiresIn != nullptr ? expiresIn->integer().value_or(600) : 600;
    return result;
}

// An element without a usable id stays in the list with an empty id. Revoking it fails with
// InvalidId before anything is sent.
std::vector<RelayClient::Connection> connections(const JSONValue& answer)
{
    std::vector<RelayClient::Connection> result;
    if (const JSONValue::Array* list = answer.array())
        for (const JSONValue& element : *list)
            result.push_back(RelayClient::Connection{
                .id = id(element, "id"),
                .client = name(element, "client", "AI-tjänst"),
                .companies = ids(element, "companies"),
                .permission = name(element, "permission", "drafts"),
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
            // Text here, unlike the createdAt of a connection, which is a count of seconds. A
            // number under this key gives no date.
            const std::string* createdText = created != nullptr ? created->string() : nullptr;
            result.push_back(RelayClient::CameraLink{
                .id = id(element, "id"),
                .label = name(element, "label", "iPhone"),
                .companyId = id(element, "companyId"),
                .createdAt = createdText != nullptr ? isoInstant(*createdText) : std::nullopt,
            });
        }
    return result;
}

RelayClient::NewCameraLink newCameraLink(const JSONValue& answer)
{
    const std::string* linkId = member(answer, "id");
    // Both fields are tested before either is read, because whole() would turn a missing "url"
    // into an empty text without complaint.
    if (linkId == nullptr || member(answer, "url") == nullptr)
        throw RelayError::server(0);
    // Checked here and not through id(), which would turn an id that is too long into an empty one
    // and hide the failure.
    if (!OutsideText::fits(*linkId, longestId))
        throw RelayError(RelayError::TextTooLong{"id", longestId});
    const std::string address = whole(answer, "url", longestAddress);
    // Strict mode rejects a malformed address where Qt's default mode would try to repair it. An
    // address without a scheme parses but counts as relative, so it is refused below.
    QUrl parsed(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())),
                QUrl::StrictMode);
    if (address.empty() || !parsed.isValid() || parsed.isRelative())
        throw RelayError::server(0);
    // The address is returned as the relay wrote it; the parsed form serves only the check.
    return {*linkId, address};
}

std::optional<Instant> isoInstant(std::string_view value)
{
    // The form of the internet's date and time stamps; Qt alone would also take local times.
    static const std::regex form(
        R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{1,9})?(Z|[+-]\d{2}:\d{2}))");
    // The pattern must match the whole text but tests only its shape: "2024-13-01T10:00:00Z" gets
    // past it and is stopped by isValid() below, as there is no month 13.
    if (!std::regex_match(value.begin(), value.end(), form))
        return std::nullopt;
    QDateTime parsed = QDateTime::fromString(
        QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())), Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    // Counted from 1970 in UTC, so the offset is already taken in: "2024-05-01T12:00:00.250+02:00"
    // gives the instant 10:00:00.250 UTC. Up to nine decimals are accepted, but nothing finer than
    // a millisecond is kept.
    return Instant(std::chrono::milliseconds(parsed.toMSecsSinceEpoch()));
}

} // namespace varnolt::RelayAnswers
