#pragma once

#include <string>
#include <string_view>

#include <QUrl>

// Addresses of the relay's routes, built from its base address.
namespace varnolt::RelayAddress {

// The base address the device token may be sent to: an absolute https address with a host, or
// plain http to this computer (localhost, 127.0.0.0/8, ::1). Throws RelayError::InsecureAddress
// for anything else.
QUrl checkedBase(std::string_view address);

// The route appended to the base address's own path as path segments (a leading "/" of the route
// is dropped, a separating "/" added when the base does not end in one). `route` must be in
// encoded form; ids go in through idSegment().
QUrl routeURL(const QUrl& base, std::string_view route);

// routeURL() with the scheme "ws" for "http" and "wss" for everything else.
QUrl webSocketURL(const QUrl& base, std::string_view route);

// The token file's account: the base address's host in its encoded form (no port), or the whole
// address when it has no host.
std::string account(const QUrl& base);

// An id from the relay or from a relayed call that can be sent as one path segment and cannot
// name another route: not empty, at most 256 bytes of UTF-8, not "." or "..", and without control
// characters, "/", "\", "?", "#" or "%".
bool isPlainId(std::string_view id);

// The id percent-encoded as one path segment (everything but letters, digits and "-._~").
// Throws RelayError::InvalidId when it is not a plain id.
std::string idSegment(std::string_view id);

} // namespace varnolt::RelayAddress
