#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/foundation/Day.h"
#include "core/foundation/Error.h"
#include "core/foundation/Money.h"

namespace varnolt {

// Where the columns of a bank statement file are.
struct BankStatementLayout
{
    // ';', '\t' or ','.
    char delimiter = ';';
    // Index of the header among the file's non-empty lines.
    std::size_t headerRow = 0;
    // The header's cells as split, untrimmed.
    std::vector<std::string> columns;
    std::size_t dateColumn = 0;
    std::size_t textColumn = 0;
    std::size_t amountColumn = 0;
    std::optional<std::size_t> balanceColumn;

    friend bool operator==(const BankStatementLayout&, const BankStatementLayout&) = default;
};

struct BankStatementErrorCases
{
    // The file has no line after its header row.
    struct NoTransactions
    {
        bool operator==(const NoTransactions&) const = default;
    };

    // Lines after the header exist, but none has a readable date and amount.
    struct NoReadableRows
    {
        // 1-based line numbers in the file.
        std::vector<std::size_t> lines;
        // The last of them, when the file ends inside it.
        std::optional<std::size_t> cutLine;
        bool operator==(const NoReadableRows&) const = default;
    };
};

using BankStatementErrorCase =
    std::variant<BankStatementErrorCases::NoTransactions, BankStatementErrorCases::NoReadableRows>;

class BankStatementError : public CasedError<BankStatementErrorCase>
{
public:
    using NoTransactions = BankStatementErrorCases::NoTransactions;
    using NoReadableRows = BankStatementErrorCases::NoReadableRows;

    explicit BankStatementError(BankStatementErrorCase errorCase);
};

// Reads the delimited statement files that Internet banks export. How a re-import knows a row
// again (fingerprints, taken rows) is in BankStatementFingerprints.h.
namespace BankStatementParser {

// One statement row as read from the file.
struct Row
{
    Day date;
    std::string text;
    Money amount;
    std::optional<Money> balance;

    friend bool operator==(const Row&, const Row&) = default;
};

struct Table
{
    char delimiter = ';';
    std::vector<std::vector<std::string>> rows;

    friend bool operator==(const Table&, const Table&) = default;
};

// The last cell of a row the file may end inside: which of the row's values it holds, and its text
// as the file has it (trimmed), so a later whole file can be checked against it.
struct OpenCell
{
    enum class Field {
        date,
        text,
        amount,
        balance,
    };
    Field field = Field::text;
    std::string text;

    friend bool operator==(const OpenCell&, const OpenCell&) = default;
};

// The rows read, and the lines after the header that held something but no readable date or
// amount, so the import can tell the user what it left out.
struct ParseResult
{
    std::vector<Row> rows;
    // 1-based line numbers in the file, ascending.
    std::vector<std::size_t> skippedLines;
    // The last line, when the file ends inside it: an interrupted download. Without a line end it
    // has fewer cells than the header, or a cell the row needs ends the file and the statement's
    // balance chain shows it short. It is among skippedLines too.
    std::optional<std::size_t> cutLine;
    // The last line, when the file ends without a line end inside a cell the row needs and nothing
    // in the file shows that cell whole (no balance chain covers it): read as it stands, but kept
    // out of `rows` until the user has compared it with the bank and takes it.
    std::optional<Row> unconfirmedRow;
    std::optional<std::size_t> unconfirmedLine;
    // The unconfirmed row's last cell.
    std::optional<OpenCell> unconfirmedCell;
    // Set when the last of `rows` is the unconfirmed row, taken: its last cell.
    std::optional<OpenCell> takenCell;

    // Moves the unconfirmed row, when there is one, to the end of `rows`.
    void takeUnconfirmedRow();

    // "2 rader kunde inte läsas och hoppades över (rad 7 och 9)."; empty when none was skipped.
    // A cut last line adds why ("Filen slutar mitt i rad 9, …"), an unconfirmed one that it was
    // left out.
    [[nodiscard]] std::string skippedNotice() const;
};

// Header names, lower case, each list in priority order.
inline constexpr std::array<std::string_view, 8> dateNames{
    "bokföringsdag",
    "bokföringsdatum",
    "bokfört",
    "transaktionsdag",
    "transaktionsdatum",
    "reskontradatum",
    "datum",
    "date",
};
inline constexpr std::array<std::string_view, 3> amountNames{"belopp", "summa", "amount"};
inline constexpr std::array<std::string_view, 3> balanceNames{"bokfört saldo", "saldo", "balance"};
inline constexpr std::array<std::string_view, 10> textNames{
    "beskrivning",
    "text/mottagare",
    "text",
    "rubrik",
    "mottagare",
    "namn",
    "meddelande",
    "specifikation",
    "referens",
    "description",
};
// In priority order.
inline constexpr std::array<char, 3> delimiters{';', '\t', ','};

// The file's bytes as text: UTF-8 (without a leading byte-order mark), else Windows-1252, else
// UTF-8 with U+FFFD for every invalid sequence. A UTF-8 file that stops inside its last character
// stays UTF-8 and ends before that character. Never fails.
[[nodiscard]] std::string decode(std::string_view bytes);

// The non-empty lines split by the delimiter that fits the first 20 lines best.
[[nodiscard]] Table table(std::string_view text);

// One line's cells; quotes group and "" is a literal quote. Cells are not trimmed.
[[nodiscard]] std::vector<std::string> split(std::string_view line, char delimiter);

// The header among the first 15 non-empty lines; absent when the file is not recognised.
[[nodiscard]] std::optional<BankStatementLayout> detectLayout(std::string_view text);

// The rows after the header. Throws BankStatementError when no row can be read, not even an
// unconfirmed last one.
[[nodiscard]] ParseResult parse(std::string_view text, const BankStatementLayout& layout);

// 2024-03-05, 2024/3/5, 2024.03.05, 20240305, 05.03.2024, 05/03/2024; a time after the date is
// ignored.
[[nodiscard]] std::optional<Day> parseDate(std::string_view text);

// 1 234,56, -1234.56, 1.234,56 kr; extra decimals that are all zeros (-253.520) are accepted,
// but not three zeros that may be a whole thousand (1.000, 12,000).
[[nodiscard]] std::optional<Money> parseAmount(std::string_view text);

} // namespace BankStatementParser

} // namespace varnolt

template <>
struct std::hash<varnolt::BankStatementParser::Row>
{
    std::size_t operator()(const varnolt::BankStatementParser::Row& row) const noexcept;
};

template <>
struct std::hash<varnolt::BankStatementLayout>
{
    std::size_t operator()(const varnolt::BankStatementLayout& layout) const noexcept;
};
