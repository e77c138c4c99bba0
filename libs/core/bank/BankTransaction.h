#pragma once

#include <functional>
#include <optional>
#include <string>

#include <boost/describe.hpp>

#include "core/foundation/Day.h"
#include "core/foundation/Instant.h"
#include "core/foundation/Money.h"
#include "core/foundation/Uuid.h"

namespace varnolt {

// One imported row of a bank statement.
struct BankTransaction
{
    Uuid id;
    // The BAS account of the bank account the statement belongs to (1930...).
    int account = 0;
    Day date;
    std::string text;
    // Money in is positive, money out negative.
    Money amount;
    std::optional<Money> balance;
    // Recognises the row again when an overlapping statement is imported later.
    std::string fingerprint;
    Instant importedAt;
    std::optional<Uuid> voucherId;
    bool isIgnored = false;

    // Booked or set aside.
    [[nodiscard]] bool isHandled() const { return voucherId.has_value() || isIgnored; }

    friend bool operator==(const BankTransaction&, const BankTransaction&) = default;
};

BOOST_DESCRIBE_STRUCT(
    BankTransaction,
    (),
    (id, account, date, text, amount, balance, fingerprint, importedAt, voucherId, isIgnored))

} // namespace varnolt

template <>
struct std::hash<varnolt::BankTransaction>
{
    std::size_t operator()(const varnolt::BankTransaction& t) const noexcept;
};
