/*
 * Builds the parties, invoices and credit notes that the invoicing tests start from. invoiceLine
 * makes lines that belong to no invoice yet, invoiceDetail puts them on a new one, and
 * creditNoteDetail goes through invoiceDetail and then ties the result to an existing invoice. Ids
 * are random, so a test must keep the object it got and take the id from it when it adds payments,
 * booked amounts or credits. The functions are inline so that several test files can include them.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/books/Company.h"
#include "core/invoicing/Customer.h"
#include "core/invoicing/Invoice.h"
#include "core/vat/VatCode.h"
#include "support/TestSupport.h"

// Small builders shared by the invoicing tests: a VAT-registered sole proprietorship, a Swedish
// customer, the starter VAT codes and lines in thousandths and öre.
namespace varnolt::testing {

// The payment terms of 30 days fit the dates of invoiceDetail: 2025-03-03 plus 30 days is
// 2025-04-02. Tests around the due date depend on both.
inline Company invoiceSeller()
{
    Company company;
    company.id = Uuid::random();
    company.name = "Tumre Konsult";
    company.organizationNumber = "800101-1234";
    company.legalForm = LegalForm::soleProprietorship;
    company.accountingMethod = AccountingMethod::cash;
    company.streetAddress = "Storgatan 1";
    company.postalCode = "753 20";
    company.city = "Uppsala";
    company.vatNumber = "SE800101123401";
    company.bankgiro = "123-4567";
    company.paymentTermsDays = 30;
    company.firstInvoiceNumber = 1;
    return company;
}

inline Customer invoiceBuyer()
{
    Customer customer;
    customer.id = Uuid::random();
    customer.name = "Kund AB";
    customer.organizationNumber = "556677-8899";
    customer.streetAddress = "Kundvägen 2";
    customer.postalCode = "111 22";
    customer.city = "Stockholm";
    return customer;
}

inline const std::vector<VatCode>& starterCodes()
{
    return VatCatalog::starter();
}

inline VatCode starterCode(const std::string& id)
{
    for (const auto& code : starterCodes())
        if (code.id == id)
            return code;
    // ADD_FAILURE marks the test as failed but lets it run on, so the caller goes on with an empty
    // code.
    ADD_FAILURE() << "no starter code " << id;
    return {};
}

// The net amount is thousandths × price / 1000, so 1000 and 80'000 make one unit at 800 kr. Credit
// notes use a negative quantity with a positive price.
inline InvoiceLine invoiceLine(std::string vatCodeId,
                               std::int64_t thousandths,
                               std::int64_t unitPriceOre,
                               std::string description = "Konsulttimme")
{
    InvoiceLine line;
    line.id = Uuid::random();
    line.description = std::move(description);
    line.quantity = Quantity{thousandths};
    line.unit = "st";
    line.unitPrice = Money{unitPriceOre};
    line.vatCodeId = std::move(vatCodeId);
    return line;
}

// An invoice issued on 2025-03-03, due 2025-04-02, with the given lines numbered in order.
inline InvoiceDetail invoiceDetail(std::vector<InvoiceLine> lines,
                                   InvoiceStatus status = InvoiceStatus::issued,
                                   std::optional<std::int64_t> number = 1)
{
    InvoiceDetail detail;
    // The number is passed on for issued invoices only. A draft gets none, even though the
    // parameter defaults to 1.
    detail.invoice = Invoice::forCustomer(Uuid::random(),
                                          status == InvoiceStatus::issued ? number : std::nullopt,
                                          status,
                                          std::nullopt,
                                          invoiceBuyer(),
                                          invoiceSeller(),
                                          day("2025-03-03"),
                                          std::nullopt,
                                          std::nullopt,
                                          "",
                                          "",
                                          "",
                                          false,
                                          utc("2025-03-03 08:00:00"),
                                          std::nullopt);
    // Positions start at 0 and follow the order given. The link to the invoice can be set only
    // now, as the invoice did not exist when the lines were made.
    std::int64_t position = 0;
    for (auto& line : lines) {
        line.invoiceId = detail.invoice.id;
        line.position = position++;
    }
    detail.lines = std::move(lines);
    return detail;
}

// A credit note of `credited` with the given lines.
inline InvoiceDetail creditNoteDetail(const InvoiceDetail& credited,
                                      std::vector<InvoiceLine> lines,
                                      InvoiceStatus status = InvoiceStatus::issued,
                                      std::optional<std::int64_t> number = 2)
{
    // The copied customer id and buyer replace the ones just made. invoiceBuyer draws a new id on
    // every call, so without the copy the credit note would belong to a different customer than
    // its invoice.
    InvoiceDetail detail = invoiceDetail(std::move(lines), status, number);
    detail.invoice.creditsInvoiceId = credited.invoice.id;
    detail.invoice.customerId = credited.invoice.customerId;
    detail.invoice.buyer = credited.invoice.buyer;
    return detail;
}

} // namespace varnolt::testing
