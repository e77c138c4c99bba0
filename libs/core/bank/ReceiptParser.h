#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/foundation/Day.h"
#include "core/foundation/Money.h"
#include "core/foundation/VatRate.h"

namespace varnolt {

// What a voucher for a receipt could hold, as read from the receipt's text. Any part may be
// missing.
struct ReceiptSuggestion
{
    std::optional<std::string> merchant;
    std::optional<Day> date;
    // VAT included; greater than zero when present.
    std::optional<Money> total;
    // The VAT in the total: present only with a total, then above zero and below it.
    std::optional<Money> vat;
    // The rate the VAT fits; may be absent even when the VAT is present.
    std::optional<VatRate> vatRate;

    // Nothing to show: no merchant, date or total.
    [[nodiscard]] bool isEmpty() const { return !merchant && !date && !total; }

    // "Kafé Lärkan · 2024-03-15 · 245,00 kr (moms 25 %: 49,00 kr)"; empty for an empty suggestion.
    [[nodiscard]] std::string summary() const;

    friend bool operator==(const ReceiptSuggestion&, const ReceiptSuggestion&) = default;
};

// Suggestions from the plain text of a Swedish receipt. Pure rules over text; nothing here fails.
namespace ReceiptParser {

// Words that mark a line as carrying the total, in priority order.
inline constexpr std::array<std::string_view, 8> totalKeywords{
    "att betala",
    "totalt",
    "total",
    "summa",
    "kortköp",
    "kort",
    "belopp",
    "betalt",
};

// Words that rule a line out as the merchant's name.
inline constexpr std::array<std::string_view, 8> merchantExclusions{
    "kvitto",
    "org",
    "tel",
    "www",
    "moms",
    "datum",
    "kassa",
    "säljare",
};

struct VatFinding
{
    Money amount;
    std::optional<VatRate> rate;

    friend bool operator==(const VatFinding&, const VatFinding&) = default;
};

// The whole text of the document, one recognised line per line, and today's Swedish date.
[[nodiscard]] ReceiptSuggestion suggest(std::string_view text, Day today);

// The text cut at line breaks, each piece trimmed of blanks, the empty ones dropped.
[[nodiscard]] std::vector<std::string> lines(std::string_view text);

[[nodiscard]] std::optional<std::string> merchant(const std::vector<std::string>& lines);
// Reads the whole text; the first date that is not after today wins, year-first dates before
// day-first ones before six-digit ones.
[[nodiscard]] std::optional<Day> date(std::string_view text, Day today);
// Every amount with two decimals in the line ("1 234,50", "1.234,50", "-45,00"), in order.
[[nodiscard]] std::vector<Money> amounts(std::string_view line);
[[nodiscard]] std::optional<Money> total(const std::vector<std::string>& lines);
// The VAT in a total above zero, and the Swedish rate it fits within one krona.
[[nodiscard]] std::optional<VatFinding> vat(const std::vector<std::string>& lines, Money total);

} // namespace ReceiptParser

} // namespace varnolt

template <>
struct std::hash<varnolt::ReceiptSuggestion>
{
    std::size_t operator()(const varnolt::ReceiptSuggestion& s) const noexcept;
};
