/*
 * Derives an invoice's state from its family's balance and splits payments into voucher lines
 * under the cash method. fromTotals() gathers the family's amounts per account, remainingParts()
 * takes off what earlier payments booked, and linesOnPayment() shares the new payment over what is
 * left. The caller supplies the booked sums and the open amount; nothing is stored between calls.
 */
#include "core/invoicing/CashMethodRules.h"

#include <cstddef>
#include <optional>

namespace varnolt {

namespace {

std::uint64_t magnitude(Money m)
{
    // Negated as unsigned, since the lowest int64 value has no positive counterpart.
    return m.ore < 0 ? 0 - static_cast<std::uint64_t>(m.ore) : static_cast<std::uint64_t>(m.ore);
}

} // namespace

InvoiceFamilyPosition InvoiceFamilyPosition::fromTotals(const std::vector<InvoiceTotals>& totals,
                                                        std::map<std::int64_t, Money> booked,
                                                        Money remaining)
{
    InvoiceFamilyPosition position;
    // Maps each account to its index in `parts`, so repeated accounts add up in place while the
    // first-seen order is kept.
    std::map<std::int64_t, std::size_t> placeOf;
    for (const auto& invoiceTotals : totals) {
        for (const auto& part : invoiceTotals.creditParts()) {
            const auto [it, isNew] = placeOf.try_emplace(part.account, position.parts.size());
            if (isNew)
                position.parts.push_back({part.account, Money::zero});
            position.parts[it->second].amount += part.amount;
        }
    }
    // std::map walks its keys in ascending order.
    for (const auto& [account, amount] : booked)
        if (!placeOf.contains(account))
            position.parts.push_back({account, Money::zero});
    // Moved only now, because the loop above still reads `booked`.
    position.booked = std::move(booked);
    position.remaining = remaining;
    return position;
}

std::vector<InvoiceFamilyPosition::Part> InvoiceFamilyPosition::remainingParts() const
{
    std::vector<Part> result;
    result.reserve(parts.size());
    for (const auto& part : parts) {
        const auto it = booked.find(part.account);
        result.push_back(
            {part.account, it == booked.end() ? part.amount : part.amount - it->second});
    }
    return result;
}

InvoiceState invoiceState(const Invoice& invoice, const InvoiceBalance& balance, Day today)
{
    if (!invoice.isIssued())
        return InvoiceState::draft;
    const Money open = balance.remaining();
    // Before the credit-note test: an over-paid family shows it on its credit notes too.
    if (open < Money::zero)
        return InvoiceState::refundDue;
    if (invoice.isCreditNote())
        return InvoiceState::creditNote;
    if (!open.isZero()) {
        // An invoice due today is not yet overdue. Once the date has passed, overdue wins over
        // partlyPaid.
        if (invoice.dueDate < today)
            return InvoiceState::overdue;
        return balance.paid.isZero() ? InvoiceState::unpaid : InvoiceState::partlyPaid;
    }
    // Total 1000, credited -1000 and paid 0 is credited; with credited -400 and paid 600 it is
    // paid.
    return balance.paid.isZero() ? InvoiceState::credited : InvoiceState::paid;
}

std::string_view title(InvoiceState state)
{
    // Without a default case, compilers can warn when a new state lacks a title.
    switch (state) {
    case InvoiceState::draft:
        return "Utkast";
    case InvoiceState::unpaid:
        return "Obetald";
    case InvoiceState::overdue:
        return "Förfallen";
    case InvoiceState::partlyPaid:
        return "Delbetald";
    case InvoiceState::paid:
        return "Betald";
    case InvoiceState::credited:
        return "Krediterad";
    case InvoiceState::refundDue:
        return "Att återbetala";
    case InvoiceState::creditNote:
        return "Kreditfaktura";
    }
    return {};
}

bool isOpen(InvoiceState state)
{
    switch (state) {
    case InvoiceState::unpaid:
    case InvoiceState::overdue:
    case InvoiceState::partlyPaid:
    // Counts as open because money is still owed, though to the customer.
    case InvoiceState::refundDue:
        return true;
    case InvoiceState::draft:
    case InvoiceState::paid:
    case InvoiceState::credited:
    case InvoiceState::creditNote:
        return false;
    }
    return false;
}

std::vector<BookingLine> CashMethodRules::linesOnIssue(const Invoice&, const InvoiceTotals&) const
{
    return {};
}

std::vector<BookingLine> CashMethodRules::linesOnPayment(const InvoiceFamilyPosition& position,
                                                         Money amount,
                                                         std::int64_t paymentAccount) const
{
    // The remaining amount is the divisor below, so zero must leave here.
    if (amount.isZero() || position.remaining.isZero())
        return {};
    // A settling payment takes the parts whole, so no rounding is left on the accounts.
    const bool settles = amount == position.remaining;
    std::vector<BookingLine> shares;
    for (const auto& part : position.remainingParts()) {
        // The product is exact in 128 bits: a large partial payment must not fail on the
        // intermediate product when every share fits.
        const Money share =
            settles ? part.amount
                    : detail::multipliedExactly(part.amount, amount.ore, position.remaining.ore);
        shares.emplace_back(part.account, share);
    }

    Money sharesSum = Money::zero;
    for (const auto& share : shares)
        sharesSum += share.second;
    // The voucher must sum to zero. Parts -85 and -15 with 50 paid of 100 round to -43 and -8, so
    // the residual is +1 and the lines become 50, -42 and -8.
    const Money residual = -amount - sharesSum;
    if (!residual.isZero() && !shares.empty()) {
        std::size_t largest = 0;
        for (std::size_t i = 1; i < shares.size(); ++i)
            if (magnitude(shares[i].second) > magnitude(shares[largest].second))
                largest = i;
        shares[largest].second += residual;
    }

    std::vector<BookingLine> lines{{paymentAccount, amount}};
    // Zeros are dropped only after the residual is placed, as it can fill a zero share: 1 paid on
    // three parts of -1 rounds to three zeros, then the first becomes -1.
    for (const auto& share : shares)
        if (!share.second.isZero())
            lines.push_back(share);
    return lines;
}

const AccountingMethodRules* rules(AccountingMethod method)
{
    // Shared and alive until the program ends; callers must not delete the returned pointer, and
    // must test it for null.
    static const CashMethodRules cash;
    switch (method) {
    case AccountingMethod::cash:
        return &cash;
    case AccountingMethod::invoice:
        return nullptr;
    }
    return nullptr;
}

} // namespace varnolt
