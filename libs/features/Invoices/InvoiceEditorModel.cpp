/*
 * Turns a stored draft, or nothing, into plain editable fields and back into an invoice with its
 * lines. The constructor copies the fields in and takes a snapshot that hasChanges() later
 * compares against. The setters for issue date, customer and company recompute the due date
 * through termsDueDate(), which sees a customer's own terms once `customers` is loaded. Rows pass
 * through invoiceLines() both for the totals and for draft(), so the sums shown and the lines
 * stored come from the same filtering.
 */
#include "features/Invoices/InvoiceEditorModel.h"

#include <algorithm>

#include "core/foundation/Text.h"

namespace varnolt {

InvoiceEditorModel::InvoiceEditorModel(std::optional<InvoiceDetail> detail,
                                       Company company,
                                       Day today)
    : issueDate(today)
    , deliveryDate(today)
    , dueDate(today)
    , m_company(std::move(company))
    , m_id(detail ? detail->invoice.id : Uuid::random())
{
    if (detail) {
        const Invoice& inv = detail->invoice;
        m_original = inv;
        customerId = inv.customerId;
        issueDate = inv.issueDate;
        deliveryDate = inv.deliveryDate;
        dueDate = inv.dueDate;
        yourReference = inv.yourReference;
        ourReference = inv.ourReference;
        note = inv.note;
        roundsToWholeKronor = inv.roundsToWholeKronor;
        for (const InvoiceLine& line : detail->lines) {
            lines.push_back(EditableInvoiceLine{line.id,
                                                line.description,
                                                line.quantity,
                                                line.unit,
                                                line.unitPrice,
                                                line.vatCodeId});
        }
    } else {
        // No customer is chosen yet, so the company's terms apply; setCustomerId() recomputes the
        // date.
        dueDate = today.addingDays(m_company.paymentTermsDays);
    }
    // The grid starts with a row to type in, and removeLine() keeps the last one.
    if (lines.empty())
        lines.push_back(newLine());
    // Must come last: the snapshot has to hold the dates and rows as filled in above, or a sheet
    // just opened would count as changed.
    m_opened = typed();
}

InvoiceEditorModel::Typed InvoiceEditorModel::typed() const
{
    // Texts go in untrimmed, so an added trailing space counts as a change although draft() trims
    // it.
    Typed form{customerId,
               issueDate,
               deliveryDate,
               dueDate,
               yourReference,
               ourReference,
               note,
               roundsToWholeKronor,
               {}};
    for (const EditableInvoiceLine& line : lines) {
        if (!line.description.empty() || line.unitPrice)
            form.lines.push_back(line);
    }
    return form;
}

bool InvoiceEditorModel::hasChanges() const
{
    Typed now = typed();
    // Example: opened with 31 March under 30-day terms, then setCompany() with 10-day terms moves
    // the date to 11 March. That equals termsDueDate(), so the opened date is put back for the
    // comparison. A credit note has no terms date, so a different due date there counts as a
    // change.
    if (now.dueDate != m_opened.dueDate && termsDueDate() == now.dueDate)
        now.dueDate = m_opened.dueDate;
    return now != m_opened;
}

EditableInvoiceLine InvoiceEditorModel::newLine() const
{
    EditableInvoiceLine line;
    // The id tells rows apart in removeLine() and becomes the id of the stored line.
    line.id = Uuid::random();
    line.vatCodeId = m_company.isVatRegistered() ? "MP1" : "MF";
    return line;
}

std::optional<Customer> InvoiceEditorModel::customer() const
{
    if (!customerId)
        return std::nullopt;
    for (const Customer& c : customers) {
        if (c.id == *customerId)
            return c;
    }
    // Also reached when an id is set but its customer is not in the loaded list; draft() then
    // gives nothing and termsDueDate() uses the company's terms.
    return std::nullopt;
}

std::vector<Customer> InvoiceEditorModel::pickableCustomers() const
{
    std::vector<Customer> result;
    for (const Customer& c : customers) {
        if (c.isActive || (customerId && c.id == *customerId))
            result.push_back(c);
    }
    return result;
}

std::vector<VatCode> InvoiceEditorModel::availableCodes() const
{
    std::vector<VatCode> result;
    for (const VatCode& code : codes) {
        // This filter comes before the in-use test, so a code that is not for sales or lacks a
        // base account stays out even when a row names it.
        if (code.direction != VatDirection::sale || !code.baseAccount)
            continue;
        const bool inUse = std::any_of(lines.begin(), lines.end(), [&](const auto& line) {
            return line.vatCodeId == code.id;
        });
        if ((code.isActive && code.isValid(deliveryDate)) || inUse)
            result.push_back(code);
    }
    return result;
}

// Replaces the due date even if it was chosen by hand: with 30-day terms, 1 March gives 31 March.
// The delivery date is left alone.
void InvoiceEditorModel::setIssueDate(Day day)
{
    issueDate = day;
    updateDueDate();
}

void InvoiceEditorModel::setCustomerId(std::optional<Uuid> id)
{
    customerId = id;
    updateDueDate();
}

std::optional<Day> InvoiceEditorModel::termsDueDate() const
{
    if (isCreditNote())
        return std::nullopt;
    std::int64_t days = m_company.paymentTermsDays;
    // Tests whether the customer has terms, not their size, so terms of 0 days win over the
    // company's.
    if (const auto c = customer(); c && c->paymentTermsDays)
        days = *c->paymentTermsDays;
    try {
        return issueDate.addingDays(days);
    } catch (const ArithmeticError&) {
        return std::nullopt;
    }
}

void InvoiceEditorModel::updateDueDate()
{
    // Terms beyond the calendar leave the due date as it was.
    if (const auto due = termsDueDate())
        dueDate = *due;
}

void InvoiceEditorModel::setCompany(Company company)
{
    // Compared before m_company is replaced, while termsDueDate() still gives the old terms' date.
    // Absent terms equal no date, so a credit note's due date stays.
    const bool followsTerms = termsDueDate() == dueDate;
    m_company = std::move(company);
    if (followsTerms)
        updateDueDate();
}

void InvoiceEditorModel::addLine()
{
    EditableInvoiceLine line = newLine();
    // A further row takes over the VAT code of the row above it instead of the company's default.
    if (!lines.empty())
        line.vatCodeId = lines.back().vatCodeId;
    lines.push_back(std::move(line));
}

void InvoiceEditorModel::removeLine(const Uuid& id)
{
    if (lines.size() < 2)
        return;
    std::erase_if(lines, [&](const auto& line) { return line.id == id; });
}

std::vector<InvoiceLine> InvoiceEditorModel::invoiceLines(const Uuid& invoiceId) const
{
    std::vector<InvoiceLine> result;
    for (const EditableInvoiceLine& row : lines) {
        // A description without a price is kept and stored with price zero; a changed quantity or
        // unit alone does not keep a row.
        if (row.description.empty() && !row.unitPrice)
            continue;
        InvoiceLine line;
        line.id = row.id;
        line.invoiceId = invoiceId;
        // Counts the rows kept so far, so a skipped row leaves no gap: for "A", blank, "B" the
        // positions are 0 and 1.
        line.position = static_cast<std::int64_t>(result.size());
        line.description = text::trimmedSpacesAndTabs(row.description);
        line.quantity = row.quantity;
        line.unit = text::trimmedSpacesAndTabs(row.unit);
        line.unitPrice = row.unitPrice.value_or(Money::zero);
        line.vatCodeId = row.vatCodeId;
        result.push_back(std::move(line));
    }
    return result;
}

std::optional<InvoiceTotals> InvoiceEditorModel::totals() const
{
    try {
        // The random invoice id only fills the lines' field; the lines are dropped after the
        // computation.
        InvoiceTotals totals =
            InvoiceTotals::compute(invoiceLines(Uuid::random()), codes, roundsToWholeKronor);
        (void)totals.total();
        return totals;
    } catch (const VarnoltError&) {
        return std::nullopt;
    }
}

std::optional<InvoiceDetail> InvoiceEditorModel::draft(Instant now) const
{
    const std::optional<Customer> selected = customer();
    if (!selected)
        return std::nullopt;
    // A credit note is due on its issue date; whatever dueDate holds is not stored for it.
    const bool credit = isCreditNote();
    Invoice invoice = Invoice::forCustomer(m_id,
                                           std::nullopt,
                                           InvoiceStatus::draft,
                                           m_original ? m_original->creditsInvoiceId : std::nullopt,
                                           *selected,
                                           m_company,
                                           issueDate,
                                           deliveryDate,
                                           credit ? issueDate : dueDate,
                                           text::trimmedSpacesAndTabs(yourReference),
                                           text::trimmedSpacesAndTabs(ourReference),
                                           text::trimmedWhiteSpaceAndNewlines(note),
                                           roundsToWholeKronor,
                                           m_original ? m_original->createdAt : now,
                                           std::nullopt);
    // A credit note keeps the buyer it was opened with, not the customer's present details.
    // isCreditNote() holds only when m_original is set, so it can be dereferenced here.
    if (credit)
        invoice.buyer = m_original->buyer;
    std::vector<InvoiceLine> lines = invoiceLines(m_id);
    // Runs before anything is returned, so amounts that are too large throw and no draft reaches
    // the caller.
    InvoiceTotals::requireAmountsInBooks(lines, codes, roundsToWholeKronor);
    return InvoiceDetail{std::move(invoice), std::move(lines)};
}

} // namespace varnolt
