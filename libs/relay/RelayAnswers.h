#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "core/foundation/Instant.h"
#include "mcp/JSONValue.h"
#include "relay/RelayClient.h"

// The relay's answers to the device routes, read leniently: a missing or mistyped field takes its
// default, and only a new camera link needs its fields. Every text is bounded as it is read, so a
// relay's megabytes never reach a window: a name or label is cut with "…", an id or company id
// past its bound counts as missing, and a code or address past its bound, which cutting would
// make wrong, refuses the answer (RelayError::TextTooLong).
namespace varnolt::RelayAnswers {

inline constexpr std::size_t longestCode = 32;
inline constexpr std::size_t longestAddress = 512;
inline constexpr std::size_t longestId = 200;
inline constexpr std::size_t longestName = 100;

// Code and connector address empty and 600 seconds for what is missing; "expiresIn" may be a
// number or decimal text.
RelayClient::Pairing pairing(const JSONValue& answer);

// An empty list for anything but an array; an element that is not an object gives defaults.
std::vector<RelayClient::Connection> connections(const JSONValue& answer);
std::vector<RelayClient::CameraLink> cameraLinks(const JSONValue& answer);

// The "id" and a valid absolute "url" of the answer; throws RelayError::Server{0} without them.
RelayClient::NewCameraLink newCameraLink(const JSONValue& answer);

// An ISO 8601 date and time with a time-zone designator ("2024-05-01T10:00:00Z",
// "2024-05-01T12:00:00.250+02:00"); absent for anything else.
std::optional<Instant> isoInstant(std::string_view value);

} // namespace varnolt::RelayAnswers
