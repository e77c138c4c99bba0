/*
 * Adds builders on top of the basic books fixture: each one fills in a record with fresh ids,
 * stores it through the database's public methods and hands back a value the test can go on with.
 * Invoices pass from a saved draft to an issued invoice, and bills from a saved bill to a payment
 * voucher split by a booking template. The reading helpers fetch stored vouchers and audit events
 * again, so that tests compare what was written and not what was sent in.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/books/AuditEvent.h"
#include "core/books/BookingTemplate.h"
#include "core/books/Voucher.h"
#include "core/invoicing/Customer.h"
#include "core/invoicing/Invoice.h"
#include "core/invoicing/SupplierBill.h"
#include "core/yearend/FixedAsset.h"
#include "database/AppDatabase.h"
#include "database/BooksFixture.h"
#include "database/internal/Access.h"
#include "database/internal/sqlite/Connection.h"
#include "database/internal/sqlite/Pool.h"
#include "support/CompanyFixture.h"
#include "support/TestSupport.h"

// The example company (the calendar year 2025, cash method, quarterly VAT) with helpers for the
// VAT, asset and year-end tests: vouchers, invoices, bills, assets, and reading what was stored.
namespace varnolt::testing {

inline Money kr(std::int64_t kronor)
{
    return Money::kronor(kronor);
}

// Inheriting the constructors lets a test choose the legal form, as in YearEndFixture
// sole(LegalForm::soleProprietorship).
class YearEndFixture : public BooksFixture
{
public:
    using BooksFixture::BooksFixture;

    // Posts a voucher of the fixture's year (or of `fiscalYear`).
    Voucher post(Day date,
                 const Pairs& lines,
                 std::string text = "Händelse",
                 std::optional<Uuid> fiscalYear = std::nullopt) const
    {
        // The draft starts without lines and belongs to the fixture's own year. A date in another
        // year needs the matching fiscalYear argument, because the year is not derived from the
        // date here.
        auto detail = fixture.draft(date, {}, std::move(text));
        if (fiscalYear) {
            detail.voucher.fiscalYearId = *fiscalYear;
        }
        // The size is read before the line is added, so the lines are numbered 0, 1, 2 in the
        // order given. The amounts are not checked for balance here; they go to the database as
        // they are.
        for (const auto& [account, amount] : lines) {
            detail.lines.push_back(VoucherLine{Uuid::random(),
                                               detail.voucher.id,
                                               static_cast<std::int64_t>(detail.lines.size()),
                                               account,
                                               amount,
                                               ""});
        }
        return db.post(detail);
    }

    // Returns the same object that was stored, so its id can be passed on to post or payBill.
    FiscalYear createYear(int calendarYear) const
    {
        const auto created = FiscalYear::calendarYear(calendarYear);
        db.create(created);
        return created;
    }

    // Looks the voucher up again by id and gives one note per line in line order, with an empty
    // string for a line without a note.
    std::vector<std::string> notesOf(const Uuid& voucherId) const
    {
        std::vector<std::string> notes;
        for (const auto& line : voucher(voucherId).lines) {
            notes.push_back(line.note);
        }
        return notes;
    }

    // The argument is an audit count taken earlier. Take it right before the call under test, or
    // events from the setup end up in the result.
    std::vector<std::string> summariesSince(std::size_t before) const
    {
        std::vector<std::string> summaries;
        for (const auto& event : fixture.auditLogSince(before)) {
            summaries.push_back(event.summary);
        }
        return summaries;
    }

    // A draft of `units` hours at 1 000 kr plus 25 % VAT, dated `issued`.
    InvoiceDetail saveInvoiceDraft(const Customer& customer, Day issued, std::int64_t units) const
    {
        // One unit gives 1,000 + 250 = 1,250 kr, two units 2,500 kr. The returned detail is the
        // one built here, so it still says draft after the invoice has been issued.
        InvoiceDetail detail;
        detail.invoice = Invoice::forCustomer(Uuid::random(),
                                              std::nullopt,
                                              InvoiceStatus::draft,
                                              std::nullopt,
                                              customer,
                                              fixture.company,
                                              issued,
                                              std::nullopt,
                                              std::nullopt,
                                              "",
                                              "",
                                              "",
                                              false,
                                              clock.now(),
                                              std::nullopt);
        detail.lines.push_back(InvoiceLine{Uuid::random(),
                                           detail.invoice.id,
                                           0,
                                           "Konsulttimme",
                                           Quantity::units(units),
                                           "st",
                                           Money::kronor(1000),
                                           "MP1"});
        db.saveInvoiceDraft(detail);
        return detail;
    }

    // Saves a draft first because issuing works on the id of a stored invoice. The result is what
    // the database returns from issuing, not the draft.
    Invoice issueInvoice(const Customer& customer, Day issued, std::int64_t units = 1) const
    {
        return db.issueInvoice(saveInvoiceDraft(customer, issued, units).invoice.id);
    }

    // The amount includes VAT; a 25 % template later splits 1,250 kr into 1,000 and 250. The due
    // date follows from the invoice date, so 2025-12-01 falls due on 2025-12-31, and tests that
    // depend on due order steer it through the invoice date. Bills saved with the defaults share
    // supplier and number and differ by id.
    SupplierBill saveBill(Day invoiceDate,
                          Money amount,
                          std::string supplier = "Grossisten AB",
                          std::string number = "4711") const
    {
        SupplierBill bill;
        bill.id = Uuid::random();
        bill.supplier = std::move(supplier);
        bill.invoiceNumber = std::move(number);
        bill.invoiceDate = invoiceDate;
        bill.dueDate = invoiceDate.addingDays(30);
        bill.amount = amount;
        bill.createdAt = clock.now();
        db.save(bill);
        return bill;
    }

    // Pays the bill from 1930 on `date` through the template (in the year containing `date`).
    Voucher payBill(const SupplierBill& bill,
                    const BookingTemplate& bookingTemplate,
                    Day date,
                    const Uuid& fiscalYearId) const
    {
        auto detail = fixture.draft(date, {}, "Betalning " + bill.title());
        // Replaces the draft's year, since a bill from the fixture's year may be paid in the next
        // one. The caller must pass the year that contains the date.
        detail.voucher.fiscalYearId = fiscalYearId;
        // The template turns the bill's full amount into all the voucher's lines, the one on 1930
        // included; nothing is added afterwards.
        for (const auto& [account, amount] : bookingTemplate.apply(bill.amount, 1930)) {
            detail.lines.push_back(VoucherLine{Uuid::random(),
                                               detail.voucher.id,
                                               static_cast<std::int64_t>(detail.lines.size()),
                                               account,
                                               amount,
                                               ""});
        }
        // Posts with the bill's id, which the plain post has no place for, so that the voucher is
        // recorded as the payment of this bill.
        return db.postSupplierBillPayment(detail, bill.id);
    }

    // Finds the template by its exact name, so a changed name shows up as a failure here.
    BookingTemplate templateNamed(std::string_view name) const
    {
        for (auto& bookingTemplate : db.observeTemplates().current()) {
            if (bookingTemplate.name == name) {
                return bookingTemplate;
            }
        }
        // Marks the test as failed but lets it run on with an empty template. The fatal GoogleTest
        // macros return without a value and cannot be used in a function that returns one.
        ADD_FAILURE() << "no template " << name;
        return {};
    }

    // The default date lies within the fixture's 2025, so the asset counts as acquired during the
    // year. Pass an earlier date for an asset that was already owned when the year began.
    FixedAsset saveAsset(std::string name,
                         std::int64_t account,
                         Money cost,
                         std::int64_t usefulLifeYears,
                         Day acquired = day("2025-03-01")) const
    {
        FixedAsset asset;
        asset.id = Uuid::random();
        asset.name = std::move(name);
        asset.account = account;
        asset.acquisitionDate = acquired;
        asset.cost = cost;
        asset.usefulLifeYears = usefulLifeYears;
        db.save(asset);
        return asset;
    }
};

} // namespace varnolt::testing
