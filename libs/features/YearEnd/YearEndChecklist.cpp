/*
 * Answers the checklist's questions from a year's status without keeping any state: card numbers,
 * texts, which template choices count, and when steps and the closing are ready. chosenTemplate
 * alone decides whether a bill's choice counts, and both payablesReady and offeredChoices go
 * through it, so the button and the booking agree. In the same way canClose builds on isTaxBooked,
 * which builds on bookedTax.
 */
#include "features/YearEnd/YearEndChecklist.h"

#include <algorithm>

#include "core/foundation/Error.h"

namespace varnolt::YearEndChecklist {

StepNumbers StepNumbers::of(AccountingMethod method, bool paysCorporateTax)
{
    StepNumbers numbers;
    // Drafts is card 1, so the rest count from 2. The cash method with corporate tax gives
    // receivables 2, payables 3, depreciation 4, VAT 5, bank 6, tax 7 and closing 8. The invoice
    // method without it gives depreciation 2, VAT 3, bank 4 and closing 5.
    int next = 2;
    if (method == AccountingMethod::cash) {
        numbers.receivables = next++;
        numbers.payables = next++;
    }
    numbers.depreciation = next++;
    numbers.vat = next++;
    numbers.bank = next++;
    if (paysCorporateTax)
        numbers.tax = next++;
    numbers.closing = next;
    return numbers;
}

std::string headerLine(const YearEndStatus& status)
{
    const Company& company = status.company;
    return std::string(company.legalForm == LegalForm::limitedCompany ? "Aktiebolag"
                                                                      : "Enskild firma")
           + " · "
           + (company.accountingMethod == AccountingMethod::invoice ? "Faktureringsmetoden"
                                                                    : "Kontantmetoden")
           + " · "
           + (status.paysCorporateTax() ? "årsredovisning (K2)" : "förenklat årsbokslut (K1)");
}

std::string closingText(const YearEndStatus& status)
{
    // A following year that already exists is named by its own title. Only without one is the
    // title worked out from this year.
    const std::string nextTitle =
        status.nextYear ? status.nextYear->title() : status.year.next().title();
    if (status.paysCorporateTax())
        return "Resultatet förs till 2099 Årets resultat, året låses och " + nextTitle
               + " öppnas med ingående balanser där resultatet är fört till 2091 Balanserad vinst "
                 "eller förlust. Årsstämman beslutar sedan om vinsten.";
    return "Resultatet förs till 2019 Årets resultat, året låses och " + nextTitle
           + " öppnas med ingående balanser där eget kapital är samlat på 2010.";
}

std::vector<BookingTemplate> offeredTemplates(const std::vector<BookingTemplate>& templates)
{
    std::vector<BookingTemplate> offered;
    for (const BookingTemplate& candidate : templates) {
        if (candidate.isActive && candidate.category == TemplateCategory::purchase
            && candidate.hasPaymentLine())
            offered.push_back(candidate);
    }
    return offered;
}

std::optional<Uuid> chosenTemplate(const std::map<Uuid, Uuid>& choices,
                                   const Uuid& billId,
                                   const std::vector<BookingTemplate>& offered)
{
    const auto choice = choices.find(billId);
    if (choice == choices.end())
        return std::nullopt;
    // A choice stays in the map when its template drops out of the offer, so finding it there is
    // not enough.
    const bool stillOffered = std::ranges::any_of(
        offered, [&](const BookingTemplate& t) { return t.id == choice->second; });
    return stillOffered ? std::optional<Uuid>(choice->second) : std::nullopt;
}

bool payablesReady(const YearEndStatus& status,
                   const std::map<Uuid, Uuid>& choices,
                   const std::vector<BookingTemplate>& offered)
{
    // With no unpaid bills this is true, as nothing is left to choose.
    return std::ranges::all_of(status.unpaidBills, [&](const SupplierBill& bill) {
        return chosenTemplate(choices, bill.id, offered).has_value();
    });
}

std::map<Uuid, Uuid> offeredChoices(const std::map<Uuid, Uuid>& choices,
                                    const std::vector<BookingTemplate>& offered)
{
    std::map<Uuid, Uuid> result;
    for (const auto& [bill, chosen] : choices) {
        if (chosenTemplate(choices, bill, offered))
            result.emplace(bill, chosen);
    }
    return result;
}

Money receivablesTotal(const YearEndStatus& status)
{
    Money total;
    for (const PostingLine& line : status.receivableLines) {
        // Only one side of the entry is added. With 1250 on 1510, -1000 in revenue and -250 in
        // VAT, a sum over all three lines would be 0.
        if (line.account == 1510)
            total += line.amount;
    }
    return total;
}

std::optional<CorporateTax> bookedTax(const YearEndStatus& status)
{
    if (!status.tax)
        return std::nullopt;
    try {
        return status.corporateTax();
    } catch (const ArithmeticError&) {
        return std::nullopt;
    }
}

bool isTaxBooked(const YearEndStatus& status)
{
    if (!status.tax)
        return false;
    if (status.tax->voucherId)
        return true;
    // bookedTax handles its own range errors, but tax() is worked out here, outside that guard,
    // and needs this one.
    try {
        const std::optional<CorporateTax> booked = bookedTax(status);
        return booked && booked->tax() == booked->bookedTax;
    } catch (const ArithmeticError&) {
        return false;
    }
}

YearEndStatus condensed(YearEndStatus status)
{
    std::vector<LedgerLine> lines;
    lines.reserve(status.ledger.balances().size());
    for (const AccountBalance& balance : status.ledger.balances()) {
        LedgerLine line;
        line.account = balance.account.number;
        // Only the change is stored, not the closing balance. An account with 500 in opening
        // balance and a change of 200 gets one line of 200 and still ends at 700.
        line.amount = balance.change;
        line.date = status.year.end;
        lines.push_back(std::move(line));
    }
    // The new lines are finished before this call, because they are made from the balances of the
    // same ledger.
    status.ledger.setLines(std::move(lines));
    return status;
}

bool canClose(const YearEndStatus& status, bool bankConfirmed, Day today)
{
    // The last day must have passed: a year ending 31 December can be closed from 1 January. The
    // tax condition falls away where no corporate tax is paid.
    return status.draftCount == 0 && status.unreadableDrafts.empty() && status.vatBalance.isZero()
           && bankConfirmed && status.year.end < today
           && (!status.paysCorporateTax() || isTaxBooked(status));
}

} // namespace varnolt::YearEndChecklist
