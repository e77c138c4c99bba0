#include "database/LedgerSums.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/books/BookkeepingError.h"
#include "core/foundation/Error.h"
#include "core/reports/Dashboard.h"
#include "core/reports/FinancialStatement.h"
#include "core/reports/Reports.h"
#include "database/AppDatabase.h"
#include "database/BooksCheck.h"
#include "database/DatabaseError.h"
#include "database/YearEndFixture.h"
#include "database/internal/BooksQuickLook.h"
#include "database/internal/BooksTrust.h"
#include "database/internal/Frame.h"
#include "database/internal/KeptVerdicts.h"
#include "database/internal/RowMapper.h"
#include "support/BooksSoundness.h"
#include "support/CompanyFixture.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::day;
using testing::kr;
using testing::Line;

// The trial balance, the statements and the overview's figures read from SQL's sums must be the
// documents the whole ledger snapshot gives, on every day the statements can be cut at.
void expectTheSameDocuments(const CompanyFixture& company, const FiscalYear& year)
{
    SCOPED_TRACE(year.title());
    const auto snapshot = company.database.observeLedger(year.id).current();
    const auto sums = company.database.observeLedgerSums(year.id).current();
    EXPECT_EQ(sums, LedgerSums::of(snapshot));
    EXPECT_EQ(sums.balances(), snapshot.balances());
    EXPECT_EQ(company.database.accountBalances(year.id), snapshot.balances());
    const auto& clock = company.clock;
    EXPECT_EQ(Reports::trialBalance(sums, company.company, year, std::nullopt, clock),
              Reports::trialBalance(snapshot, company.company, year, std::nullopt, clock));

    std::vector<Day> days{year.start, year.end};
    for (const auto& line : snapshot.lines()) {
        days.push_back(line.date);
        days.push_back(line.date.addingDays(-1));
    }
    for (const Day through : days) {
        SCOPED_TRACE(through.description());
        const auto cut = varnolt::through(snapshot, through);
        const auto cutSums = sums.through(through);
        EXPECT_EQ(cutSums.balances(), cut.balances());
        EXPECT_EQ(Reports::incomeStatement(cutSums, company.company, year, through, clock),
                  Reports::incomeStatement(cut, company.company, year, through, clock));
        EXPECT_EQ(Reports::balanceSheet(cutSums, company.company, year, through, clock),
                  Reports::balanceSheet(cut, company.company, year, through, clock));
        EXPECT_EQ(OverviewFigures::compute(sums, year, through, 5),
                  OverviewFigures::compute(snapshot, year, through, 5));
    }
}

TEST(LedgerSumsTest, GiveTheSnapshotsDocumentsOnAVariedYear)
{
    CompanyFixture company(LegalForm::soleProprietorship);
    const auto& db = company.database;

    // The first year: opening balances, vouchers in two series, then closed.
    db.setOpeningBalances({{1930, kr(80000)}, {2010, kr(-80000)}}, company.year.id);
    company.post(day("2025-02-03"),
                 {{1930, kr(10000)}, {3001, kr(-10000)}},
                 "Faktura 1",
                 VoucherSeries::invoices);
    company.post(day("2025-02-03"), {{5010, kr(6000)}, {1930, kr(-6000)}}, "Hyra");
    company.post(day("2025-06-30"), {{6110, kr(400)}, {1910, kr(-400)}}, "Kontorsmaterial");
    expectTheSameDocuments(company, company.year);
    const FiscalYear next = db.closeFiscalYear(company.year.id);

    // The open year after it opens with the closing balances.
    const auto post = [&](Day date,
                          const std::vector<Line>& lines,
                          std::string text,
                          VoucherSeries series = VoucherSeries::general) {
        auto draft = company.draft(date, lines, std::move(text), series);
        draft.voucher.fiscalYearId = next.id;
        return db.post(draft);
    };
    post(day("2026-01-01"), {{1930, kr(-300)}, {6570, kr(300)}}, "Bankavgift");
    post(day("2026-01-15"),
         {{1510, kr(5000)}, {3001, kr(-4000)}, {2611, kr(-1000)}},
         "Faktura 2",
         VoucherSeries::invoices);
    // Two series on one day, and lines that cancel out on the day.
    post(day("2026-03-31"), {{2611, kr(1000)}, {2650, kr(-1000)}}, "Moms", VoucherSeries::vat);
    post(day("2026-03-31"), {{1910, kr(250)}, {1930, kr(-250)}}, "Växel");
    post(day("2026-03-31"), {{1930, kr(250)}, {1910, kr(-250)}}, "Växel tillbaka");
    // A wrong voucher and its reversal, on days of their own.
    const auto wrong = post(day("2026-04-02"), {{5410, kr(2000)}, {1930, kr(-2000)}}, "Fel");
    db.reverse(wrong.id, day("2026-04-20"));
    // A cost and a draft that no report counts.
    post(day("2026-05-05"), {{6212, kr(700)}, {1930, kr(-700)}}, "Telefon");
    // A text like the posting's history row itself, and amounts in öre.
    post(day("2026-05-05"),
         {{6110, Money(12345)}, {2641, Money(5)}, {1930, Money(-12350)}},
         "Papper [A4], 2 st] underlag: x, y");
    auto draft = company.draft(day("2026-05-06"), testing::rent, "Utkast");
    draft.voucher.fiscalYearId = next.id;
    db.saveDraft(draft);
    post(day("2026-12-31"), {{5010, kr(15000)}, {1930, kr(-15000)}}, "Hyra");

    expectTheSameDocuments(company, next);
    expectTheSameDocuments(company, company.year);
    // Books Varnolt kept (two years, several series, a reversal, a draft) need none of the books
    // check's own queries.
    EXPECT_EQ(read(db, [](sqlite::Connection& connection) { return booksQuickLook(connection); }),
              (BooksQuickLook{true, true, true, true, true}));
    EXPECT_EQ(db.checkBooks(), BooksCheck{});
    const auto nowhere = db.observeLedgerSums(Uuid::random()).current();
    EXPECT_TRUE(nowhere.sums().empty());
    EXPECT_TRUE(nowhere.balances().empty());
    EXPECT_FALSE(nowhere.accounts().empty());
}

// The kept sums of every year, read as stored: "year day account" to "amount/lines".
std::map<std::string, std::string> keptSums(const AppDatabase& database)
{
    return read(database, [](sqlite::Connection& db) {
        std::map<std::string, std::string> kept;
        auto rows = db.prepare("SELECT fiscalYearId, date, account, amount, lineCount "
                               "FROM ledgerDaySum");
        while (rows.step()) {
            kept[rows.column<Uuid>(0).text() + " " + rows.column<std::string>(1) + " "
                 + std::to_string(rows.column<std::int64_t>(2))] =
                std::to_string(rows.column<std::int64_t>(3)) + "/"
                + std::to_string(rows.column<std::int64_t>(4));
        }
        return kept;
    });
}

