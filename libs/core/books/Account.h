#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe.hpp>

#include "core/foundation/Money.h"

namespace varnolt {

// The BAS account class: the first digit of the account number.
enum class AccountKind : int {
    asset = 1,
    equityAndLiability = 2,
    revenue = 3,
    goods = 4,
    otherExternalCosts = 5,
    otherExternalCosts2 = 6,
    staffAndDepreciation = 7,
    financialAndResult = 8,
};

inline constexpr std::array<AccountKind, 8> allAccountKinds{
    AccountKind::asset,
    AccountKind::equityAndLiability,
    AccountKind::revenue,
    AccountKind::goods,
    AccountKind::otherExternalCosts,
    AccountKind::otherExternalCosts2,
    AccountKind::staffAndDepreciation,
    AccountKind::financialAndResult,
};

// The class of an account number: number ÷ 1000, truncated; everything outside 1-8 (numbers below
// 1000, from 9000 up, negative ones) falls into financialAndResult.
[[nodiscard]] AccountKind accountKind(std::int64_t number);
// Absent for anything but 1 to 8.
[[nodiscard]] std::optional<AccountKind> accountKindFromRawValue(std::int64_t rawValue);

[[nodiscard]] constexpr int rawValue(AccountKind kind)
{
    return static_cast<int>(kind);
}

[[nodiscard]] std::string_view title(AccountKind kind);
// Classes 1 and 2.
[[nodiscard]] bool isBalanceSheet(AccountKind kind);

// One account of the chart. The number is the account's identity.
struct Account
{
    std::int64_t number = 0;
    std::string name;
    bool isActive = true;

    [[nodiscard]] std::int64_t id() const { return number; }

    [[nodiscard]] AccountKind kind() const { return accountKind(number); }

    // "1930 Företagskonto"
    [[nodiscard]] std::string title() const;

    // 1000 to 8999, both included.
    [[nodiscard]] static bool isValidNumber(std::int64_t number);

    friend bool operator==(const Account&, const Account&) = default;
};

// Amounts per account number (opening and closing balances), debit positive.
using AccountAmounts = std::map<std::int64_t, Money>;

// The whole chart keyed by account number.
using AccountChart = std::map<std::int64_t, Account>;

// The built-in account lists a new chart is seeded from; ascending by number, all active.
namespace BASChart {
// 105 accounts: the chart of every new company.
[[nodiscard]] const std::vector<Account>& starter();
// 13 further accounts of a limited company.
[[nodiscard]] const std::vector<Account>& limitedCompany();
} // namespace BASChart

BOOST_DESCRIBE_STRUCT(Account, (), (number, name, isActive))

} // namespace varnolt

template <>
struct std::hash<varnolt::Account>
{
    std::size_t operator()(const varnolt::Account& a) const noexcept;
};
