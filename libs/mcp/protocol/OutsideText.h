#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Texts from outside (an AI client, the relay) measured and quoted without ever being copied
// whole into an answer: a peer may send megabytes where a name belongs.
namespace varnolt::OutsideText {

// The characters (code points) of UTF-8 text; a malformed byte counts as one.
[[nodiscard]] std::size_t length(std::string_view text);

// Whether the text has at most `maximum` characters; stops counting past it.
[[nodiscard]] bool fits(std::string_view text, std::size_t maximum);

// The text as it may be quoted in a message: whole when it fits `maximum` characters, else its
// first `maximum` characters and "…".
[[nodiscard]] std::string clipped(std::string_view text, std::size_t maximum = 60);

// A name a peer gives, as it may be shown and stored: clipped as above, without control and
// direction characters (C0, C1, bidirectional overrides, embeddings and isolates), which could
// turn the rest of a line around, and without blanks at its ends; `fallback` when nothing is left.
[[nodiscard]] std::string
shownName(std::string_view text, std::size_t maximum, std::string_view fallback);

} // namespace varnolt::OutsideText
