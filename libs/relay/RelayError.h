#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "core/foundation/Error.h"

namespace varnolt {

// How a network failure ended a request or the relay session.
enum class NetworkFailure {
    // The relay's host could not be found or reached, or refused the connection.
    unreachable,
    // No answer within the time-out.
    timedOut,
    // The encrypted connection could not be set up (certificate, TLS).
    insecure,
    // The connection broke off, or the relay closed the session.
    connectionLost,
    // Anything else the network stack reports.
    other,
};

struct RelayErrorCases
{
    // The relay gave an answer that cannot be used: its HTTP status, or 0 when there was none or
    // the body lacked what was needed.
    struct Server
    {
        int status = 0;
        bool operator==(const Server&) const = default;
    };

    // The request never got an answer. `detail` is the network stack's own (English) text.
    struct Network
    {
        NetworkFailure failure = NetworkFailure::other;
        std::string detail;
        bool operator==(const Network&) const = default;
    };

    // The answer's body is not the JSON it should be.
    struct UnreadableAnswer
    {
        std::string detail;
        bool operator==(const UnreadableAnswer&) const = default;
    };

    // The answer is larger than the client takes (`limit` bytes); it was dropped unread.
    struct AnswerTooLarge
    {
        std::int64_t limit = 0;
        bool operator==(const AnswerTooLarge&) const = default;
    };

    // A relay address the device token must not be sent to: anything but https, except plain http
    // to this computer.
    struct InsecureAddress
    {
        std::string address;
        bool operator==(const InsecureAddress&) const = default;
    };

    // A text in the relay's answer longer than the client takes (`limit` characters), under its
    // JSON key; refused rather than shown.
    struct TextTooLong
    {
        std::string key;
        std::size_t limit = 0;
        bool operator==(const TextTooLong&) const = default;
    };

    // An id from the relay or from a relayed call that is not a plain id, so it could make a
    // request go to another route.
    struct InvalidId
    {
        std::string id;
        bool operator==(const InvalidId&) const = default;
    };

    // The user has switched the connection to the relay off: nothing was sent.
    struct SwitchedOff
    {
        bool operator==(const SwitchedOff&) const = default;
    };
};

using RelayErrorCase = std::variant<RelayErrorCases::Server,
                                    RelayErrorCases::Network,
                                    RelayErrorCases::UnreadableAnswer,
                                    RelayErrorCases::AnswerTooLarge,
                                    RelayErrorCases::InsecureAddress,
                                    RelayErrorCases::TextTooLong,
                                    RelayErrorCases::InvalidId,
                                    RelayErrorCases::SwitchedOff>;

// Failures of the relay client. what() is the Swedish message the app shows.
class RelayError : public CasedError<RelayErrorCase>
{
public:
    using Server = RelayErrorCases::Server;
    using Network = RelayErrorCases::Network;
    using UnreadableAnswer = RelayErrorCases::UnreadableAnswer;
    using AnswerTooLarge = RelayErrorCases::AnswerTooLarge;
    using InsecureAddress = RelayErrorCases::InsecureAddress;
    using TextTooLong = RelayErrorCases::TextTooLong;
    using InvalidId = RelayErrorCases::InvalidId;
    using SwitchedOff = RelayErrorCases::SwitchedOff;

    explicit RelayError(RelayErrorCase errorCase);

    static RelayError server(int status) { return RelayError(Server{status}); }

    const std::string& errorDescription() const noexcept { return message(); }
};

} // namespace varnolt
