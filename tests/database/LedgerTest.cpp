/*
 * Exercises the books from the outside: vouchers are drafted, posted and reversed in a test
 * company, and the ledger snapshot, voucher lists, audit log and observations are compared with
 * what those writes must give. A snapshot covers one fiscal year, and its lines come in journal
 * order: date, then series letter, then number. A year's voucher list is ordered otherwise, by
 * series and number with drafts last. Observations deliver through a queue, so those tests write,
 * settle the queue and only then look at the recorded values.
 */
#include "database/internal/Ledger.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "database/AttachmentLinks.h"
#include "database/AttachmentStore.h"
#include "database/PassedOverRows.h"
#include "database/internal/FiscalYears.h"
#include "database/internal/Frame.h"
#include "database/internal/tables/BooksTables.h"
#include "platform/AppInfo.h"
#include "support/CompanyFixture.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::day;
using testing::Line;
using testing::ObservationRecorder;
using testing::QueueExecutor;

using testing::rent;

// Gathers what the tests on one company share: a fresh company, a way to read a year's snapshot, a
// way to write opening balances, and a short text form for ledger lines that makes a wrong order
// easy to read in a failure.
class LedgerTest : public ::testing::Test
{
protected:
    // Runs ledgerSnapshot inside a read on the company's database, so each call sees the books as
    // they are at that moment. A test that posts something must take a new snapshot to see it.
    LedgerSnapshot snapshot(const Uuid& fiscalYearId)
    {
        return read(company.database, [&](sqlite::Connection& connection) {
            return ledgerSnapshot(connection, fiscalYearId);
        });
    }

    // Inserts the rows straight into the table in one write, so no voucher and no ledger line
    // comes of them. Amounts are signed with debit positive, and an account given twice would
    // break the table's key of year and account.
    void setOpening(const std::vector<std::pair<std::int64_t, Money>>& balances)
    {
        write(company.database, [&](sqlite::Connection& connection) {
            for (const auto& [account, amount] : balances) {
                insert(connection, OpeningBalance{company.year.id, account, amount});
            }
        });
    }

    // Shortens each line to its voucher reference and account, such as "A2:5010", and keeps the
    // order of the input. Comparing these texts checks the order of vouchers and the order of
    // lines within a voucher at once.
    static std::vector<std::string> references(const std::vector<LedgerLine>& lines)
    {
        std::vector<std::string> texts;
        for (const auto& line : lines) {
            texts.push_back(line.reference() + ":" + std::to_string(line.account));
        }
        return texts;
    }

    // GoogleTest builds a new fixture object for each TEST_F, so numbering starts from 1 in every
    // series each time. Expected references such as A2 or F1 therefore depend only on the posts
    // made in the same test.
    CompanyFixture company;
};

