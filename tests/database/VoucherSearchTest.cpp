/*
 * Checks the database's search for the latest vouchers against a slow model that loads the whole
 * year and sorts, filters and cuts it in memory. One set of vouchers is made with ties, drafts,
 * several series and mixed case, and a voucher in a later year that must not leak in. Each search
 * then runs both ways, and the two lists must agree in content and order. A new search condition
 * has to be added to the model too, or the two will differ.
 */
#include "database/VoucherSearch.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/foundation/Text.h"
#include "database/internal/FiscalYears.h"
#include "database/internal/Frame.h"
#include "support/CompanyFixture.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::day;
using testing::Line;

// What a search keeps, worked out the plain way: the whole year, sorted newest first (stable, so
// ties keep the year's order), filtered and cut.
std::vector<VoucherDetail>
wholeYearSearched(const AppDatabase& database, const Uuid& yearId, const VoucherSearch& search)
{
    auto all = database.observeVouchers(yearId).current();
    std::stable_sort(all.begin(), all.end(), [](const VoucherDetail& a, const VoucherDetail& b) {
        // The date decides first and the time of creation second. Two vouchers equal in both
        // compare as neither before the other, which leaves them to the stable sort.
        if (a.voucher.date != b.voucher.date)
            return a.voucher.date > b.voucher.date;
        return a.voucher.createdAt > b.voucher.createdAt;
    });
    // Query and fields are lowercased by the same function, beyond ASCII too, so "äPP" finds
    // "Äpplen".
    const std::string query = text::lowercased(search.query);
    std::vector<VoucherDetail> kept;
    for (auto& detail : all) {
        const Voucher& voucher = detail.voucher;
        // Tested before a voucher is added, so a limit of 0 keeps nothing.
        if (kept.size() == search.limit)
            break;
        if (search.status && voucher.status != *search.status)
            continue;
        // A hit in either the text or the counterparty is enough, and an empty query lets
        // everything through.
        if (!query.empty() && text::lowercased(voucher.text).find(query) == std::string::npos
            && text::lowercased(voucher.counterparty).find(query) == std::string::npos)
            continue;
        // Both bounds are inclusive: a voucher dated on the first or last day is kept.
        if ((search.from && voucher.date < *search.from)
            || (search.to && voucher.date > *search.to))
            continue;
        kept.push_back(std::move(detail));
    }
    return kept;
}

TEST(VoucherSearchTest, LatestVouchersAreTheWholeYearSortedFilteredAndCut)
{
    CompanyFixture company;
    const std::vector<Line> lines = {{6110, Money::kronor(100)}, {1930, Money::kronor(-100)}};

    // Posted and drafts, out of date order, in several series, several of them created in the
    // same millisecond on the same date; texts in mixed case.
    const struct
    {
        const char* date;
        const char* text;
        VoucherSeries series;
        bool post;
        bool sameInstant;
    } made[] = {
        {"2025-03-01", "Hyra mars", VoucherSeries::general, true, false},
        {"2025-05-10", "Pennor", VoucherSeries::general, true, false},
        {"2025-05-10", "PENNOR igen", VoucherSeries::invoices, true, true},
        {"2025-05-10", "Kaffe", VoucherSeries::general, true, true},
        {"2025-05-10", "Utkast pennor", VoucherSeries::general, false, true},
        {"2025-01-15", "Bensin", VoucherSeries::vat, true, false},
        {"2025-12-31", "Utkast sist", VoucherSeries::general, false, false},
        {"2025-05-10", "Äpplen", VoucherSeries::general, false, false},
    };

    for (const auto& voucher : made) {
        // Skipping the advance gives a voucher the same creation time as the one before it.
        // "Pennor" and the three rows after it therefore tie on both date and time.
        if (!voucher.sameInstant)
            company.clock.advance(std::chrono::seconds(1));
        auto detail = company.draft(day(voucher.date), lines, voucher.text, voucher.series);
        if (voucher.post)
            company.database.post(detail);
        else
            company.database.saveDraft(detail);
    }
    // A later year's vouchers sit at the end of the date index and are passed over.
    const auto next = FiscalYear::calendarYear(2026);
    // The year is stored first, because the voucher posted below refers to it by id.
    write(company.database, [&](sqlite::Connection& connection) {
        insertFiscalYear(company.database, connection, next);
    });
    auto later = company.draft(day("2026-02-01"), lines, "Nästa år");
    // The draft comes with the fixture's own year, so it has to be moved to 2026 before posting.
    later.voucher.fiscalYearId = next.id;
    company.database.post(later);

    auto search = [](std::optional<VoucherStatus> status,
                     std::string query,
                     std::optional<Day> from,
                     std::optional<Day> to,
                     std::size_t limit) {
        VoucherSearch made;
        made.status = status;
        made.query = std::move(query);
        made.from = from;
        made.to = to;
        made.limit = limit;
        return made;
    };
    const auto posted = VoucherStatus::posted;

    struct Case
    {
        const char* name;
        VoucherSearch search;
    };

    // The limits are chosen to cut through ties. With 3, the list takes "Utkast sist" (31
    // December) and "Äpplen" (10 May, created last), and then just one of the four tied vouchers,
    // so the order within a tie has to match as well.
    const Case cases[] = {
        {"everything", VoucherSearch{}},
        {"limited", search({}, "", {}, {}, 3)},
        {"one", search({}, "", {}, {}, 1)},
        {"posted", search(posted, "", {}, {}, 50)},
        {"drafts", search(VoucherStatus::draft, "", {}, {}, 1)},
        {"query in any case", search({}, "pennor", {}, {}, 50)},
        {"query with a letter beyond ASCII", search({}, "äPP", {}, {}, 50)},
        {"query that matches nothing", search({}, "inget sådant", {}, {}, 50)},
        {"bounds", search({}, "", day("2025-03-01"), day("2025-05-10"), 4)},
        {"all at once", search(posted, "e", day("2025-02-01"), {}, 2)},
        {"none", search({}, "", {}, {}, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(company.database.latestVouchers(company.year.id, c.search),
                  wholeYearSearched(company.database, company.year.id, c.search));
    }
    // Shows that the comparisons are not between empty lists, and that the default limit has room
    // for these eight vouchers.
    EXPECT_EQ(company.database.latestVouchers(company.year.id, {}).size(), std::size(made));
    EXPECT_EQ(company.database.latestVouchers(next.id, {}).front().voucher.text, "Nästa år");
}

} // namespace
} // namespace varnolt
