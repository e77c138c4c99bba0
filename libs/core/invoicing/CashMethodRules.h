#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "core/books/Company.h"
#include "core/foundation/Day.h"
#include "core/foundation/Money.h"
#include "core/invoicing/Invoice.h"
#include "core/invoicing/InvoiceTotals.h"

namespace varnolt {

// A voucher line to book: account and amount, debit positive, credit negative.
using BookingLine = std::pair<std::int64_t, Money>;

// What is still open of an invoice family (an invoice with its issued credit notes) per account.
struct InvoiceFamilyPosition
{
    using Part = InvoiceFamilyPositionPart;

    // At most one per account; credits are negative.
    std::vector<Part> parts;
    // What the family's earlier payment vouchers booked per account, signed as voucher lines.
    std::map<std::int64_t, Money> booked;
    // The family's open amount.
    Money remaining;

    // Merges the credit parts of the totals in order (the invoice first, then its credit notes),
    // each account placed where first seen; accounts only in `booked` follow in ascending order
    // with a zero sum. Zero sums stay.
    [[nodiscard]] static InvoiceFamilyPosition fromTotals(const std::vector<InvoiceTotals>& totals,
                                                          std::map<std::int64_t, Money> booked,
                                                          Money remaining);

    // Each part less what is booked on its account.
    [[nodiscard]] std::vector<Part> remainingParts() const;

    friend bool operator==(const InvoiceFamilyPosition&, const InvoiceFamilyPosition&) = default;
};

// The three sums that decide how much of an invoice family is open.
struct InvoiceBalance
{
    // The invoice's total.
    Money total;
    // The totals of the issued credit notes: zero or negative.
    Money credited;
    // Every payment on the invoice and its credit notes; refunds negative.
    Money paid;

    // total + credited − paid.
    [[nodiscard]] Money remaining() const { return total + credited - paid; }

    friend bool operator==(const InvoiceBalance&, const InvoiceBalance&) = default;
};

enum class InvoiceState {
    draft,
    unpaid,
    overdue,
    partlyPaid,
    paid,
    credited,
    refundDue,
    creditNote,
};

inline constexpr std::array<InvoiceState, 8> allInvoiceStates{
    InvoiceState::draft,
    InvoiceState::unpaid,
    InvoiceState::overdue,
    InvoiceState::partlyPaid,
    InvoiceState::paid,
    InvoiceState::credited,
    InvoiceState::refundDue,
    InvoiceState::creditNote,
};

// The state of an invoice from its family's balance and today's date. Overdue only after the due
// date; an over-paid family is refundDue on its credit notes too.
[[nodiscard]] InvoiceState
invoiceState(const Invoice& invoice, const InvoiceBalance& balance, Day today);

// "Utkast", "Obetald", "Förfallen", "Delbetald", "Betald", "Krediterad", "Att återbetala",
// "Kreditfaktura"
[[nodiscard]] std::string_view title(InvoiceState state);
// unpaid, overdue, partlyPaid and refundDue.
[[nodiscard]] bool isOpen(InvoiceState state);

// The booking rules that differ by accounting method. Implementations are stateless; obtain them
// with rules(AccountingMethod).
class AccountingMethodRules
{
public:
    virtual ~AccountingMethodRules() = default;

    // The voucher lines of issuing an invoice; empty means no voucher.
    [[nodiscard]] virtual std::vector<BookingLine>
    linesOnIssue(const Invoice& invoice, const InvoiceTotals& totals) const = 0;
    // The voucher lines of a payment of the family: the payment line first.
    [[nodiscard]] virtual std::vector<BookingLine> linesOnPayment(
        const InvoiceFamilyPosition& position, Money amount, std::int64_t paymentAccount) const = 0;

protected:
    AccountingMethodRules() = default;
    AccountingMethodRules(const AccountingMethodRules&) = default;
    AccountingMethodRules& operator=(const AccountingMethodRules&) = default;
};

// Kontantmetoden: nothing at issue; each payment is split over the revenue and output VAT
// accounts in the proportion in which they are still open.
class CashMethodRules final : public AccountingMethodRules
{
public:
    // Always empty.
    [[nodiscard]] std::vector<BookingLine> linesOnIssue(const Invoice& invoice,
                                                        const InvoiceTotals& totals) const override;
    // (paymentAccount, amount), then each remaining part's share of −amount, rounded half away
    // from zero, the residual öre on the largest share; zero shares left out. Empty for a zero
    // amount or nothing remaining.
    [[nodiscard]] std::vector<BookingLine>
    linesOnPayment(const InvoiceFamilyPosition& position,
                   Money amount,
                   std::int64_t paymentAccount) const override;
};

// The rules of an accounting method; none for the invoice method, which has no rules yet.
[[nodiscard]] const AccountingMethodRules* rules(AccountingMethod method);

} // namespace varnolt