TEST_F(LedgerTest, TheSnapshotHoldsTheYearsPostedLinesInJournalOrder)
{
    // The two amounts cancel out. Account 2081 gets no posting later in this test, so it shows
    // that an opening balance alone is enough to give an account a row.
    setOpening({{1930, Money::kronor(50000)}, {2081, Money::kronor(-50000)}});
    EXPECT_TRUE(snapshot(company.year.id).lines().empty());
    EXPECT_EQ(snapshot(company.year.id).balances().size(), 2u)
        << "without vouchers only the opening balances have rows";

    const auto invoice = company.post(
        day("2025-03-05"),
        {{1930, Money::kronor(1250)}, {3001, Money::kronor(-1000)}, {2611, Money::kronor(-250)}},
        "Faktura 1",
        VoucherSeries::invoices);
    // Posted after the invoice but on the same date. It still comes before F1 in the journal,
    // because the series letter is compared before the order of posting has any say.
    const auto wrong = company.post(day("2025-03-05"), rent, "Hyra");
    // Numbered A2 although its date is earlier than that of A1: numbers follow the order of
    // posting, while the journal follows the date.
    company.post(day("2025-03-01"), rent, "Hyra tidigare");
    company.database.saveDraft(company.draft(day("2025-03-02"), rent, "Utkast"));
    // The reversal is a voucher of its own, the next in series A, so it becomes A3 with the
    // amounts of A1 turned around. A1 stays in the books.
    company.database.reverse(wrong.id, day("2025-03-06"));

    const auto ledger = snapshot(company.year.id);
    // Sorted by date, series and number: A2 on 1 March, A1 and F1 on 5 March with A before F, A3
    // on 6 March. The draft dated 2 March has no lines here. Four vouchers with 2, 2, 3 and 2
    // lines give nine entries.
    EXPECT_EQ(references(ledger.lines()),
              (std::vector<std::string>{"A2:5010",
                                        "A2:1930",
                                        "A1:5010",
                                        "A1:1930",
                                        "F1:1930",
                                        "F1:3001",
                                        "F1:2611",
                                        "A3:5010",
                                        "A3:1930"}));
    // Index 4 is the first line of F1, after two lines each from A2 and A1. It shows that a line
    // carries the id and text of its own voucher and not those of a neighbour.
    EXPECT_EQ(ledger.lines()[4].voucherId, invoice.id);
    EXPECT_EQ(ledger.lines()[4].text, "Faktura 1");
    EXPECT_EQ(ledger.opening().at(1930), Money::kronor(50000));
    // The snapshot brings the whole chart of accounts, not just the accounts used in the year, so
    // its size is compared with a count of the table.
    EXPECT_EQ(ledger.accounts().size(), read(company.database, [](sqlite::Connection& connection) {
                  return static_cast<std::size_t>(fetchCount<Account>(connection));
              }));

    std::map<std::int64_t, AccountBalance> balances;
    for (const auto& balance : ledger.balances()) {
        balances.emplace(balance.account.number, balance);
    }
    // Three vouchers touch 5010: A1 and A2 add 10000 each and A3 takes 10000 away, which leaves
    // 10000.
    EXPECT_EQ(balances.at(5010).change, Money::kronor(10000)) << "the correction cancels A1";
    EXPECT_EQ(balances.at(1930).opening, Money::kronor(50000));
    // The invoice adds 1250, A1 and A2 take 10000 each and A3 gives 10000 back: 50000 + 1250 -
    // 10000 = 41250.
    EXPECT_EQ(balances.at(1930).closing(), Money::kronor(50000 + 1250 - 10000));
    EXPECT_EQ(balances.at(2081).change, Money{});

    // A year id that is not in the books is no error. The chart of accounts belongs to the company
    // and is still there, while everything tied to the year is empty.
    const auto unknown = snapshot(Uuid::random());
    EXPECT_FALSE(unknown.accounts().empty());
    EXPECT_TRUE(unknown.opening().empty());
    EXPECT_TRUE(unknown.lines().empty());
    EXPECT_TRUE(unknown.balances().empty());
}

