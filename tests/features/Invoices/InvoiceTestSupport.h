/*
 * Reads rendered invoice PDFs back as page counts and text, and builds the customers, lines and
 * stored drafts that invoice tests start from. The readers each load the PDF from its bytes and
 * keep nothing between calls. buyer() and line() make values in memory only; saveDraft() ties them
 * to a new invoice and writes them to the fixture's database. It leaves the invoice a draft, so a
 * test that needs an issued one issues it afterwards by the returned id.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include <QByteArray>
#include <QDir>
#include <QTest>
#include <QWidget>

#include "core/invoicing/Invoice.h"
#include "core/vat/VatCode.h"
#include "support/CompanyFixture.h"
#include "support/qt/PdfReading.h"
#include "support/qt/WidgetTesting.h"

namespace varnolt::testing {

inline int pageCount(const QByteArray& pdf)
{
    auto document = loadPdf(pdf);
    // -1 sets bytes that do not load apart from a document's real page count.
    return document ? document->pages() : -1;
}

// The text of one page, lines as poppler reads them.
inline std::string pageText(const QByteArray& pdf, int index)
{
    auto document = loadPdf(pdf);
    return document ? pdfPageText(*document, index) : std::string();
}

inline std::string allText(const QByteArray& pdf)
{
    std::string text;
    // Unreadable bytes give a count of -1, so the loop never runs and the text is empty. The PDF
    // is loaded anew for each count and each page: five loads for two pages.
    for (int i = 0; i < pageCount(pdf); ++i)
        text += pageText(pdf, i) + "\n";
    return text;
}

// Each call draws a new id, so two buyers with the same name are still different customers.
inline Customer buyer(std::string name = "Kund AB")
{
    Customer c;
    c.id = Uuid::random();
    c.name = std::move(name);
    c.organizationNumber = "556000-0167";
    c.streetAddress = "Storgatan 1";
    c.postalCode = "211 22";
    c.city = "Malmö";
    c.email = "ekonomi@kund.se";
    c.contactPerson = "Eva Ek";
    return c;
}

// The price is before VAT: with the default code, 1000 kronor makes an invoice of 1250 to pay. The
// invoice id and position are left for saveDraft() to fill in.
inline InvoiceLine line(std::string description,
                        std::int64_t kronor,
                        std::string code = "MP1",
                        Quantity quantity = Quantity::one)
{
    InvoiceLine l;
    l.id = Uuid::random();
    l.description = std::move(description);
    l.quantity = quantity;
    l.unit = "st";
    l.unitPrice = Money::kronor(kronor);
    l.vatCodeId = std::move(code);
    return l;
}

// A saved draft of `lines` for the customer (stored first), dated 2025-03-01, due 2025-03-31.
inline InvoiceDetail
saveDraft(CompanyFixture& company, const Customer& customer, std::vector<InvoiceLine> lines)
{
    company.database.save(customer);
    InvoiceDetail detail;
    detail.invoice = Invoice::forCustomer(Uuid::random(),
                                          std::nullopt,
                                          InvoiceStatus::draft,
                                          std::nullopt,
                                          customer,
                                          company.company,
                                          day("2025-03-01"),
                                          std::nullopt,
                                          day("2025-03-31"),
                                          "",
                                          "",
                                          "",
                                          false,
                                          company.clock.now(),
                                          std::nullopt);
    // Positions follow the order of the vector from 0, so three lines get 0, 1 and 2. This must
    // come before the lines are moved into the detail.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        lines[i].invoiceId = detail.invoice.id;
        lines[i].position = static_cast<std::int64_t>(i);
    }
    detail.lines = std::move(lines);
    company.database.saveInvoiceDraft(detail);
    return detail;
}

} // namespace varnolt::testing
