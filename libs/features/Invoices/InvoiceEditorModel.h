#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/books/Company.h"
#include "core/invoicing/Customer.h"
#include "core/invoicing/Invoice.h"
#include "core/invoicing/InvoiceTotals.h"
#include "core/vat/VatCode.h"

namespace varnolt {

// One row of the editor's line grid.
struct EditableInvoiceLine
{
    Uuid id;
    std::string description;
    Quantity quantity = Quantity::one;
    std::string unit = "st";
    // Absent while no price is typed.
    std::optional<Money> unitPrice;
    std::string vatCodeId;

    friend bool operator==(const EditableInvoiceLine&, const EditableInvoiceLine&) = default;
};

// The state and rules of the invoice editor sheet, without widgets: a copy of every field of one
// invoice or credit note while it is a draft.
class InvoiceEditorModel
{
public:
    // `detail` absent: a new invoice dated `today`.
    InvoiceEditorModel(std::optional<InvoiceDetail> detail, Company company, Day today);

    std::vector<Customer> customers;
    std::vector<VatCode> codes;
    std::optional<Uuid> customerId;
    Day issueDate;
    Day deliveryDate;
    Day dueDate;
    std::string yourReference;
    std::string ourReference;
    std::string note;
    bool roundsToWholeKronor = true;
    std::vector<EditableInvoiceLine> lines;

    const Company& company() const { return m_company; }

    // The company row as it is now (another program may have renamed it or changed its terms while
    // the sheet is open): the draft names it, and a due date that followed the old terms follows
    // the new ones; one the user chose stays.
    void setCompany(Company company);

    const std::optional<Invoice>& original() const { return m_original; }

    bool isCreditNote() const { return m_original && m_original->isCreditNote(); }

    // The id the invoice is saved under: the edited invoice's, or one drawn once for a new invoice,
    // so that a retried save updates the same draft.
    const Uuid& invoiceId() const { return m_id; }

    // The selected customer among the loaded ones.
    std::optional<Customer> customer() const;
    // The picker's customers: active ones and the selected one, in the list's order.
    std::vector<Customer> pickableCustomers() const;
    // Sale codes with a base account that are active and valid on the delivery date, or in use.
    std::vector<VatCode> availableCodes() const;

    // The issue date or the customer changed: the due date follows the customer's terms, else the
    // company's. Nothing for a credit note.
    void setIssueDate(Day day);
    void setCustomerId(std::optional<Uuid> id);
    void updateDueDate();

    void addLine();
    void removeLine(const Uuid& id);

    // The rows with a description or a price, numbered from 0, trimmed.
    std::vector<InvoiceLine> invoiceLines(const Uuid& invoiceId) const;
    // Absent when they cannot be computed (an unknown code, an amount too large).
    std::optional<InvoiceTotals> totals() const;
    // The draft to store; absent while no loaded customer is selected. Throws ArithmeticError for
    // a due date outside the calendar, BookkeepingError::AmountTooLarge for an amount beyond what
    // the books take.
    std::optional<InvoiceDetail> draft(Instant now) const;

    // Something was typed or picked since the sheet opened. A due date that only follows the
    // terms (the company's changed meanwhile) is no change; rows without description or price,
    // which saving drops, count as none.
    bool hasChanges() const;

private:
    // What the form holds of what saving would keep.
    struct Typed
    {
        std::optional<Uuid> customerId;
        Day issueDate;
        Day deliveryDate;
        Day dueDate;
        std::string yourReference;
        std::string ourReference;
        std::string note;
        bool roundsToWholeKronor = true;
        std::vector<EditableInvoiceLine> lines;

        friend bool operator==(const Typed&, const Typed&) = default;
    };

    Typed typed() const;
    EditableInvoiceLine newLine() const;
    // The due date the terms give (the customer's, else the company's); absent for a credit note
    // or terms beyond the calendar.
    std::optional<Day> termsDueDate() const;

    Company m_company;
    std::optional<Invoice> m_original;
    Uuid m_id;
    Typed m_opened;
};

} // namespace varnolt
