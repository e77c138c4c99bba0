/*
 * Checks the booking of corporate tax and of the allocation to the reserve at year end. The tests
 * post sales to create a result, call bookCorporateTax, and then look at the voucher in the
 * closing series, the year's row in yearEndTax and the audit log. Two tables of cases cover the
 * allocation limits and the refusals. The last tests follow how the stored row, later postings,
 * reversal and closeFiscalYear affect each other.
 */
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/books/BookkeepingError.h"
#include "database/AppDatabase.h"
#include "database/YearEndFixture.h"
#include "database/YearEndStatus.h"
#include "support/CompanyFixture.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using testing::kr;
using testing::Pairs;
using testing::ThrowsCase;
using testing::ThrowsMessage;
using E = BookkeepingError;

// Inherits the year-end fixture, so the test bodies reach db, year and post directly. The
// table-driven tests create a separate YearEndFixture for each case instead.
class CorporateTaxTest : public ::testing::Test, protected testing::YearEndFixture
{
protected:
    // Debits are positive and credits negative, so the two lines sum to zero and the amount raises
    // the year's result.
    void profit(Money amount, Day date = day("2025-06-01")) const
    {
        post(date, {{1930, amount}, {3001, -amount}}, "Försäljning");
    }

    // Takes the allocation first, unlike bookCorporateTax, which takes it last after standard
    // income and deficit. An empty result means that no voucher was needed, not that the call
    // failed.
    std::optional<Voucher>
    book(Money allocation, Money standardIncome = Money{}, Money deficit = Money{}) const
    {
        return db.bookCorporateTax(year.id, standardIncome, deficit, allocation);
    }

    // The message names the highest permitted amount, not the amount that was tried.
    std::string tooLarge(Money maximum) const
    {
        return "Avsättningen till periodiseringsfond får vara högst " + maximum.formattedAmount()
               + " kr (25 % av överskottet).";
    }
};

TEST_F(CorporateTaxTest, BooksAllocationAndTaxInSeriesB)
{
    // The asset costs 50 000 over 5 years, so depreciation takes 10 000. Sales of 100 000 and 10
    // 000 less that give a surplus of 100 000, which shows that depreciation and later postings
    // both count.
    profit(kr(100000));
    saveAsset("Fräsmaskin", 1220, kr(50000), 5);
    db.bookDepreciation(year.id);
    profit(kr(10000));
    const auto before = auditCount();

    // Surplus 100 000: at most 25 000 to the reserve.
    EXPECT_THAT([&] { book(kr(25000) + Money{1}); }, ThrowsMessage<E>(tooLarge(kr(25000))));
    const auto booked = book(kr(25000));

    ASSERT_TRUE(booked);
    EXPECT_EQ(booked->series, VoucherSeries::closing);
    // Number 1 in the closing series went to the depreciation voucher.
    EXPECT_EQ(booked->number, 2);
    EXPECT_EQ(booked->date, day("2025-12-31"));
    EXPECT_EQ(booked->text, "Skatt och periodiseringsfond 2025");
    EXPECT_EQ(booked->counterparty, "Skatteverket");
    // Taxable 75 000, tax 20.6 % of it.
    EXPECT_EQ(
        linesOf(booked->id),
        (Pairs{{8811, kr(25000)}, {2125, kr(-25000)}, {8910, kr(15450)}, {2512, kr(-15450)}}));
    const auto fund = db.observeAccounts().current();
    EXPECT_NE(std::find(fund.begin(), fund.end(), Account{2125, "Periodiseringsfond 2025", true}),
              fund.end());

    const auto events = fixture.auditLogSince(before);
    // The count was taken before the refused attempt, so two events also prove that the refusal
    // logged nothing.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, AuditKind::voucherPosted);
    EXPECT_EQ(events[1].kind, AuditKind::taxCalculated);
    EXPECT_EQ(events[1].entityId, std::optional<std::string>(year.id.text()));
    EXPECT_EQ(events[1].summary,
              "Skatt 2025: överskott 75000.00 kr, bolagsskatt 15450.00 kr, periodiseringsfond "
              "25000.00 kr, schablonintäkt 0.00 kr, underskott från föregående år 0.00 kr");
    // The row keeps standard income, deficit and the voucher's id. The allocation is not part of
    // it and is found on the voucher's lines.
    EXPECT_EQ(db.observeYearEnd(year.id).current().tax,
              (YearEndTax{year.id, Money{}, Money{}, booked->id}));

    EXPECT_THAT([&] { book(kr(25000)); },
                ThrowsMessage<E>("Skatt och periodiseringsfond är redan bokförda för året."));
}

