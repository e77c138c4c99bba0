#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <QString>

class QLabel;
class QLineEdit;

namespace varnolt {

// The most characters a free text takes (a voucher's text, its counterparty, a line's note): what
// the tools take as well.
inline constexpr std::size_t longestFreeText = 4000;

// Whether the UTF-8 text has at most `longest` characters (code points).
[[nodiscard]] bool fitsTextBound(std::string_view text, std::size_t longest = longestFreeText);

// "Texten är för lång: högst 4 000 tecken." with the text's own first words ("Texten",
// "Motparten").
[[nodiscard]] std::string tooLongText(std::string_view what, std::size_t longest = longestFreeText);

// Lets the field hold any length: Qt would otherwise cut a paste at 32 767 characters without a
// word.
void takeAnyLength(QLineEdit* field);

// Takes any length, and returns a caption (parented as the field) that shows "Texten är för lång:
// högst 4 000 tecken." while the field holds more than `longest` characters. The container places
// the caption and refuses to save while it shows.
QLabel* boundTextField(QLineEdit* field, std::size_t longest = longestFreeText);

} // namespace varnolt