// Every kept sum must be the sum of its day's posted lines on its account, summed here from each
// year's snapshot, and no day with a posted line may lack one. The VAT reading's lines, which
// are the kept sums less the settlements, must be the snapshot's lines summed per day, account
// and settlement voucher.
void expectKeptSumsAreTheLines(const AppDatabase& database)
{
    std::map<std::string, std::pair<Money, std::int64_t>> fromLines;
    for (const auto& year : database.observeFiscalYears().current()) {
        const auto snapshot = database.observeLedger(year.id).current();
        for (const auto& line : snapshot.lines()) {
            auto& sum = fromLines[year.id.text() + " " + line.date.description() + " "
                                  + std::to_string(line.account)];
            sum.first += line.amount;
            ++sum.second;
        }

        const auto vat = database.observeVat(year.id).current();
        std::set<Uuid> settlements;
        for (const auto& settlement : vat.settlements) {
            settlements.insert(settlement.voucherId);
        }
        std::map<std::tuple<Day, std::int64_t, Uuid>, Money> expectedVat;
        for (const auto& line : snapshot.lines()) {
            const Uuid voucher = settlements.contains(line.voucherId) ? line.voucherId : Uuid{};
            expectedVat[{line.date, line.account, voucher}] += line.amount;
        }
        std::map<std::tuple<Day, std::int64_t, Uuid>, Money> vatLines;
        for (const auto& line : vat.lines) {
            EXPECT_TRUE(
                vatLines.emplace(std::tuple{line.date, line.account, line.voucherId}, line.amount)
                    .second)
                << "one VAT line per day, account and settlement";
        }
        EXPECT_EQ(vatLines, expectedVat) << year.title();
    }
    std::map<std::string, std::string> expected;
    for (const auto& [key, sum] : fromLines) {
        expected[key] = std::to_string(sum.first.ore) + "/" + std::to_string(sum.second);
    }
    EXPECT_EQ(keptSums(database), expected);
    EXPECT_EQ(database.checkLedgerSums(), std::vector<LedgerSumDisagreement>{});
}

// A voucher written by another tool: its ids in the hyphenated text form, posted by SQL.
void postAsAnotherTool(const AppDatabase& database, const std::string& date)
{
    write(database, [&](sqlite::Connection& connection) {
        const std::string id = Uuid::random().text();
        const auto number = connection.fetchOne<std::int64_t>(
            "SELECT coalesce(max(number), 0) + 1 FROM voucher WHERE series = 'A' "
            "AND status = 'posted' AND fiscalYearId = (SELECT id FROM fiscalYear "
            "WHERE start <= ? AND \"end\" >= ?)",
            date,
            date);
        connection.execute("INSERT INTO voucher (id, fiscalYearId, series, date, text, "
                           "counterparty, status, createdAt) VALUES ('"
                           + id + "', (SELECT id FROM fiscalYear WHERE start <= '" + date
                           + "' AND \"end\" >= '" + date + "'), 'A', '" + date
                           + "', 'Utifrån', '', 'draft', '2025-03-02 10:00:00.000')");
        // The bank account once as a number and once as its text.
        for (const auto* line : {"0, 6110, 30000", "1, '1930', -20000", "2, 1930, -10000"}) {
            connection.execute("INSERT INTO voucherLine (id, voucherId, position, account, amount) "
                               "VALUES (randomblob(16), '"
                               + id + "', " + line + ")");
        }
        connection.execute("UPDATE voucher SET status = 'posted', number = "
                           + std::to_string(*number)
                           + ", postedAt = '2025-03-02 10:00:00.000' WHERE id = '" + id + "'");
    });
}

struct BooksCase
{
    const char* name;
    std::function<void(CompanyFixture&)> write;
};

const std::vector<BooksCase>& booksCases()
{
    static const std::vector<BooksCase> cases{
        {"nothing posted, a draft saved, changed and deleted",
         [](CompanyFixture& company) {
             auto draft = company.draft(day("2025-02-01"), testing::rent, "Utkast");
             company.database.saveDraft(draft);
             draft.lines[0].amount = kr(20);
             draft.lines[1].amount = kr(-20);
             company.database.saveDraft(draft);
             company.database.deleteDraft(draft.voucher.id);
             company.database.saveDraft(company.draft(day("2025-02-02"), testing::rent));
         }},
        {"two series on one day, lines that cancel out, one account twice in a voucher",
         [](CompanyFixture& company) {
             company.post(day("2025-02-03"),
                          {{1510, kr(1250)}, {3001, kr(-1000)}, {2611, kr(-250)}},
                          "Faktura 1",
                          VoucherSeries::invoices);
             company.post(day("2025-02-03"), {{1910, kr(5)}, {1930, kr(-5)}});
             company.post(day("2025-02-03"), {{1930, kr(5)}, {1910, kr(-5)}});
             company.post(day("2025-02-04"), {{5010, kr(300)}, {1930, kr(-100)}, {1930, kr(-200)}});
         }},
        {"corrections on the voucher's day and on a later one",
         [](CompanyFixture& company) {
             const auto first = company.post(day("2025-03-01"), testing::rent, "Hyra");
             company.database.reverse(first.id, day("2025-03-01"));
             const auto second = company.post(day("2025-03-02"), {{6110, kr(40)}, {1930, kr(-40)}});
             company.database.reverse(second.id, day("2025-04-30"));
         }},
        {"a VAT settlement and its correction",
         [](CompanyFixture& company) {
             company.post(day("2025-01-15"),
                          {{1930, kr(1250)}, {3001, kr(-1000)}, {2611, kr(-250)}},
                          "Försäljning");
             company.post(day("2025-03-31"),
                          {{1930, kr(625)}, {3001, kr(-500)}, {2611, kr(-125)}},
                          "Försäljning");
             const DayInterval quarter{day("2025-01-01"), day("2025-03-31")};
             const auto settlement = company.database.bookVatSettlement(quarter);
             company.database.reverse(settlement.id, day("2025-04-02"));
             company.database.bookVatSettlement(quarter);
         }},
        {"opening balances imported, a year closed and the next one posted",
         [](CompanyFixture& company) {
             SIEImport file;
             file.openingBalances = {{1930, kr(80000)}, {2081, kr(-80000)}};
             company.database.importOpeningBalances(file, company.year.id);
             company.post(day("2025-06-30"),
                          {{1930, kr(10000)}, {3001, kr(-10000)}},
                          "Faktura",
                          VoucherSeries::invoices);
             company.post(day("2025-12-31"), {{5010, kr(4000)}, {1930, kr(-4000)}}, "Hyra");
             const FiscalYear next = company.database.closeFiscalYear(company.year.id);
             auto later = company.draft(day("2026-01-02"), testing::rent, "Hyra");
             later.voucher.fiscalYearId = next.id;
             company.database.post(later);
         }},
        {"a voucher posted by another tool with ids as text and an account as text",
         [](CompanyFixture& company) {
             company.post(day("2025-03-02"), testing::rent, "Hyra");
             postAsAnotherTool(company.database, "2025-03-02");
         }},
    };
    return cases;
}

TEST(LedgerSumsTest, KeptSumsAreTheLinesSumsDayByDayAndAccountByAccount)
{
    for (const auto& c : booksCases()) {
        SCOPED_TRACE(c.name);
        CompanyFixture company(LegalForm::soleProprietorship);
        c.write(company);
        expectKeptSumsAreTheLines(company.database);
        for (const auto& year : company.database.observeFiscalYears().current()) {
            expectTheSameDocuments(company, year);
        }
    }
}

// A file of the version before the kept sums gets them from its posted lines when it is opened,
// the same as posting would have kept them.
TEST(LedgerSumsTest, AnExistingFileGetsTheSumsPostingWouldHaveKept)
{
    for (const auto& c : booksCases()) {
        SCOPED_TRACE(c.name);
        CompanyFixture company(LegalForm::soleProprietorship);
        c.write(company);
        const auto kept = keptSums(company.database);
        write(company.database, [](sqlite::Connection& db) {
            db.execute("DROP TRIGGER voucher_posted_adds_to_ledgerDaySum;"
                       "DROP TABLE ledgerDaySum;"
                       "DROP TABLE ledgerSumWrite;"
                       "DELETE FROM appliedMigration "
                       "WHERE id IN ('013_ledger_sums', '016_ledger_sums_kept_by_posting', "
                       "'017_ledger_sums_gate_in_program', '021_ledger_sums_never_null')");
        });

        const auto reopened = company.reopen();
        EXPECT_EQ(keptSums(reopened), kept);
        expectKeptSumsAreTheLines(reopened);
    }
}