TEST_F(CorporateTaxTest, AllocationLimits)
{
    struct Case
    {
        const char* what;
        Money profit;
        // Posted by hand on 8811 and 2125 before the call. Zero means that no such voucher is
        // made.
        Money bookedAllocation;
        Money allocation;
        // Empty when the allocation is accepted, otherwise the maximum that the error must carry.
        std::optional<Money> refusedWithMaximum;
    };

    // The surplus is cut to whole kronor first: 100 000.50 gives 25 000.00, whereas a quarter of
    // the uncut amount would let one more öre through. An allocation already booked is added back:
    // sales of 10 000 with 5 000 booked still give a maximum of 2 500, and 5 000 passes because it
    // equals what is booked. With -5 000 booked the maximum is again 2 500, but a negative
    // allocation is refused.
    const std::vector<Case> cases = {
        {"half a krona of surplus is floored", kr(100000) + Money{50}, {}, kr(25000), {}},
        {"one öre over", kr(100000) + Money{50}, {}, kr(25000) + Money{1}, kr(25000)},
        {"a loss allows nothing", kr(-1000), {}, kr(1), Money{}},
        {"a loss allows no allocation", kr(-1000), {}, Money{}, {}},
        {"negative", kr(100000), {}, kr(-1), kr(25000)},
        {"what is booked may stay above the maximum", kr(10000), kr(5000), kr(5000), {}},
        {"a negative booked allocation is still refused",
         kr(10000),
         kr(-5000),
         kr(-5000),
         kr(2500)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new company for each case, because an accepted booking leaves a yearEndTax row that
        // would affect the next one.
        testing::YearEndFixture company;
        company.post(day("2025-06-01"), {{1930, c.profit}, {3001, -c.profit}});
        if (!c.bookedAllocation.isZero()) {
            company.db.save(Account{2125, "Periodiseringsfond 2025", true});
            company.post(day("2025-12-31"),
                         {{8811, c.bookedAllocation}, {2125, -c.bookedAllocation}},
                         "Tidigare avsättning");
        }
        const auto call = [&] {
            company.db.bookCorporateTax(company.year.id, Money{}, Money{}, c.allocation);
        };
        if (c.refusedWithMaximum) {
            EXPECT_THAT(call, ThrowsCase<E>(E::AllocationTooLarge{*c.refusedWithMaximum}));
            EXPECT_EQ(company.count("SELECT COUNT(*) FROM yearEndTax"), 0);
        } else {
            EXPECT_NO_THROW(call());
            // The row is stored even when a loss leaves nothing to tax.
            EXPECT_EQ(company.count("SELECT COUNT(*) FROM yearEndTax"), 1);
        }
    }
}

TEST_F(CorporateTaxTest, Refusals)
{
    struct Case
    {
        const char* what;
        // Prepares the company and returns the year id to book for, which lets the first case pass
        // an id that does not exist.
        std::function<Uuid(testing::YearEndFixture&)> setUp;
        LegalForm legalForm;
        BookkeepingErrorCase expected;
    };

    // For a sole proprietorship the call throws NothingToBook, whereas a limited company with
    // nothing to book gets an empty result and a stored row.
    const std::vector<Case> cases = {
        {"no such year",
         [](auto&) { return Uuid::random(); },
         LegalForm::limitedCompany,
         E::NotFound{}},
        {"sole proprietorship",
         [](auto& c) { return c.year.id; },
         LegalForm::soleProprietorship,
         E::NothingToBook{}},
        {"closed year",
         [](auto& c) {
             // Sets the status directly, so closeFiscalYear and its own tax checks are not
             // involved.
             c.execute("UPDATE fiscalYear SET status = 'closed'");
             return c.year.id;
         },
         LegalForm::limitedCompany,
         E::FiscalYearClosed{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::YearEndFixture company(c.legalForm);
        const Uuid id = c.setUp(company);
        // Taken after the preparation, so that events written by it are not counted against the
        // refused call.
        const auto before = company.auditCount();
        EXPECT_THAT([&] { company.db.bookCorporateTax(id, Money{}, Money{}, Money{}); },
                    ThrowsCase<E>(c.expected));
        EXPECT_EQ(company.auditCount(), before);
        EXPECT_EQ(company.count("SELECT COUNT(*) FROM yearEndTax"), 0);
    }
}

TEST_F(CorporateTaxTest, NothingToAdjustStoresTheInputsWithoutAVoucher)
{
    profit(kr(10000));
    // 20.6 % of 10 000 is 2 060, exactly what is already on 8910, so the difference to book is
    // zero. The surplus in the summary is still 10 000, which shows that booked tax is not
    // deducted from it.
    post(day("2025-12-31"), {{8910, kr(2060)}, {2512, kr(-2060)}}, "Skatt bokförd för hand");
    const auto before = auditCount();

    EXPECT_EQ(book(Money{}), std::nullopt);

    EXPECT_EQ(count("SELECT COUNT(*) FROM voucher WHERE series = 'B'"), 0);
    EXPECT_EQ(summariesSince(before),
              std::vector<std::string>{
                  "Skatt 2025: överskott 10000.00 kr, bolagsskatt 2060.00 kr, periodiseringsfond "
                  "0.00 kr, schablonintäkt 0.00 kr, underskott från föregående år 0.00 kr"});
    EXPECT_EQ(db.observeYearEnd(year.id).current().tax,
              (YearEndTax{year.id, Money{}, Money{}, std::nullopt}));
    // The stored row alone blocks a repeat while the result is unchanged, even though it has no
    // voucher.
    EXPECT_THAT([&] { book(Money{}); },
                ThrowsCase<E>(E::AlreadyBooked{"Skatt och periodiseringsfond"}));
}

TEST_F(CorporateTaxTest, ATaxStoredWithoutVoucherCanBeBookedAgainOnceTheResultMoves)
{
    // Nothing to book at first: no voucher, and no voucher the user could correct later.
    EXPECT_EQ(book(Money{}), std::nullopt);
    profit(kr(20000));
    // The closing asks for the tax to be booked, not for a voucher that does not exist.
    EXPECT_THAT([&] { db.closeFiscalYear(year.id); }, ThrowsCase<E>(E::TaxNotBooked{}));

    // 20 000 plus 100 in standard income is 20 100, and 20.6 % of that is 4 140.60. The tax is cut
    // to whole kronor, 4 140.
    const auto booked = book(Money{}, kr(100));
    ASSERT_TRUE(booked);
    EXPECT_EQ(linesOf(booked->id), (Pairs{{8910, kr(4140)}, {2512, kr(-4140)}}));
    EXPECT_EQ(db.observeYearEnd(year.id).current().tax,
              (YearEndTax{year.id, kr(100), Money{}, booked->id}));
    // The second booking replaced the row left by the first, which had no voucher.
    EXPECT_EQ(count("SELECT COUNT(*) FROM yearEndTax"), 1);
    EXPECT_NO_THROW(db.closeFiscalYear(year.id));
}

TEST_F(CorporateTaxTest, ACorrectedTaxVoucherIsBookedAgainInTheSameRow)
{
    profit(kr(100000));
    const auto first = book(Money{});
    ASSERT_TRUE(first);
    profit(kr(1000), day("2025-12-30"));
    // A tax voucher stands behind the record: that is what the user corrects.
    EXPECT_THAT([&] { db.closeFiscalYear(year.id); }, ThrowsCase<E>(E::TaxOutOfDate{}));
    // The reversal takes number 2 in the closing series, which is why the new tax voucher below
    // gets number 3.
    db.reverse(first->id, day("2025-12-31"));

    const auto second = book(Money{}, Money{}, kr(1000));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->number, 3);
    // 101 000 less the deficit of 1 000.
    EXPECT_EQ(linesOf(second->id), (Pairs{{8910, kr(20600)}, {2512, kr(-20600)}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM yearEndTax"), 1);
    EXPECT_EQ(db.observeYearEnd(year.id).current().tax,
              (YearEndTax{year.id, Money{}, kr(1000), second->id}));
}

} // namespace
} // namespace varnolt
