#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/foundation/Error.h"
#include "core/invoicing/Customer.h"

namespace varnolt {

struct LookupErrorCases
{
    // The request did not get through; the payload describes the transfer failure.
    struct Network
    {
        std::string description;
        bool operator==(const Network&) const = default;
    };

    struct InvalidNumber
    {
        bool operator==(const InvalidNumber&) const = default;
    };

    struct NotRegistered
    {
        bool operator==(const NotRegistered&) const = default;
    };

    struct Busy
    {
        bool operator==(const Busy&) const = default;
    };

    struct UnreadableResponse
    {
        bool operator==(const UnreadableResponse&) const = default;
    };

    // The register answered with an error envelope instead of an answer about the number.
    struct ServiceFailure
    {
        // The register's error code; empty when it gave none.
        std::string code;
        bool operator==(const ServiceFailure&) const = default;
    };
};

using LookupErrorCase = std::variant<LookupErrorCases::Network,
                                     LookupErrorCases::InvalidNumber,
                                     LookupErrorCases::NotRegistered,
                                     LookupErrorCases::Busy,
                                     LookupErrorCases::UnreadableResponse,
                                     LookupErrorCases::ServiceFailure>;

// A failed lookup in the EU VAT register; what() is the message for the user.
class LookupError : public CasedError<LookupErrorCase>
{
public:
    using Network = LookupErrorCases::Network;
    using InvalidNumber = LookupErrorCases::InvalidNumber;
    using NotRegistered = LookupErrorCases::NotRegistered;
    using Busy = LookupErrorCases::Busy;
    using UnreadableResponse = LookupErrorCases::UnreadableResponse;
    using ServiceFailure = LookupErrorCases::ServiceFailure;

    explicit LookupError(LookupErrorCase errorCase);
};

// The pure steps of looking a Swedish number up in the EU VAT register (VIES): reading the typed
// number, the request address, the reply and the customer filled from it. Sending is the caller's.
namespace VatLookup {

// The register's answer, as far as it is used.
struct Response
{
    bool isValid = false;
    std::string name;
    // Lines separated by line breaks.
    std::string address;
    // The register's error code ("userError"); empty when none.
    std::string status;

    // The register cannot answer now; the caller asks again after a pause.
    [[nodiscard]] bool isBusy() const;

    friend bool operator==(const Response&, const Response&) = default;
};

// The codes with which the register says it cannot answer now.
inline constexpr std::array<std::string_view, 7> busyCodes{
    "MS_MAX_CONCURRENT_REQ",
    "MS_UNAVAILABLE",
    "SERVICE_UNAVAILABLE",
    "TIMEOUT",
    "GLOBAL_MAX_CONCURRENT_REQ",
    "MS_MAX_CONCURRENT_REQ_TIME",
    "GLOBAL_MAX_CONCURRENT_REQ_TIME",
};

// The ten ASCII digits of the organisation number in a typed organisation number, personal
// identity number or Swedish VAT number ("556677-8899", "SE556677889901", "19800101-1231"), or
// absent when the text is none of these or its check digit is wrong.
[[nodiscard]] std::optional<std::string> organizationDigits(std::string_view typed);

// The Luhn check of Swedish organisation and personal identity numbers over exactly ten digits.
[[nodiscard]] bool passesLuhn(std::string_view text);

// The request address for the Swedish VAT number of ten digits. Throws LookupError (InvalidNumber)
// for anything but ten ASCII digits, so no outside text reaches the path.
[[nodiscard]] std::string url(std::string_view organizationDigits);

// Reads the reply body. Throws LookupError: UnreadableResponse for a body that is not a JSON
// object, ServiceFailure for an error envelope without a busy code.
[[nodiscard]] Response response(std::string_view body);

// `updating` with the registered number, name and address. Throws LookupError: Busy, then
// NotRegistered; InvalidNumber when the digits are not ten ASCII digits.
[[nodiscard]] Customer
customer(const Response& response, std::string_view organizationDigits, Customer updating);

namespace detail {
// "Andersson, Anna" as "Anna Andersson": the register writes a person's family name first.
[[nodiscard]] std::string personName(std::string_view name);
// Raw line breaks and tabs inside JSON strings, which the register may send, made readable.
[[nodiscard]] std::string escapingControlCharactersInStrings(std::string_view json);
} // namespace detail

} // namespace VatLookup

} // namespace varnolt

template <>
struct std::hash<varnolt::VatLookup::Response>
{
    std::size_t operator()(const varnolt::VatLookup::Response& r) const noexcept;
};