// The check names each day and account whose kept sum was changed, lost or made up outside the
// trigger.
TEST(LedgerSumsTest, TheCheckReportsKeptSumsThatDisagreeWithTheLines)
{
    CompanyFixture company;
    company.post(day("2025-02-03"), testing::rent, "Hyra");
    company.post(day("2025-02-04"), {{6110, kr(40)}, {1930, kr(-40)}});
    ASSERT_TRUE(company.database.checkLedgerSums().empty());
    std::string year;
    write(company.database, [&](sqlite::Connection& db) {
        year = *db.fetchOne<std::string>("SELECT quote(id) FROM fiscalYear");
        // As another program would, through the gate that posting opens.
        db.execute("INSERT INTO ledgerSumWrite VALUES (1);"
                   "UPDATE ledgerDaySum SET amount = amount + 1 WHERE account = 5010;"
                   "DELETE FROM ledgerDaySum WHERE account = 6110;"
                   "INSERT INTO ledgerDaySum SELECT fiscalYearId, '2025-02-05', 1910, 0, 1 "
                   "FROM ledgerDaySum LIMIT 1;"
                   "DELETE FROM ledgerSumWrite");
    });
    EXPECT_EQ(company.database.checkLedgerSums(),
              (std::vector<LedgerSumDisagreement>{
                  {year, "2025-02-03", 5010, kr(10000) + Money(1), kr(10000), 1, 1},
                  {year, "2025-02-04", 6110, std::nullopt, kr(40), 0, 1},
                  {year, "2025-02-05", 1910, Money::zero, std::nullopt, 1, 0},
              }));
    EXPECT_FALSE(testing::booksAreSound(company.database, company.databaseFile()));
}

// Posting keeps the sums in its own transaction, so every reader of the sums is told of it; a
// posting that another program makes reaches them through the file.
TEST(LedgerSumsTest, ObserversOfTheSumsSeeEveryPosting)
{
    CompanyFixture company;
    testing::QueueExecutor queue;
    testing::ObservationRecorder<LedgerSums> sums;
    const auto subscription =
        sums.start(company.database.observeLedgerSums(company.year.id), queue);
    queue.settle(company.database);
    ASSERT_EQ(sums.values.size(), 1u);

    company.post(day("2025-02-03"), testing::rent, "Hyra");
    queue.settle(company.database);
    ASSERT_EQ(sums.values.size(), 2u);
    EXPECT_EQ(sums.values.back().yearResult(), kr(-10000));

    const auto other = company.reopen();
    other.post(company.draft(day("2025-02-04"), {{6110, kr(40)}, {1930, kr(-40)}}));
    EXPECT_EQ(company.database.observeLedgerSums(company.year.id).current().yearResult(),
              kr(-10040));
}

constexpr const char* sumsAreKept =
    "Summorna per dag och konto förs av programmet och kan inte ändras direkt.";

// Only posting writes the kept sums: every other write of them is refused with the program's
// words, and posting still keeps them.
TEST(LedgerSumsTest, ADirectWriteOfTheKeptSumsIsRefused)
{
    CompanyFixture company;
    company.post(day("2025-02-03"), testing::rent, "Hyra");
    const auto kept = keptSums(company.database);
    const char* writes[] = {
        "UPDATE ledgerDaySum SET amount = amount + 100000",
        "DELETE FROM ledgerDaySum",
        "INSERT INTO ledgerDaySum SELECT id, '2025-02-04', 1910, 1, 1 FROM fiscalYear",
        "INSERT OR REPLACE INTO ledgerDaySum SELECT fiscalYearId, date, account, 0, 1 "
        "FROM ledgerDaySum",
    };
    write(company.database, [&](sqlite::Connection& db) {
        for (const char* sql : writes) {
            SCOPED_TRACE(sql);
            try {
                db.execute(sql);
                ADD_FAILURE() << "accepted";
            } catch (const DatabaseError& error) {
                EXPECT_EQ(error.errorMessage(), sumsAreKept);
            }
        }
    });
    EXPECT_EQ(keptSums(company.database), kept);
    company.post(day("2025-02-03"), {{6110, kr(40)}, {1930, kr(-40)}});
    expectKeptSumsAreTheLines(company.database);
}

// Another program's connection to the company file with every guard trigger dropped and foreign
// keys off, as the sqlite3 command line could leave it.
sqlite::Connection unguarded(const CompanyFixture& company)
{
    auto other = sqlite::Connection::open(company.databaseFile());
    other.execute("PRAGMA foreign_keys = OFF");
    for (const auto& name :
         other.fetchAll<std::string>("SELECT name FROM sqlite_master WHERE type = 'trigger'")) {
        other.execute("DROP TRIGGER \"" + name + "\"");
    }
    return other;
}

// A kept sum changed by another program (behind dropped guards) is never read: from then on the
// figures are summed from the lines until the check after the change has found it, rebuilt the
// sums from the lines in one write with an audit row and told that the books were changed.
TEST(LedgerSumsTest, TheBooksCheckRebuildsKeptSumsThatDisagreeWithTheLines)
{
    CompanyFixture company;
    company.post(day("2025-02-03"), testing::rent, "Hyra");
    company.post(day("2025-02-04"), {{6110, kr(40)}, {1930, kr(-40)}});
    ASSERT_TRUE(company.database.booksCheckDue());
    ASSERT_EQ(company.database.checkBooks(), BooksCheck{});
    ASSERT_FALSE(company.database.booksCheckDue());
    const auto kept = keptSums(company.database);
    const auto balances = company.database.accountBalances(company.year.id);
    testing::QueueExecutor queue;
    testing::ObservationRecorder<LedgerSums> sums;
    const auto subscription =
        sums.start(company.database.observeLedgerSums(company.year.id), queue);
    queue.settle(company.database);
    const Money result = sums.values.back().yearResult();

    auto other = unguarded(company);
    other.execute("UPDATE ledgerDaySum SET amount = amount + 100000 WHERE account = 1930 "
                  "AND date = '2025-02-03';"
                  "DELETE FROM ledgerDaySum WHERE account = 6110;");
    company.database.refreshAfterExternalChange();
    queue.settle(company.database);
    // Neither the overview's sums nor get_account_balances' read the changed sums.
    EXPECT_TRUE(company.database.booksCheckDue());
    EXPECT_EQ(sums.values.back().yearResult(), result);
    EXPECT_EQ(sums.values.back(),
              LedgerSums::of(company.database.observeLedger(company.year.id).current()));
    EXPECT_EQ(company.database.accountBalances(company.year.id), balances);

    const auto before = company.auditLog().size();
    const BooksCheck check = company.database.checkBooks();
    BooksCheck expected;
    expected.disagreeingSums = 2;
    expected.rebuiltSums = true;
    EXPECT_EQ(check, expected);
    EXPECT_FALSE(company.database.booksCheckDue());
    EXPECT_EQ(booksCheckMessage(check),
              "Bokföringen i företagets databas har ändrats utanför Varnolt, av ett annat "
              "program.\n\n"
              "Summorna per dag och konto stämde inte med de bokförda raderna på 2 ställen: "
              "antingen summorna eller raderna själva har ändrats. Varnolt har byggt om summorna "
              "från raderna, så översikten och rapporterna visar nu det som raderna säger. "
              "Ombyggnaden står i behandlingshistoriken.\n\n"
              "Om det var raderna som ändrades stämmer siffrorna inte med det som bokfördes. Ta "
              "reda på vilket program som ändrade bokföringen. Behöver du lägga tillbaka en "
              "säkerhetskopia från tiden före ändringen, avsluta då först Varnolt och alla "
              "AI-program som använder företaget.");
    EXPECT_EQ(keptSums(company.database), kept);
    EXPECT_EQ(company.database.accountBalances(company.year.id), balances);
    queue.settle(company.database);
    EXPECT_EQ(sums.values.back().yearResult(), result);
    // The guards the other program dropped are put back by the first write after its change,
    // the check's, with a row of their own before the rebuild's.
    const auto audit = company.auditLogSince(before);
    ASSERT_EQ(audit.size(), 2u);
    EXPECT_THAT(audit[0].summary,
                ::testing::StartsWith("Lade tillbaka databasens skydd som saknades ("));
    EXPECT_EQ(audit[1].kind, AuditKind::booksChecked);
    EXPECT_EQ(audit[1].summary,
              "Byggde om summorna per dag och konto från de bokförda raderna: de stämde inte på "
              "2 ställen");

    // Sound books: nothing to tell, nothing written.
    EXPECT_EQ(company.database.checkBooks(), BooksCheck{});
    EXPECT_EQ(booksCheckMessage(BooksCheck{}), std::nullopt);
    EXPECT_EQ(company.auditLog().size(), before + 2);
}