// Whether the year holds most of the books or a small part of them, its lines are the lines of its
// posted vouchers in journal order, each carrying its voucher's fields.
TEST_F(LedgerTest, EveryYearReadsItsPostedLinesWhateverItsShareOfTheBooks)
{
    const auto earlier = FiscalYear::calendarYear(2024);
    write(company.database, [&](sqlite::Connection& connection) {
        insertFiscalYear(company.database, connection, earlier);
    });
    const auto postIn = [&](const FiscalYear& year, int month, int day, VoucherSeries series) {
        // The three amounts cancel out for any month and day, as posting demands: for 10 June they
        // are 610, -600 and -10. Amounts and text differ with the date, so lines mixed up between
        // two dates would show.
        auto detail =
            company.draft(*Day::fromYmd(year.start.year(), month, day),
                          {{1930, Money::kronor(month * 100 + day)},
                           {3001, Money::kronor(-month * 100)},
                           {2611, Money::kronor(-day), "moms"}},
                          "Försäljning " + std::to_string(month) + "/" + std::to_string(day),
                          series);
        // The draft is made without being told a year, so the year is set here. One helper can
        // then post in both years.
        detail.voucher.fiscalYearId = year.id;
        company.database.post(detail);
    };
    // Posted out of date order, in both series; a draft in each year stays out.
    for (int i = 0; i < 13; ++i) {
        // Months run backwards from December while days go 1, 8, 15, 22 and round again. Turns 0
        // and 12 both land on 1 December in the invoice series, so only the voucher number can
        // order those two.
        postIn(earlier,
               12 - i % 12,
               1 + i * 7 % 28,
               i % 3 == 0 ? VoucherSeries::invoices : VoucherSeries::general);
    }
    for (int i = 0; i < 3; ++i) {
        postIn(company.year, 6 - i, 10, VoucherSeries::general);
    }
    for (const FiscalYear& year : {earlier, company.year}) {
        auto draft = company.draft(*Day::fromYmd(year.start.year(), 1, 1), rent, "Utkast");
        draft.voucher.fiscalYearId = year.id;
        company.database.saveDraft(draft);
    }

    for (const FiscalYear& year : {earlier, company.year}) {
        SCOPED_TRACE(year.title());
        auto vouchers = company.database.observeVouchers(year.id).current();
        // Drafts have to go before the sort below, which reads the voucher number without asking
        // whether there is one.
        std::erase_if(vouchers, [](const VoucherDetail& detail) {
            return detail.voucher.status != VoucherStatus::posted;
        });
        // The voucher list comes in its own order, so the journal order is built here
        // independently of the ledger's query: date, series letter, number. No two posted vouchers
        // of a year tie, since a number is unique within year and series.
        std::sort(vouchers.begin(), vouchers.end(), [](const auto& a, const auto& b) {
            return std::tuple(a.voucher.date, letter(a.voucher.series), *a.voucher.number)
                   < std::tuple(b.voucher.date, letter(b.voucher.series), *b.voucher.number);
        });
        std::vector<LedgerLine> expected;
        for (const auto& detail : vouchers) {
            for (const auto& line : detail.lines) {
                expected.push_back(LedgerLine{line.id,
                                              detail.voucher.id,
                                              detail.voucher.series,
                                              *detail.voucher.number,
                                              detail.voucher.date,
                                              detail.voucher.text,
                                              line.account,
                                              line.amount,
                                              line.note});
            }
        }
        // Thirteen vouchers of three lines make 39 and three make 9. Without this check, two empty
        // lists would agree and the comparison below would prove nothing.
        EXPECT_EQ(expected.size(), year.id == earlier.id ? 39u : 9u);
        // The year's list reads whole tables or searches per voucher by its share, as one
        // voucher alone does: the details agree.
        for (const auto& detail : vouchers) {
            EXPECT_EQ(company.database.observeVoucher(detail.voucher.id).current(), detail);
        }
        EXPECT_EQ(snapshot(year.id).lines(), expected);
    }
}

