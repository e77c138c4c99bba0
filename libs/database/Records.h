#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include <boost/describe.hpp>

#include "core/foundation/Money.h"
#include "core/foundation/Uuid.h"

// The records that exist only in the company database; the core's records are stored as they are.
namespace varnolt {

// One account's opening balance in one fiscal year.
struct OpeningBalance
{
    Uuid fiscalYearId;
    std::int64_t account = 0;
    Money amount;

    friend bool operator==(const OpeningBalance&, const OpeningBalance&) = default;
};

// The stored PDF of an issued invoice or credit note; the file itself is an attachment row.
struct InvoiceDocument
{
    Uuid invoiceId;
    Uuid attachmentId;

    friend bool operator==(const InvoiceDocument&, const InvoiceDocument&) = default;
};

BOOST_DESCRIBE_STRUCT(OpeningBalance, (), (fiscalYearId, account, amount))
BOOST_DESCRIBE_STRUCT(InvoiceDocument, (), (invoiceId, attachmentId))

} // namespace varnolt

template <>
struct std::hash<varnolt::OpeningBalance>
{
    std::size_t operator()(const varnolt::OpeningBalance& balance) const noexcept;
};

template <>
struct std::hash<varnolt::InvoiceDocument>
{
    std::size_t operator()(const varnolt::InvoiceDocument& document) const noexcept;
};