// Whether a handle's next figure reads the kept sums (else it sums the lines).
bool readsKeptSums(const AppDatabase& database)
{
    return AppDatabaseAccess::writer(database).read(
        [](sqlite::Connection& connection) { return bookstrust::keptSumsTrusted(connection); });
}

// What a check found is kept with the file's identity for every program: a handle opened after
// it (as another program would) reads the kept sums from its first figure while the finding fits
// the file, and sums the lines where it does not, until its own check has compared them. Its
// figures are the lines' either way.
TEST(LedgerSumsTest, ALaterHandleReadsTheKeptSumsAtOnceWhileTheKeptFindingFits)
{
    struct Case
    {
        const char* name;
        bool checkFirst;
        std::function<void(const CompanyFixture&)> change;
        bool keptSumsAtOnce;
    };

    const auto nothing = [](const CompanyFixture&) {
    };
    const std::vector<Case> cases{
        {"no check has run yet", false, nothing, false},
        {"a second program after the first's check", true, nothing, true},
        {"Varnolt posted since the check",
         true,
         [](const CompanyFixture& company) {
             (void)company.post(day("2025-03-01"), {{6110, kr(25)}, {1930, kr(-25)}});
         },
         true},
        {"another program changed the schema",
         true,
         [](const CompanyFixture& company) {
             sqlite::Connection::open(company.databaseFile()).execute("CREATE TABLE notes (x)");
         },
         false},
        {"another program dropped a guard and made it again",
         true,
         [](const CompanyFixture& company) {
             auto other = sqlite::Connection::open(company.databaseFile());
             const auto sql =
                 other
                     .fetchOne<std::string>("SELECT sql FROM sqlite_master WHERE name = "
                                            "'ledgerDaySum_update_by_posting'")
                     .value();
             other.execute("DROP TRIGGER ledgerDaySum_update_by_posting");
             other.execute(sql);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CompanyFixture company;
        company.post(day("2025-02-03"), testing::rent, "Hyra");
        if (c.checkFirst) {
            ASSERT_EQ(company.database.checkBooks(), BooksCheck{});
        }
        c.change(company);
        const AppDatabase later = company.reopen();
        EXPECT_EQ(readsKeptSums(later), c.keptSumsAtOnce);
        const auto lines = LedgerSums::of(later.observeLedger(company.year.id).current());
        EXPECT_EQ(later.observeLedgerSums(company.year.id).current(), lines);
        EXPECT_EQ(later.checkBooks(), BooksCheck{});
        EXPECT_TRUE(readsKeptSums(later));
        // And the program after that one reads them at once.
        EXPECT_TRUE(readsKeptSums(company.reopen()));
    }
}

// The one decision on a kept finding, by what it was found at and what the file is now.
// Pages found sound before an upgrade are known sound after it (the migrations are Varnolt's own
// writes), so the check after an upgrade skips SQLite's integrity check; pages never found sound
// are not made so by an upgrade.
TEST(LedgerSumsTest, AnUpgradeCarriesPagesFoundSoundToTheNewSchemaVersion)
{
    const auto pagesKnownSound = [](const AppDatabase& database) {
        return AppDatabaseAccess::writer(database).read(
            [](sqlite::Connection& connection) { return bookstrust::pagesKnownSound(connection); });
    };
    for (const bool foundSoundBefore : {true, false}) {
        SCOPED_TRACE(foundSoundBefore ? "found sound before" : "never checked");
        CompanyFixture company;
        company.post(day("2025-02-03"), testing::rent, "Hyra");
        {
            // The file as an earlier version left it: without the last migration, which makes
            // again what it makes.
            auto older = sqlite::Connection::open(company.databaseFile());
            older.execute("DROP INDEX ledgerDaySum_account;"
                          "DELETE FROM appliedMigration WHERE id = '021_ledger_sums_never_null'");
            if (foundSoundBefore) {
                bookstrust::pagesSound(older);
            }
            older.close();
            // As the earlier version of Varnolt left it.
            companyfile::keepLeftAs(company.databaseFile(),
                                    *companyfile::fileStateOf(company.databaseFile()));
        }
        const AppDatabase upgraded = company.reopen();
        EXPECT_EQ(pagesKnownSound(upgraded), foundSoundBefore);
        EXPECT_EQ(upgraded.checkBooks(), BooksCheck{});
        EXPECT_TRUE(pagesKnownSound(upgraded));
    }
}

TEST(LedgerSumsTest, AKeptFindingFitsOnlyTheSameCompanyAtTheSameSchemaVersion)
{
    companyfile::BooksFinding found{1, 2, "AB12", 5, 9, 9};
    found.sumsEqualAtWrite = 40;

    struct Case
    {
        const char* name;
        companyfile::BooksFinding finding;
        std::string companyId;
        std::int64_t schemaVersion;
        std::int64_t ownWrites;
        bool fits;
    };

    const auto with = [&](auto change) {
        companyfile::BooksFinding finding = found;
        change(finding);
        return finding;
    };
    const std::vector<Case> cases{
        {"as found", found, "AB12", 9, 40, true},
        {"after later writes of Varnolt's", found, "AB12", 9, 41, true},
        {"another company's file in its place", found, "CD34", 9, 40, false},
        {"the schema changed since", found, "AB12", 10, 40, false},
        {"sums found equal at an earlier version",
         with([](auto& f) { f.sumsEqualAt = 8; }),
         "AB12",
         9,
         40,
         false},
        {"guards whole only at an earlier version",
         with([](auto& f) { f.guardsWholeAt = 8; }),
         "AB12",
         9,
         40,
         false},
        {"the sums never found equal",
         with([](auto& f) { f.sumsEqualAt.reset(); }),
         "AB12",
         9,
         40,
         false},
        // A reader whose snapshot began before the rebuild that made them equal was committed.
        {"a snapshot older than the finding's", found, "AB12", 9, 39, false},
        {"a finding kept without its count of writes",
         with([](auto& f) { f.sumsEqualAtWrite.reset(); }),
         "AB12",
         9,
         40,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bookstrust::keptFindingFits(c.finding, c.companyId, c.schemaVersion, c.ownWrites),
                  c.fits);
    }
}

// What another program did to the rows of the books behind dropped guards is named, and the
// user is told the books were changed outside Varnolt, never that the figures are right. Until
// the check has run, the figures are the lines' own.
TEST(LedgerSumsTest, TheBooksCheckNamesWhatAnotherProgramChangedInTheBooks)
{
    struct Case
    {
        const char* name;
        // Run on the unguarded connection; {A2} stands for A2's id.
        const char* change;
        bool closeTheYear = false;
        BooksCheck expected;
        std::vector<std::string> told;
    };

    const auto found = [](auto&& fill) {
        BooksCheck check;
        check.rebuiltSums = true;
        fill(check);
        return check;
    };
    // Sums that still agree: nothing rebuilt.
    const auto foundBeside = [](auto&& fill) {
        BooksCheck check;
        fill(check);
        return check;
    };
    const std::vector<Case> cases{
        {"a removed posted voucher",
         "DELETE FROM voucherLine WHERE voucherId = {A2}; DELETE FROM voucher WHERE id = {A2}",
         false,
         found([](BooksCheck& c) {
             c.disagreeingSums = 2;
             c.missingVouchers = {"A2 (2025)"};
             c.auditRowsWithoutVoucher = {"A2 (2025-02-04)"};
         }),
         {"Verifikationsnummer saknas i serien: A2 (2025).",
          "Behandlingshistoriken nämner en bokförd verifikation som inte längre finns: A2 "
          "(2025-02-04)."}},
        {"two removed posted vouchers in a row",
         "DELETE FROM voucherLine WHERE voucherId IN (SELECT id FROM voucher WHERE number <= 2);"
         "DELETE FROM voucher WHERE number <= 2",
         false,
         found([](BooksCheck& c) {
             c.disagreeingSums = 4;
             c.missingVouchers = {"A1\u2013A2 (2025)"};
             c.auditRowsWithoutVoucher = {"A1 (2025-02-03)", "A2 (2025-02-04)"};
         }),
         {"Verifikationsnummer saknas i serien: A1\u2013A2 (2025).",
          "Behandlingshistoriken nämner bokförda verifikationer som inte längre finns: A1 "
          "(2025-02-03) och A2 (2025-02-04)."}},
        {"a balanced change of a posted voucher's lines",
         "UPDATE voucherLine SET amount = amount + 10000 WHERE voucherId = {A2} AND account = 6110;"
         "UPDATE voucherLine SET amount = amount - 10000 WHERE voucherId = {A2} AND account = 1930",
         false,
         found([](BooksCheck& c) {
             c.disagreeingSums = 2;
             c.vouchersUnlikeHistory = {"A2 (2025-02-04)"};
         }),
         {"antingen summorna eller raderna själva har ändrats",
          "En bokförd verifikation stämmer inte längre med det som behandlingshistoriken skrev "
          "när den bokfördes (raderna, numret, datumet eller texten): A2 (2025-02-04).",
          "Varnolt rättar inte detta själv"}},
        {"a posted voucher's lines removed",
         "DELETE FROM voucherLine WHERE voucherId = {A2}",
         false,
         found([](BooksCheck& c) {
             c.disagreeingSums = 2;
             c.vouchersWithoutLines = {"A2 (2025-02-04)"};
             c.vouchersUnlikeHistory = {"A2 (2025-02-04)"};
         }),
         {"En bokförd verifikation har inga rader: A2 (2025-02-04).",
          "Varnolt rättar inte detta själv"}},
        {"a posted voucher's line changed with its kept sum",
         "UPDATE voucherLine SET amount = amount + 10000 WHERE voucherId = {A2} AND account = 6110;"
         "UPDATE ledgerDaySum SET amount = amount + 10000 WHERE date = '2025-02-04' "
         "AND account = 6110",
         false,
         foundBeside([](BooksCheck& c) {
             c.unbalancedVouchers = {"A2 (2025-02-04)"};
             c.vouchersUnlikeHistory = {"A2 (2025-02-04)"};
         }),
         {"En bokförd verifikation balanserar inte: A2 (2025-02-04)."}},
        {"a posted voucher renumbered past a gap",
         "UPDATE voucher SET number = 4 WHERE id = {A2}",
         false,
         foundBeside([](BooksCheck& c) {
             c.missingVouchers = {"A2 (2025)"};
             c.vouchersUnlikeHistory = {"A4 (2025-02-04)"};
         }),
         {"Verifikationsnummer saknas i serien: A2 (2025)."}},
        // The ids in lower case still name their vouchers.
        {"a history row naming another voucher",
         "UPDATE auditEvent SET entityId = lower(entityId) WHERE kind = 'voucherPosted';"
         "UPDATE auditEvent SET entityId = '0c6e9a51-4b1d-4f7e-9a53-2d8f10b7c4e6' "
         "WHERE summary LIKE 'Bokförde A2 %'",
         false,
         foundBeside([](BooksCheck& c) {
             c.auditRowsWithoutVoucher = {"A2 (2025-02-04)"};
             c.vouchersWithoutHistory = {"A2 (2025-02-04)"};
         }),
         {"Behandlingshistoriken nämner en bokförd verifikation som inte längre finns: A2 "
          "(2025-02-04)."}},
        {"a kept sum on a day without lines",
         "INSERT INTO ledgerDaySum (fiscalYearId, date, account, amount, lineCount) "
         "SELECT fiscalYearId, '2025-02-06', 6110, 0, 0 FROM ledgerDaySum LIMIT 1",
         false,
         found([](BooksCheck& c) { c.disagreeingSums = 1; }),
         {"stämde inte med de bokförda raderna på ett ställe"}},
        {"a kept sum's count of lines changed",
         "UPDATE ledgerDaySum SET lineCount = lineCount + 1 WHERE date = '2025-02-04' "
         "AND account = 6110",
         false,
         found([](BooksCheck& c) { c.disagreeingSums = 1; }),
         {"stämde inte med de bokförda raderna på ett ställe"}},
        // Moved together, the lines and the kept sums agree and balance: only the posting's
        // history row still tells what was posted.
        {"a posted voucher's lines moved with their kept sums",
         "UPDATE voucherLine SET amount = amount + 100000 WHERE voucherId = {A2} AND account = "
         "6110;"
         "UPDATE voucherLine SET amount = amount - 100000 WHERE voucherId = {A2} AND account = "
         "1930;"
         "UPDATE ledgerDaySum SET amount = amount + 100000 WHERE date = '2025-02-04' "
         "AND account = 6110;"
         "UPDATE ledgerDaySum SET amount = amount - 100000 WHERE date = '2025-02-04' "
         "AND account = 1930",
         false,
         foundBeside([](BooksCheck& c) { c.vouchersUnlikeHistory = {"A2 (2025-02-04)"}; }),
         {"En bokförd verifikation stämmer inte längre med det som behandlingshistoriken skrev "
          "när den bokfördes (raderna, numret, datumet eller texten): A2 (2025-02-04)."}},
        {"a posted voucher's lines swapped in their order",
         "UPDATE voucherLine SET position = 1 - position WHERE voucherId = {A2}",
         false,
         foundBeside([](BooksCheck& c) { c.vouchersUnlikeHistory = {"A2 (2025-02-04)"}; }),
         {}},
        {"a posted voucher's text changed",
         "UPDATE voucher SET text = 'Annat' WHERE id = {A2}",
         false,
         foundBeside([](BooksCheck& c) { c.vouchersUnlikeHistory = {"A2 (2025-02-04)"}; }),
         {}},
        {"a posted voucher made a draft again",
         "UPDATE voucher SET status = 'draft', number = NULL WHERE id = {A2}",
         false,
         found([](BooksCheck& c) {
             c.disagreeingSums = 2;
             c.missingVouchers = {"A2 (2025)"};
             c.vouchersUnlikeHistory = {"A2 (2025-02-04)"};
         }),
         {}},
        {"a posting's history row deleted",
         "DELETE FROM auditEvent WHERE summary LIKE 'Bokförde A2 %'",
         false,
         foundBeside([](BooksCheck& c) { c.vouchersWithoutHistory = {"A2 (2025-02-04)"}; }),
         {"En bokförd verifikation saknar sin rad i behandlingshistoriken: A2 (2025-02-04)."}},
        // Another row beside it that tells other lines is no less a difference.
        {"a second history row of a posting with other lines",
         "INSERT INTO auditEvent (id, timestamp, kind, summary, entityId, appVersion) "
         "SELECT randomblob(16), timestamp, kind, replace(summary, '40.00', '1040.00'), entityId, "
         "appVersion FROM auditEvent WHERE summary LIKE 'Bokförde A2 %'",
         false,
         foundBeside([](BooksCheck& c) { c.vouchersUnlikeHistory = {"A2 (2025-02-04)"}; }),
         {}},
        {"a table rebuilt with a rule of its own",
         "CREATE TABLE other (voucherId BLOB NOT NULL PRIMARY KEY REFERENCES voucher(id) "
         "ON DELETE RESTRICT, start TEXT NOT NULL CHECK (start < '2025-01-01'), "
         "\"end\" TEXT NOT NULL); INSERT INTO other SELECT * FROM vatSettlement; "
         "DROP TABLE vatSettlement; ALTER TABLE other RENAME TO vatSettlement",
         false,
         foundBeside([](BooksCheck& c) { c.changedTables = {"vatSettlement"}; }),
         {"En tabell i företagets databas är inte längre som Varnolt skapade den; dess kolumner "
          "eller regler har ändrats: vatSettlement."}},
        // Without its key the table cannot be a parent: SQLite's foreign-key check then fails
        // instead of listing rows, and the changed table is what is told.
        {"a parent table rebuilt without its key",
         "CREATE TABLE other AS SELECT * FROM vatCode; DROP TABLE vatCode; "
         "ALTER TABLE other RENAME TO vatCode",
         false,
         foundBeside([](BooksCheck& c) { c.changedTables = {"vatCode"}; }),
         {"dess kolumner eller regler har ändrats: vatCode."}},
        {"a line of a closed year changed",
         "UPDATE voucherLine SET amount = amount + 10000 WHERE voucherId = {A2} AND account = 6110;"
         "UPDATE voucherLine SET amount = amount - 10000 WHERE voucherId = {A2} AND account = 1930",
         true,
         found([](BooksCheck& c) {
             c.disagreeingSums = 2;
             c.vouchersUnlikeHistory = {"A2 (2025-02-04)"};
             c.closingNotCarried = {"2025 \u2192 2026"};
         }),
         {"Ett stängt räkenskapsårs utgående balanser är inte längre nästa års ingående "
          "balanser: 2025 \u2192 2026."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CompanyFixture company(LegalForm::soleProprietorship);
        company.post(day("2025-02-03"), testing::rent, "Hyra");
        const auto second = company.post(day("2025-02-04"), {{6110, kr(40)}, {1930, kr(-40)}});
        company.post(day("2025-02-05"), {{6110, kr(60)}, {1930, kr(-60)}});
        if (c.closeTheYear) {
            (void)company.database.closeFiscalYear(company.year.id);
        }
        ASSERT_EQ(company.database.checkBooks(), BooksCheck{});

        auto other = unguarded(company);
        const auto id =
            other.fetchOne<std::string>("SELECT quote(id) FROM voucher WHERE id = ?", second.id);
        std::string change = c.change;
        for (auto at = change.find("{A2}"); at != std::string::npos;
             at = change.find("{A2}", at + id->size()))
            change.replace(at, 4, *id);
        other.execute(change);
        // The figures before the check are the changed lines' own, not the kept sums'.
        const auto lines = company.database.observeLedger(company.year.id).current();
        EXPECT_EQ(company.database.observeLedgerSums(company.year.id).current(),
                  LedgerSums::of(lines));
        EXPECT_EQ(company.database.accountBalances(company.year.id), lines.balances());
        // So are the bank's and the VAT's, which the check's sums then give again.
        const auto bank = company.database.observeBank().current();
        const auto vat = company.database.observeVat(company.year.id).current().lines;

        const BooksCheck check = company.database.checkBooks();
        EXPECT_EQ(check, c.expected);
        const std::string message = booksCheckMessage(check).value_or("");
        EXPECT_TRUE(message.starts_with("Bokföringen i företagets databas har ändrats utanför "
                                        "Varnolt, av ett annat program."))
            << message;
        for (const auto& text : c.told) {
            EXPECT_NE(message.find(text), std::string::npos) << text << "\n" << message;
        }
        EXPECT_EQ(message.find("rätt siffror"), std::string::npos) << message;
        expectKeptSumsAreTheLines(company.database);
        EXPECT_EQ(company.database.observeLedgerSums(company.year.id).current(),
                  LedgerSums::of(lines));
        EXPECT_EQ(company.database.observeBank().current(), bank);
        EXPECT_EQ(company.database.observeVat(company.year.id).current().lines, vat);
    }
}

// A file that fails SQLite's own check is told as damaged: nothing is written into it after that
// (no rebuild, no launch row, no posting) and nothing is read from it, also by a screen that read
// it before the verdict.
TEST(LedgerSumsTest, TheBooksCheckTellsADamagedFileAndWritesNothingIntoIt)
{
    CompanyFixture company;
    company.post(day("2025-02-03"), testing::rent, "Hyra");
    testing::damage(company.databaseFile());
    auto other = sqlite::Connection::open(company.databaseFile());
    const auto file = [&] {
        return other
            .fetchOne<std::string>("SELECT (SELECT count(*) FROM auditEvent) || '/' || "
                                   "(SELECT count(*) FROM voucher)")
            .value();
    };
    const auto before = file();
    const auto damaged = [](const std::exception_ptr& failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const StoreError& error) {
            return std::holds_alternative<StoreError::DamagedDatabase>(error.errorCase());
        } catch (...) {
            return false;
        }
    };
    std::atomic<int> journalsShown = 0;
    std::atomic<bool> journalRefused = false;
    const auto journal =
        company.database.observeVouchers(company.year.id)
            .start(
                immediateExecutor(),
                [&](const auto&) { ++journalsShown; },
                [&](std::exception_ptr failure) { journalRefused = damaged(failure); });
    auto& pool = AppDatabaseAccess::writer(company.database);
    ASSERT_TRUE(pool.waitForObservations(std::chrono::seconds(10)));
    ASSERT_EQ(journalsShown, 1);

    const BooksCheck check = company.database.checkBooks();
    BooksCheck expected;
    expected.damaged = true;
    EXPECT_EQ(check, expected);
    EXPECT_EQ(booksCheckMessage(check),
              "Företagets databas är skadad: SQLite:s kontroll av filen hittade fel. Varnolt "
              "skriver inte längre något i den och visar inga siffror ur den, eftersom de inte "
              "går att lita på. Avsluta först Varnolt och alla AI-program som använder "
              "företaget. Lägg sedan tillbaka en säkerhetskopia av databasen som du har sparat "
              "under Export och arkiv.");
    ASSERT_TRUE(pool.waitForObservations(std::chrono::seconds(10)));
    EXPECT_TRUE(journalRefused);
    EXPECT_EQ(journalsShown, 1);
    const auto& db = company.database;
    const std::vector<std::pair<const char*, std::function<void()>>> refused{
        {"the launch row",
         [&] {
             db.logLaunch();
         }},
        {"a posting",
         [&] {
             (void)company.post(day("2025-02-04"), testing::rent);
         }},
        {"the overview's sums",
         [&] {
             (void)db.observeLedgerSums(company.year.id).current();
         }},
        {"the balances",
         [&] {
             (void)db.accountBalances(company.year.id);
         }},
        {"the journal",
         [&] {
             (void)db.observeVouchers(company.year.id).current();
         }},
        {"the general ledger",
         [&] {
             (void)db.observeLedger(company.year.id).current();
         }},
    };
    for (const auto& [what, run] : refused) {
        SCOPED_TRACE(what);
        try {
            run();
            ADD_FAILURE() << "not refused";
        } catch (...) {
            EXPECT_TRUE(damaged(std::current_exception()));
        }
    }
    EXPECT_EQ(company.database.checkBooks(), expected);
    EXPECT_FALSE(company.database.booksCheckDue());
    EXPECT_EQ(file(), before);
}

// Another program moves every kept sum through the gate that posting opens, as it could before the
// gate was one only Varnolt's connections have.
void moveTheKeptSums(const CompanyFixture& company)
{
    auto other = sqlite::Connection::open(company.databaseFile());
    other.execute("INSERT INTO ledgerSumWrite VALUES (1);"
                  "UPDATE ledgerDaySum SET amount = amount + 100000;"
                  "DELETE FROM ledgerSumWrite");
}

// Another program with a gate of its own (it defines the gate's function itself) moves 1930's
// kept sum at any moment of a running check. No figure read after the next look for other
// programs' writes (each tool call and the app's refresh make one) comes from the moved sum:
// neither one the check vouched for in a snapshot taken before the move, nor one read while the
// check's rebuild was still being committed.
TEST(LedgerSumsTest, NoFigureIsReadFromSumsMovedBehindARunningCheck)
{
    CompanyFixture company;
    company.post(day("2025-02-03"), testing::rent, "Hyra");
    const auto truth = company.database.accountBalances(company.year.id);
    auto other = sqlite::Connection::open(company.databaseFile());
    ASSERT_EQ(testing::openLedgerSumGate(other.handle()), SQLITE_OK);
    std::minstd_rand random(7);
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        auto check = std::async(std::launch::async, [&] { return company.database.checkBooks(); });
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
        other.execute("INSERT INTO ledgerSumWrite VALUES (1);"
                      "UPDATE ledgerDaySum SET amount = amount + 100000 WHERE account = 1930;"
                      "DELETE FROM ledgerSumWrite");
        (void)company.database.checkGuardsIfSchemaChanged();
        std::atomic<bool> settled{false};
        auto reader = std::async(std::launch::async, [&] {
            int wrong = 0;
            do {
                wrong += company.database.accountBalances(company.year.id) == truth ? 0 : 1;
            } while (!settled);
            return wrong;
        });
        (void)check.get();
        // The checks the next calls start, as long as one is due.
        while (company.database.booksCheckDue()) {
            (void)company.database.checkBooks();
        }
        settled = true;
        EXPECT_EQ(reader.get(), 0);
        EXPECT_TRUE(company.database.checkLedgerSums().empty());
    }
}

// A check whose screen or program is ending stops, leaves the books as they were and tells
// nothing; the next check finds it all again.
TEST(LedgerSumsTest, AStoppedBooksCheckEndsWithoutWriting)
{
    CompanyFixture company;
    company.post(day("2025-02-03"), testing::rent, "Hyra");
    moveTheKeptSums(company);
    const auto before = company.auditLog().size();
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THAT([&] { (void)company.database.checkBooks(stop.get_token()); },
                ::testing::Throws<DatabaseError>(
                    ::testing::Property(&DatabaseError::code, SQLITE_INTERRUPT)));
    EXPECT_EQ(company.auditLog().size(), before);
    EXPECT_FALSE(company.database.checkLedgerSums().empty());
    EXPECT_TRUE(company.database.checkBooks().rebuiltSums);
}

// A check whose rebuild waits for the write lock, held by another program or by a write of this
// one, stops waiting once its stop is asked for, while the lock is still held, and leaves the
// books as they were.
TEST(LedgerSumsTest, AStoppedBooksCheckGivesUpItsWaitForTheWriteLock)
{
    for (const bool anotherProgram : {true, false}) {
        SCOPED_TRACE(anotherProgram ? "another program's lock" : "a write of this program");
        CompanyFixture company;
        company.post(day("2025-02-03"), testing::rent, "Hyra");
        moveTheKeptSums(company);
        auto other = sqlite::Connection::open(company.databaseFile());
        ASSERT_TRUE(company.database.booksCheckDue());
        const auto before = company.auditLog().size();

        std::promise<void> release;
        std::promise<void> held;
        std::thread writer;
        if (anotherProgram) {
            other.execute("BEGIN IMMEDIATE");
        } else {
            writer = std::thread([&] {
                write(company.database, [&](sqlite::Connection&) {
                    held.set_value();
                    release.get_future().wait();
                });
            });
            held.get_future().wait();
        }

        std::stop_source stop;
        auto check = std::async(std::launch::async,
                                [&] { return company.database.checkBooks(stop.get_token()); });
        // Its reading is done once it is no longer due: what is left is the rebuild.
        ASSERT_TRUE(testing::eventually([&] { return !company.database.booksCheckDue(); }));
        stop.request_stop();
        const bool ended = testing::eventually(
            [&] { return check.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        if (anotherProgram) {
            other.execute("ROLLBACK");
        } else {
            release.set_value();
            writer.join();
        }
        EXPECT_TRUE(ended) << "the check waited for the lock until it was let go";
        EXPECT_THAT([&] { (void)check.get(); },
                    ::testing::Throws<DatabaseError>(
                        ::testing::Property(&DatabaseError::code, SQLITE_INTERRUPT)));
        EXPECT_EQ(company.auditLog().size(), before);
        EXPECT_FALSE(company.database.checkLedgerSums().empty());
        EXPECT_TRUE(company.database.checkBooks().rebuiltSums);
    }
}

TEST(LedgerSumsTest, TheBooksCheckReportsOrphansAndUnbalancedVouchersAndWritesNothing)
{
    CompanyFixture company;
    company.post(day("2025-02-03"), testing::rent, "Hyra");
    const auto second = company.post(day("2025-02-04"), {{6110, kr(40)}, {1930, kr(-40)}});
    auto other = sqlite::Connection::open(company.databaseFile());
    // What another program could do: a line moved with its guard dropped (its kept sum moved
    // along), and a year deleted with foreign keys off, as the sqlite3 command line starts.
    other.execute("PRAGMA foreign_keys = OFF;"
                  "DROP TRIGGER voucherLine_update_draft_only;"
                  "INSERT INTO ledgerSumWrite VALUES (1);"
                  "UPDATE ledgerDaySum SET amount = amount + 1 WHERE account = 6110;"
                  "DELETE FROM ledgerSumWrite;");
    other.execute(
        "UPDATE voucherLine SET amount = amount + 1 WHERE account = 6110 AND voucherId = ?",
        second.id);
    other.execute("INSERT INTO fiscalYear VALUES (X'01', '2030-01-01', '2030-12-31', 'open');"
                  "INSERT INTO openingBalance VALUES (X'01', 1930, 100), (X'01', 2081, -100);"
                  "DELETE FROM fiscalYear WHERE id = X'01'");
    const auto file = [&] {
        return read(company.database, [](sqlite::Connection& db) {
            return db
                .fetchOne<std::string>("SELECT (SELECT count(*) FROM auditEvent) || '/' || "
                                       "(SELECT group_concat(amount) FROM ledgerDaySum)")
                .value();
        });
    };
    const auto before = file();

    const BooksCheck check = company.database.checkBooks();
    BooksCheck expected;
    expected.unbalancedVouchers = {"A2 (2025-02-04)"};
    expected.vouchersUnlikeHistory = {"A2 (2025-02-04)"};
    expected.orphans = {{"openingBalance", "fiscalYear", 2}};
    EXPECT_EQ(check, expected);
    EXPECT_EQ(booksCheckMessage(check),
              "Bokföringen i företagets databas har ändrats utanför Varnolt, av ett annat "
              "program.\n\n"
              "En bokförd verifikation balanserar inte: A2 (2025-02-04).\n\n"
              "En bokförd verifikation stämmer inte längre med det som behandlingshistoriken "
              "skrev när den bokfördes (raderna, numret, datumet eller texten): A2 "
              "(2025-02-04).\n\n"
              "Uppgifter i bokföringen hänvisar till något som saknas: 2 ingående balanser till "
              "räkenskapsår som inte finns.\n\n"
              "Varnolt rättar inte detta själv och har inte ändrat något av det. Ta reda på vilket "
              "program som ändrade bokföringen. Behöver du lägga tillbaka en "
              "säkerhetskopia från tiden före ändringen, avsluta då först Varnolt och alla "
              "AI-program som använder företaget.");
    EXPECT_EQ(file(), before);
}

// A day's sum an earlier version kept NULL, after its day's lines once went beyond the range of an
// amount, never stays in the way: one whose lines fit again (or only passed beyond the range on
// the way) is summed afresh by the upgrade; one whose lines still sum beyond any amount refuses the
// year by name until a correction of the same day takes the amount out, and then the year reads.
TEST(LedgerSumsTest, ADaySumAnEarlierVersionLeftBeyondTheRangeIsSummedAgainOrNamed)
{
    CompanyFixture company;
    const Voucher rent = company.post(day("2025-02-03"), testing::rent, "Hyra");
    const Money huge{9'223'372'036'854'770'000};
    const Uuid legacy = Uuid::random();
    {
        // As an earlier version left the books: an amount far past the bound on the rent's day,
        // its day's kept sum on 5010 NULL.
        auto older = sqlite::Connection::open(company.databaseFile());
        older.execute("DROP TRIGGER voucher_posted_adds_to_ledgerDaySum");
        older.execute("INSERT INTO voucher (id, fiscalYearId, series, date, text, counterparty, "
                      "status, createdAt) SELECT ?, fiscalYearId, series, date, 'Stort', "
                      "counterparty, 'draft', createdAt FROM voucher WHERE id = ?",
                      legacy,
                      rent.id);
        older.execute("INSERT INTO voucherLine (id, voucherId, position, account, amount) "
                      "VALUES (?, ?, 0, 5010, ?), (?, ?, 1, 2081, ?)",
                      Uuid::random(),
                      legacy,
                      huge.ore,
                      Uuid::random(),
                      legacy,
                      -huge.ore);
        older.execute("UPDATE voucher SET status = 'posted', number = 2, postedAt = createdAt "
                      "WHERE id = ?",
                      legacy);
        older.execute("INSERT INTO ledgerSumWrite (isOpen) VALUES (1);"
                      "UPDATE ledgerDaySum SET amount = NULL, lineCount = 2 WHERE account = 5010;");
        older.execute("INSERT INTO ledgerDaySum SELECT fiscalYearId, date, 2081, ?, 1 "
                      "FROM ledgerDaySum WHERE account = 5010",
                      -huge.ore);
        older.execute("DELETE FROM ledgerSumWrite;"
                      // Stands in for the earlier trigger, which the upgrade replaces.
                      "CREATE TRIGGER voucher_posted_adds_to_ledgerDaySum AFTER UPDATE ON voucher "
                      "WHEN 0 BEGIN SELECT 1; END;"
                      "DROP INDEX ledgerDaySum_account;"
                      "DELETE FROM appliedMigration WHERE id = '021_ledger_sums_never_null'");
    }
    const AppDatabase upgraded = company.reopen();
    const std::string named = "Räkenskapsåret går inte att summera: verifikation A2 (2025-02-03) "
                              "har ett belopp större än 999\u00A0999\u00A0999\u00A0999\u00A0999,99 "
                              "kr, som en tidigare version av Varnolt tog emot. Gör en rättelse av "
                              "den med samma datum, så går året att läsa igen.";
    for (const bool checked : {false, true}) {
        SCOPED_TRACE(checked ? "after the books check" : "before it");
        if (checked) {
            (void)upgraded.checkBooks();
        }
        EXPECT_THAT([&] { (void)upgraded.observeLedgerSums(company.year.id).current(); },
                    ::testing::ThrowsMessage<SumsBeyondTheBooksError>(named));
        EXPECT_THAT([&] { (void)upgraded.accountBalances(company.year.id); },
                    ::testing::ThrowsMessage<SumsBeyondTheBooksError>(named));
    }

    // The correction, though its amount is past the bound, takes the amount out again.
    upgraded.reverse(legacy, day("2025-02-03"));
    const auto expectTheYearReads = [&](const AppDatabase& database) {
        EXPECT_EQ(database.checkLedgerSums(), std::vector<LedgerSumDisagreement>{});
        const auto balances = database.observeLedger(company.year.id).current().balances();
        EXPECT_EQ(database.accountBalances(company.year.id), balances);
        EXPECT_EQ(database.observeLedgerSums(company.year.id).current().balances(), balances);
    };
    expectTheYearReads(upgraded);
    const auto kept = keptSums(upgraded);

    // A sum kept NULL though its lines fit (they only passed beyond the range on the way, or a
    // correction brought them back) is summed again by the upgrade.
    {
        auto older = sqlite::Connection::open(company.databaseFile());
        older.execute("INSERT INTO ledgerSumWrite (isOpen) VALUES (1);"
                      "UPDATE ledgerDaySum SET amount = NULL;"
                      "DELETE FROM ledgerSumWrite;"
                      "DROP INDEX ledgerDaySum_account;"
                      "DELETE FROM appliedMigration WHERE id = '021_ledger_sums_never_null'");
    }
    const AppDatabase again = company.reopen();
    expectTheYearReads(again);
    EXPECT_EQ(keptSums(again), kept);
}

// Posting refuses what would take a kept sum beyond the bound of the books, so none ever goes
// beyond the range of an amount; the year reads whole.
TEST(LedgerSumsTest, PostingRefusesADaySumBeyondTheBound)
{
    CompanyFixture company;
    const Money half{Money::largestInBooks.ore / 2 + 1};
    company.post(day("2025-02-03"), {{1930, half}, {2081, -half}});
    EXPECT_THAT(
        [&] {
            company.post(day("2025-02-03"), {{1930, half}, {2081, -half}});
        },
        testing::ThrowsCase<BookkeepingError>(BookkeepingError::SumTooLarge{1930}));
    company.post(day("2025-02-04"), testing::rent, "Hyra");
    expectKeptSumsAreTheLines(company.database);
    EXPECT_NO_THROW((void)company.database.observeVat(company.year.id).current());
}

} // namespace
} // namespace varnolt