// The whole road on a fresh company file: set-up, postings, a correction, then the books as the
// ledger and the audit log tell them.
TEST(LedgerScenarioTest, ASetUpCompanyPostsCorrectsAndReadsItsBooks)
{
    testing::TempDir folder;
    testing::FakeClock clock(testing::utc("2025-01-02 08:00:00"));
    const auto database = AppDatabase::onDisk(folder / "company", clock);
    const auto company = testing::exampleCompany();
    const auto year = FiscalYear::calendarYear(2025);
    database.setUp(company, year);
    database.logLaunch();

    // Builds a voucher by hand, since this test works without the company fixture and its draft
    // helper. Each voucher and line gets a random id, and each line is given the id of its own
    // voucher.
    auto voucher =
        [&](const char* text, Day date, std::vector<std::pair<std::int64_t, Money>> lines) {
            VoucherDetail detail;
            detail.voucher.id = Uuid::random();
            detail.voucher.fiscalYearId = year.id;
            detail.voucher.date = date;
            detail.voucher.text = text;
            detail.voucher.counterparty = "Ägaren";
            detail.voucher.createdAt = clock.now();
            for (const auto& [account, amount] : lines) {
                detail.lines.push_back(
                    VoucherLine{Uuid::random(), detail.voucher.id, 0, account, amount, ""});
            }
            return detail;
        };
    database.post(voucher("Aktiekapital",
                          day("2025-01-02"),
                          {{1930, Money::kronor(25000)}, {2081, Money::kronor(-25000)}}));
    const auto wrong =
        database.post(voucher("Datorköp",
                              day("2025-02-10"),
                              {{5410, Money::kronor(8000)}, {1930, Money::kronor(-8000)}}));
    // The wrong purchase is undone by a correction and then posted again on another account, so
    // 5410 ends at zero and the cost stands on 6540 alone.
    database.reverse(wrong.id, day("2025-02-11"));
    database.post(voucher("Datorköp",
                          day("2025-02-11"),
                          {{6540, Money::kronor(8000)}, {1930, Money::kronor(-8000)}}));

    const auto ledger = database.observeLedger(year.id).current();
    std::map<std::int64_t, Money> closing;
    for (const auto& balance : ledger.balances()) {
        // Account 5410 nets to zero but still has an entry, because an account with postings in
        // the year keeps its row. For 1930 the sum is 25000 - 8000 + 8000 - 8000 = 17000.
        closing[balance.account.number] = balance.closing();
    }
    EXPECT_EQ(closing,
              (std::map<std::int64_t, Money>{{1930, Money::kronor(17000)},
                                             {2081, Money::kronor(-25000)},
                                             {5410, Money{}},
                                             {6540, Money::kronor(8000)}}));
    EXPECT_EQ(ledger.lines().size(), 8u);
    // Costs are debits and positive in the ledger, while the result counts a loss as negative:
    // 8000 on account 6540 gives -8000.
    EXPECT_EQ(ledger.yearResult(), Money::kronor(-8000));

    auto events = database.observeAuditLog().current();
    // The log comes with its newest row first. Turned around, it reads in the order of the calls
    // above: set-up, launch, then one row for each post and for the reversal.
    std::reverse(events.begin(), events.end());
    std::vector<std::string> summaries;
    for (const auto& event : events) {
        summaries.push_back(event.summary);
    }
    EXPECT_EQ(summaries,
              (std::vector<std::string>{
                  "Registrerade Exempel AB (Aktiebolag, Kontantmetoden)",
                  "Kontoplan för aktiebolag: lade till 2081, 2086, 2091, 2093, 2098, 2099, 2512, "
                  "2518, 2893, 2898, 8811, 8819, 8910, inaktiverade 2010–2019",
                  "Mallar för aktiebolag: Inbetalning av aktiekapital, Aktieägartillskott, Lån "
                  "från ägaren, Återbetalning av lån till ägaren, Debiterad preliminärskatt "
                  "(bolagets F-skatt)",
                  "Skapade räkenskapsår 2025",
                  "Startade Varnolt " + AppInfo::version(),
                  "Bokförde A1 (2025-01-02) Aktiekapital [1930 25000.00, 2081 -25000.00]",
                  "Bokförde A2 (2025-02-10) Datorköp [5410 8000.00, 1930 -8000.00]",
                  "Bokförde A3 (2025-02-11) Rättelse av A2: Datorköp [5410 -8000.00, 1930 8000.00]",
                  "Bokförde A4 (2025-02-11) Datorköp [6540 8000.00, 1930 -8000.00]",
              }));
}

TEST_F(LedgerTest, TheVoucherListPutsPostedVouchersFirstAndDraftsLast)
{
    QueueExecutor queue;
    ObservationRecorder<std::vector<VoucherDetail>> recorder;
    auto subscription = recorder.start(company.database.observeVouchers(company.year.id), queue);

    const auto later = company.draft(day("2025-05-01"), rent, "Senare utkast");
    company.database.saveDraft(later);
    company.clock.advance(std::chrono::seconds(1));
    auto earlier = company.draft(day("2025-04-01"), rent, "Tidigare utkast");
    company.database.saveDraft(earlier);
    company.post(day("2025-06-01"), rent, "Bokförd");
    company.post(day("2025-01-10"), rent, "Bokförd F", VoucherSeries::invoices);
    // This posts a draft that is already saved. It takes the number after "Bokförd" in series A
    // and so leaves the drafts, although it was created before that voucher.
    company.database.post(earlier.id());
    queue.settle(company.database);

    ASSERT_FALSE(recorder.values.empty());
    std::vector<std::string> texts;
    for (const auto& detail : recorder.values.back()) {
        texts.push_back(detail.voucher.text);
    }
    // Within the list the series comes first and then the number, not the date: A1 of June, A2 of
    // April, F1 of January, and last the remaining draft.
    EXPECT_EQ(
        texts,
        (std::vector<std::string>{"Bokförd", "Tidigare utkast", "Bokförd F", "Senare utkast"}));
    // The observation started before anything was saved, so its first value is the empty year.
    EXPECT_EQ(recorder.values.front(), std::vector<VoucherDetail>{});

    // A draft in another year changes nothing here.
    const auto values = recorder.values.size();
    const auto next = FiscalYear::calendarYear(2026);
    write(company.database, [&](sqlite::Connection& connection) {
        insertFiscalYear(company.database, connection, next);
    });
    auto elsewhere = company.draft(day("2026-02-01"), rent, "Nästa år");
    elsewhere.voucher.fiscalYearId = next.id;
    company.database.saveDraft(elsewhere);
    queue.settle(company.database);
    // Neither the new fiscal year nor its draft may cause a delivery, so the count stays where it
    // was after the last settle.
    EXPECT_EQ(recorder.values.size(), values);
}

