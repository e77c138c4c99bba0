#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/books/AuditEvent.h"
#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "core/books/Voucher.h"
#include "core/invoicing/Customer.h"
#include "core/invoicing/Invoice.h"
#include "core/yearend/YearEndLines.h"
#include "database/AppDatabase.h"
#include "database/BooksFixture.h"
#include "database/DatabaseObservation.h"
#include "database/internal/Access.h"
#include "database/internal/sqlite/Connection.h"
#include "database/internal/sqlite/Pool.h"
#include "support/CompanyFixture.h"
#include "support/TestSupport.h"

// The example company (a limited company on the cash method, the calendar year 2025) with helpers
// for customers, invoices and vouchers, for the invoicing, bank and reminder tests.
namespace varnolt::testing {

// One line: `units` whole units at `unitPrice` öre without VAT.
inline InvoiceLine invoiceLine(std::string description,
                               std::int64_t units,
                               std::int64_t unitPrice,
                               std::string vatCodeId = "MP1")
{
    return InvoiceLine{Uuid::random(),
                       Uuid{},
                       0,
                       std::move(description),
                       Quantity::units(units),
                       "st",
                       Money{unitPrice},
                       std::move(vatCodeId)};
}

// Every value an observation delivers, collected from whichever thread delivers it.
template <typename T>
class Collected
{
public:
    void start(const DatabaseObservation<T>& observation)
    {
        m_subscription = observation.start(
            immediateExecutor(),
            [this](T value) {
                const std::lock_guard lock(m_mutex);
                m_values.push_back(std::move(value));
            },
            [this](std::exception_ptr) {
                const std::lock_guard lock(m_mutex);
                m_failed = true;
            });
    }

    // The values delivered once every fetch the commits so far started has ended.
    std::vector<T> settled(const AppDatabase& database)
    {
        EXPECT_TRUE(
            AppDatabaseAccess::writer(database).waitForObservations(std::chrono::seconds(10)));
        const std::lock_guard lock(m_mutex);
        EXPECT_FALSE(m_failed);
        return m_values;
    }

private:
    std::mutex m_mutex;
    std::vector<T> m_values;
    bool m_failed = false;
    DatabaseSubscription m_subscription;
};

class InvoicingFixture : public ::testing::Test, public BooksFixture
{
protected:
    // The example company, its invoice numbers starting at 1001.
    InvoicingFixture()
    {
        company.firstInvoiceNumber = 1001;
        db.save(company);
    }

    Company& company = fixture.company;

    // A saved draft invoice for the customer, issued 2025-03-05, due 30 days later.
    InvoiceDetail saveInvoiceDraft(const Customer& customer, std::vector<InvoiceLine> lines)
    {
        InvoiceDetail detail;
        detail.invoice = Invoice::forCustomer(Uuid::random(),
                                              std::nullopt,
                                              InvoiceStatus::draft,
                                              std::nullopt,
                                              customer,
                                              company,
                                              day("2025-03-05"),
                                              std::nullopt,
                                              std::nullopt,
                                              "",
                                              "",
                                              "",
                                              false,
                                              clock.now(),
                                              std::nullopt);
        detail.lines = std::move(lines);
        db.saveInvoiceDraft(detail);
        return detail;
    }

    // A draft of 1 000 kr plus 25 % VAT (1 250 kr), issued.
    Invoice issuedInvoice(const Customer& customer, std::int64_t units = 10)
    {
        const auto draft = saveInvoiceDraft(customer, {invoiceLine("Konsulttimme", units, 10000)});
        return db.issueInvoice(draft.id());
    }

    // A posted voucher of the year in series A: `amount` from `from` to `to`.
    Voucher postVoucher(Day date,
                        std::int64_t to,
                        std::int64_t from,
                        Money amount,
                        VoucherSeries series = VoucherSeries::general,
                        std::string text = "Händelse")
    {
        return db.post(
            voucherDetail(date, {{to, amount}, {from, -amount}}, series, std::move(text)));
    }

    VoucherDetail voucherDetail(Day date,
                                const std::vector<std::pair<std::int64_t, Money>>& lines,
                                VoucherSeries series = VoucherSeries::general,
                                std::string text = "Händelse",
                                std::optional<Uuid> fiscalYearId = std::nullopt)
    {
        VoucherDetail detail;
        detail.voucher.id = Uuid::random();
        detail.voucher.fiscalYearId = fiscalYearId.value_or(year.id);
        detail.voucher.series = series;
        detail.voucher.date = date;
        detail.voucher.text = std::move(text);
        detail.voucher.counterparty = "Motpart";
        detail.voucher.createdAt = clock.now();
        std::int64_t position = 0;
        for (const auto& [account, amount] : lines) {
            detail.lines.push_back(
                VoucherLine{Uuid::random(), detail.voucher.id, position++, account, amount, ""});
        }
        return detail;
    }

    // The newest audit event.
    AuditEvent lastAudit() { return fixture.auditLog().back(); }

    // Records `voucherId` (a posted voucher) as a year-end accrual of `kind` for the year.
    void recordAccrual(const Uuid& voucherId, YearEndAccrual::Kind kind, const Uuid& fiscalYearId)
    {
        AppDatabaseAccess::writer(db).write([&](sqlite::Connection& connection) {
            connection.execute(
                "INSERT INTO yearEndAccrual (voucherId, fiscalYearId, kind) VALUES (?, ?, ?)",
                voucherId,
                fiscalYearId,
                std::string(toStoredText(kind)));
        });
    }
};

} // namespace varnolt::testing
