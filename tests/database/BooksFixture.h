#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/books/FiscalYear.h"
#include "core/books/Voucher.h"
#include "core/invoicing/Customer.h"
#include "database/AppDatabase.h"
#include "database/internal/Access.h"
#include "database/internal/sqlite/Connection.h"
#include "database/internal/sqlite/Pool.h"
#include "support/CompanyFixture.h"
#include "support/TestSupport.h"

// The example company with what the area fixtures of the database tests share: a customer to
// invoice, reading back stored vouchers, counting audit events, and SQL of the test's own.
namespace varnolt::testing {

// (account, amount) lines of a voucher.
using Pairs = std::vector<std::pair<std::int64_t, Money>>;

class BooksFixture
{
public:
    explicit BooksFixture(LegalForm legalForm = LegalForm::limitedCompany)
        : fixture(legalForm)
    {}

    CompanyFixture fixture;
    AppDatabase& db = fixture.database;
    FiscalYear& year = fixture.year;
    FakeClock& clock = fixture.clock;

    Customer saveCustomer(std::string name = "Kund AB") const
    {
        Customer customer;
        customer.id = Uuid::random();
        customer.name = std::move(name);
        customer.organizationNumber = "556000-0001";
        customer.streetAddress = "Kundvägen 2";
        customer.postalCode = "111 11";
        customer.city = "Stockholm";
        customer.email = "ekonomi@kund.se";
        db.save(customer);
        return customer;
    }

    // Every voucher of the year (posted by series and number, then drafts).
    std::vector<VoucherDetail> vouchers(std::optional<Uuid> fiscalYear = std::nullopt) const
    {
        return db.observeVouchers(fiscalYear.value_or(year.id)).current();
    }

    // The stored voucher with its lines.
    VoucherDetail voucher(const Uuid& id) const
    {
        const auto found = db.observeVoucher(id).current();
        EXPECT_TRUE(found.has_value()) << "no voucher " << id.text();
        return found.value_or(VoucherDetail{});
    }

    // The voucher's lines as (account, amount) in position order.
    Pairs linesOf(const Uuid& voucherId) const
    {
        Pairs lines;
        for (const auto& line : voucher(voucherId).lines) {
            lines.emplace_back(line.account, line.amount);
        }
        return lines;
    }

    std::size_t auditCount() const { return fixture.auditLog().size(); }

    // Counts rows with SQL of the test's own.
    std::int64_t count(std::string_view sql) const
    {
        return AppDatabaseAccess::writer(db).read([&](sqlite::Connection& connection) {
            return connection.fetchOne<std::int64_t>(sql).value_or(0);
        });
    }

    // Changes the file behind the operations' back, as a test's own setting.
    void execute(std::string_view sql) const
    {
        AppDatabaseAccess::writer(db).write(
            [&](sqlite::Connection& connection) { connection.execute(sql); });
    }
};

} // namespace varnolt::testing