// An upload to the inbox (a phone's, a relayed call's) changes documents only: the year's list
// reads the year's documents again, not the whole year, and is delivered only when they differ;
// what it delivers is what a whole fetch reads.
TEST_F(LedgerTest, TheVoucherListFollowsItsDocuments)
{
    const auto draft = company.draft(day("2025-03-01"), rent, "Hyra");
    company.database.saveDraft(draft);
    company.post(day("2025-03-02"), rent, "Bokförd");
    QueueExecutor queue;
    // startShared hands out shared pointers to constant lists. Keeping them here lets each step
    // look at the latest delivery without copying the list.
    std::vector<std::shared_ptr<const std::vector<VoucherDetail>>> values;
    auto subscription = company.database.observeVouchers(company.year.id)
                            .startShared(
                                queue.executor(),
                                [&](auto value) { values.push_back(std::move(value)); },
                                [](const std::exception_ptr&) { FAIL(); });
    queue.settle(company.database);
    ASSERT_EQ(values.size(), 1u);
    const std::string text = "kvitto";
    // The span only points into text, which therefore has to live until the import has returned.
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const Attachment document =
        company.database.importAttachment(bytes, "kvitto.pdf", UniformType::pdf()).attachment;
    queue.settle(company.database);
    EXPECT_EQ(values.size(), 1u) << "a document in the inbox is none of the year's";

    const auto whole = [&] {
        return company.database.observeVouchers(company.year.id).current();
    };

    // One change to the books and the number of documents the draft should have afterwards. The
    // steps build on each other: the document linked by the first is still there in the second and
    // goes in the third.
    struct Step
    {
        const char* name;
        std::function<void()> change;
        std::size_t draftDocuments;
    };

    const Step steps[] = {
        {"linked to the draft",
         [&] {
             linkAttachmentLoggingAIAccess(
                 company.database, document.id, draft.id(), std::nullopt, "Bänk");
         },
         1},
        {"the draft changed",
         [&] {
             auto changed = *company.database.observeVoucher(draft.id()).current();
             changed.voucher.text = "Hyra mars";
             company.database.saveDraft(changed);
         },
         1},
        {"deleted", [&] { company.database.deleteAttachment(document.id); }, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::size_t before = values.size();
        step.change();
        queue.settle(company.database);
        // Exactly one delivery for each step: none would mean that the change was missed, and two
        // that it was told twice.
        ASSERT_EQ(values.size(), before + 1);
        // However the list was brought up to date, it must equal what a fresh read of the whole
        // year gives.
        EXPECT_EQ(*values.back(), whole());
        const auto found = std::find_if(values.back()->begin(),
                                        values.back()->end(),
                                        [&](const auto& d) { return d.id() == draft.id(); });
        ASSERT_NE(found, values.back()->end());
        EXPECT_EQ(found->attachments.size(), step.draftDocuments);
    }
}

TEST_F(LedgerTest, ObservationsFollowTheBooks)
{
    QueueExecutor queue;
    ObservationRecorder<std::optional<VoucherDetail>> voucher;
    ObservationRecorder<LedgerSnapshot> ledger;
    ObservationRecorder<Listed<AuditEvent>> audit;
    ObservationRecorder<AccountAmounts> opening;
    ObservationRecorder<std::vector<Account>> accounts;
    ObservationRecorder<std::vector<FiscalYear>> years;
    ObservationRecorder<std::vector<BookingTemplate>> templates;

    const auto draft = company.draft(day("2025-03-01"), rent, "Hyra");
    company.database.saveDraft(draft);
    // Declared after the queue and the recorders, so it is destroyed before them. The
    // subscriptions are gone by the time the objects that receive their values go.
    auto subscriptions = std::vector<DatabaseSubscription>{};
    subscriptions.push_back(voucher.start(company.database.observeVoucher(draft.id()), queue));
    subscriptions.push_back(ledger.start(company.database.observeLedger(company.year.id), queue));
    subscriptions.push_back(audit.start(company.database.observeAuditLog(), queue));
    subscriptions.push_back(
        opening.start(company.database.observeOpeningBalances(company.year.id), queue));
    subscriptions.push_back(accounts.start(company.database.observeAccounts(), queue));
    subscriptions.push_back(years.start(company.database.observeFiscalYears(), queue));
    subscriptions.push_back(templates.start(company.database.observeTemplates(), queue));
    queue.settle(company.database);

    company.database.post(draft.id());
    queue.settle(company.database);
    // One value from the start and one after the post. The voucher and the audit log follow the
    // same pattern, while opening balances, accounts and templates are untouched by a posting and
    // stay at one value.
    ASSERT_EQ(ledger.values.size(), 2u);
    EXPECT_TRUE(ledger.values[0].lines().empty());
    EXPECT_EQ(ledger.values[1].lines().size(), 2u);
    ASSERT_EQ(voucher.values.size(), 2u);
    EXPECT_EQ(voucher.values[1]->voucher.number, 1);
    ASSERT_EQ(audit.values.size(), 2u);
    EXPECT_EQ(audit.values[1].front().summary,
              "Bokförde A1 (2025-03-01) Hyra [5010 10000.00, 1930 -10000.00]")
        << "the newest row first";
    EXPECT_EQ(opening.values.size(), 1u);
    EXPECT_EQ(accounts.values.size(), 1u);
    EXPECT_EQ(templates.values.size(), 1u);

    // Accounts ascending; years latest first; templates by their order.
    const auto& chart = accounts.values[0];
    EXPECT_TRUE(std::is_sorted(chart.begin(), chart.end(), [](const Account& a, const Account& b) {
        return a.number < b.number;
    }));
    write(company.database, [&](sqlite::Connection& connection) {
        insertFiscalYear(company.database, connection, FiscalYear::calendarYear(2024));
    });
    queue.settle(company.database);
    // The years had one value until now, so the inserted year brings the second. It lies before
    // 2025 and therefore comes last in the list.
    ASSERT_EQ(years.values.size(), 2u);
    EXPECT_EQ(years.values[1].front().start, day("2025-01-01"));
    EXPECT_EQ(years.values[1].back().start, day("2024-01-01"));
    const auto& list = templates.values[0];
    EXPECT_TRUE(std::is_sorted(
        list.begin(), list.end(), [](const BookingTemplate& a, const BookingTemplate& b) {
            return a.sortOrder < b.sortOrder;
        }));

    // A new draft of another voucher leaves this one's value.
    const auto deleted = company.draft(day("2025-03-02"), rent, "Borta");
    company.database.saveDraft(deleted);
    queue.settle(company.database);
    EXPECT_EQ(voucher.values.size(), 2u);

    ObservationRecorder<std::optional<VoucherDetail>> gone;
    auto goneSubscription = gone.start(company.database.observeVoucher(deleted.id()), queue);
    // No settle stands between the start of the observation and this delete, and yet two values
    // are expected. The first is thus read when the observation starts and only its delivery waits
    // in the queue.
    company.database.deleteDraft(deleted.id());
    queue.settle(company.database);
    ASSERT_EQ(gone.values.size(), 2u);
    EXPECT_TRUE(gone.values[0]);
    // A deleted voucher is told as an empty value, and the observation does not end in an error.
    EXPECT_EQ(gone.values[1], std::nullopt);
}

} // namespace
} // namespace varnolt
