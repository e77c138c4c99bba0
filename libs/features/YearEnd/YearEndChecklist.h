#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/books/BookingTemplate.h"
#include "core/foundation/Day.h"
#include "core/foundation/Uuid.h"
#include "core/yearend/YearEndTax.h"
#include "database/YearEndStatus.h"

// The year-end checklist's rules, without widgets: what the cards are numbered, when a step is done
// and when the year may be closed.
namespace varnolt::YearEndChecklist {

// The card numbers; absent for a card the company does not have.
struct StepNumbers
{
    int drafts = 1;
    std::optional<int> receivables;
    std::optional<int> payables;
    int depreciation = 0;
    int vat = 0;
    int bank = 0;
    std::optional<int> tax;
    int closing = 0;

    // Receivables and payables only with the cash method, tax only for a limited company.
    static StepNumbers of(AccountingMethod method, bool paysCorporateTax);

    friend bool operator==(const StepNumbers&, const StepNumbers&) = default;
};

// "Enskild firma · Kontantmetoden · förenklat årsbokslut (K1)"
std::string headerLine(const YearEndStatus& status);

// What closing does, naming the year it opens.
std::string closingText(const YearEndStatus& status);

// The templates a supplier bill may be booked through: active purchase templates with a payment
// line, in the given order.
std::vector<BookingTemplate> offeredTemplates(const std::vector<BookingTemplate>& templates);

// The template a bill counts as having: its choice while that template is still offered.
std::optional<Uuid> chosenTemplate(const std::map<Uuid, Uuid>& choices,
                                   const Uuid& billId,
                                   const std::vector<BookingTemplate>& offered);

// Every unpaid bill has a template that is still offered.
bool payablesReady(const YearEndStatus& status,
                   const std::map<Uuid, Uuid>& choices,
                   const std::vector<BookingTemplate>& offered);

// The choices handed to the booking: only those still offered.
std::map<Uuid, Uuid> offeredChoices(const std::map<Uuid, Uuid>& choices,
                                    const std::vector<BookingTemplate>& offered);

// The sum of the receivable lines on 1510.
Money receivablesTotal(const YearEndStatus& status);

// The booked tax as the computation sees it: the stored inputs and the booked allocation. Absent
// without a record, or when the ledger's amounts leave the amount range.
std::optional<CorporateTax> bookedTax(const YearEndStatus& status);

// The tax step shows its booked summary: a record is stored, and unless it names a voucher, its
// tax still matches the books. A record stored without a voucher ("Klar, inget att bokföra") whose
// tax the books no longer match cannot be corrected, only booked again, so the step opens again.
bool isTaxBooked(const YearEndStatus& status);

// The status with its ledger cut to one line per account that holds the year's change: every
// balance and figure the checklist shows stays, the year's lines go. Made off the main thread, so
// that keeping and copying a large year's status costs the window nothing.
YearEndStatus condensed(YearEndStatus status);

// The closing card's button may be pressed.
bool canClose(const YearEndStatus& status, bool bankConfirmed, Day today);

} // namespace varnolt::YearEndChecklist
