#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/books/Account.h"
#include "core/books/FiscalYear.h"
#include "core/foundation/Day.h"
#include "core/foundation/Error.h"
#include "core/foundation/Money.h"

namespace varnolt {

struct SIEImportErrorCases
{
    struct Unreadable
    {
        friend bool operator==(const Unreadable&, const Unreadable&) = default;
    };

    struct NotSIE
    {
        friend bool operator==(const NotSIE&, const NotSIE&) = default;
    };

    // The file's year neither is the year being opened nor ends the day before it.
    struct WrongYear
    {
        DayInterval fileYear;
        DayInterval openedYear;
        friend bool operator==(const WrongYear&, const WrongYear&) = default;
    };

    // The file holds no opening balances for the year: importing it would only erase the year's.
    struct NoOpeningBalances
    {
        friend bool operator==(const NoOpeningBalances&, const NoOpeningBalances&) = default;
    };

    // A record the import takes ("#IB 0", "#UB -1", "#UB 0", "#RAR 0") that does not read: left
    // out, it would open the year with a balance missing or for the wrong year.
    struct UnreadableRow
    {
        enum class Problem {
            missingFields,
            account,
            amount,
            date,
        };

        // 1-based, as an editor counts (a CR LF pair ends one line).
        std::size_t line = 0;
        // The record as it stands, shortened when long.
        std::string row;
        Problem problem = Problem::missingFields;
        // The field that does not read, shortened when long; empty for missing fields.
        std::string field;
        friend bool operator==(const UnreadableRow&, const UnreadableRow&) = default;
    };
};

using SIEImportErrorCase = std::variant<SIEImportErrorCases::Unreadable,
                                        SIEImportErrorCases::NotSIE,
                                        SIEImportErrorCases::WrongYear,
                                        SIEImportErrorCases::NoOpeningBalances,
                                        SIEImportErrorCases::UnreadableRow>;

class SIEImportError : public CasedError<SIEImportErrorCase>, public SIEImportErrorCases
{
public:
    explicit SIEImportError(SIEImportErrorCase errorCase);
};

// What a new fiscal year takes from an SIE file: the company's name and number, the file's year,
// the account names and the opening balances of the balance-sheet accounts.
struct SIEImport
{
    std::optional<std::string> companyName;
    std::optional<std::string> organizationNumber;
    std::optional<DayInterval> year;
    std::map<std::int64_t, std::string> accounts;
    // Non-zero balances of accounts 1000-2999: the file's "#IB 0", else its "#UB -1".
    AccountAmounts openingBalances;
    // Non-zero balances of accounts 1000-2999 from "#UB 0": what the year after the file's opens
    // with.
    AccountAmounts closingBalances;

    // Reads the whole file (UTF-8, ISO 8859-1 or code page 437). Throws SIEImportError::NotSIE
    // without "#FLAGGA", and UnreadableRow for the first record it takes that does not read.
    [[nodiscard]] static SIEImport read(std::string_view bytes);

    // The sum of the opening balances; zero when they add up.
    [[nodiscard]] Money difference() const;

    // The opening balances for `opened`: the file's own opening balances when the file is of that
    // year (or names no year), its closing balances when it is of the year before; otherwise
    // SIEImportError::WrongYear, so a file of another year never opens the wrong one.
    [[nodiscard]] AccountAmounts openingBalancesFor(const FiscalYear& opened) const;

    // The accounts that `balances` (by default the opening balances) need and the chart lacks.
    [[nodiscard]] std::vector<Account> missingAccounts(const std::vector<Account>& chart) const;
    [[nodiscard]] std::vector<Account> missingAccounts(const std::vector<Account>& chart,
                                                       const AccountAmounts& balances) const;

    // The fields of one record line.
    [[nodiscard]] static std::vector<std::string> fields(std::string_view line);
    // A compact date "YYYYMMDD".
    [[nodiscard]] static std::optional<Day> day(std::string_view text);

    friend bool operator==(const SIEImport&, const SIEImport&) = default;
};

} // namespace varnolt
