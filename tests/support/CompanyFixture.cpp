/*
 * Builds companies, vouchers and observers for tests that run against a real database file.
 * CompanyFixture opens and sets up a company in its constructor, and its draft and post helpers go
 * through voucherDraft before AppDatabase posts the result. HeldWrite and openLedgerSumGate work
 * on raw SQLite connections instead, to play another program on the same file. QueueExecutor holds
 * deliveries back until the test runs them, so a test commits, calls settle, and then looks at
 * what was delivered.
 */
#include "support/CompanyFixture.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <stdexcept>

#include <sqlite3.h>

#include "core/books/Account.h"
#include "database/Migrations.h"
#include "database/internal/Access.h"
#include "database/internal/sqlite/Connection.h"

namespace varnolt::testing {

std::vector<std::int64_t> longestNamedAccounts(std::size_t count)
{
    std::vector<Account> chart = BASChart::starter();
    chart.insert(chart.end(), BASChart::limitedCompany().begin(), BASChart::limitedCompany().end());
    // Letters, not bytes: "å", "ä" and "ö" take two bytes each.
    const auto letters = [](const std::string& name) {
        // Continuation bytes in UTF-8 have the form 10xxxxxx, so skipping them counts characters:
        // "Löner" is 6 bytes but counts as 5.
        return std::ranges::count_if(name, [](char c) { return (c & 0xC0) != 0x80; });
    };
    // Stable, so names of equal length keep their chart order and the result is the same on every
    // run.
    std::ranges::stable_sort(chart, std::ranges::greater{}, [&](const Account& account) {
        return letters(account.name);
    });
    std::vector<std::int64_t> numbers;
    for (std::size_t i = 0; i < std::min(count, chart.size()); ++i)
        numbers.push_back(chart[i].number);
    return numbers;
}

Company exampleCompany(LegalForm legalForm)
{
    Company company;
    company.id = Uuid::random();
    company.name = legalForm == LegalForm::limitedCompany ? "Exempel AB" : "Exempel Konsult";
    company.organizationNumber =
        legalForm == LegalForm::limitedCompany ? "556677-8899" : "19800101-1234";
    company.legalForm = legalForm;
    if (legalForm == LegalForm::limitedCompany) {
        company.registeredOffice = "Lund";
    }
    company.accountingMethod = AccountingMethod::cash;
    company.streetAddress = "Storgatan 1";
    company.postalCode = "222 22";
    company.city = "Lund";
    company.email = "info@exempel.se";
    company.phone = "046-12 34 56";
    company.vatNumber = "SE556677889901";
    company.vatPeriod = VatPeriod::quarter;
    company.hasFTax = true;
    company.bankgiro = "123-4567";
    company.paymentTermsDays = 30;
    company.firstInvoiceNumber = 1;
    return company;
}

void makeOlderDatabase(const std::filesystem::path& folder, std::string_view lastMigration)
{
    std::filesystem::create_directories(folder);
    auto older = sqlite::Connection::open(folder / AppDatabase::databaseFilename);
    // WAL mode is stored in the file itself, so it is still in force when the file is opened
    // again.
    older.execute("PRAGMA journal_mode = WAL");
    migrate(older, lastMigration);
    older.close();
}

namespace {

// Opens and sets up in one expression, so that the fixture can initialise its database member with
// a company already in it.
AppDatabase setUpCompany(const std::filesystem::path& folder,
                         const Clock& clock,
                         const Company& company,
                         const FiscalYear& year)
{
    auto database = AppDatabase::onDisk(folder, clock);
    database.setUp(company, year);
    return database;
}

} // namespace

// Members are initialised in the order of their declaration, so folder, clock, company and year
// are ready when database needs them. They are destroyed in reverse, so the database goes before
// its temporary folder.
CompanyFixture::CompanyFixture(LegalForm legalForm)
    : clock(utc("2025-03-15 09:00:00"))
    , company(exampleCompany(legalForm))
    , year(FiscalYear::calendarYear(2025))
    , database(setUpCompany(folder / "company", clock, company, year))
{}

// SQLite keeps functions per connection, so this opens the gate for the given connection and no
// other. The name and the zero arguments must match the call in the SQL.
int openLedgerSumGate(sqlite3* connection)
{
    return sqlite3_create_function_v2(
        connection,
        "varnolt_ledger_sum_gate",
        0,
        SQLITE_UTF8,
        nullptr,
        [](sqlite3_context* context, int, sqlite3_value**) { sqlite3_result_int(context, 1); },
        nullptr,
        nullptr,
        nullptr);
}

HeldWrite::HeldWrite(const std::filesystem::path& databaseFile)
{
    // Without SQLITE_OPEN_CREATE a missing file is an error rather than a new empty database.
    // BEGIN IMMEDIATE takes the write lock now; a plain BEGIN would wait for the first write and
    // hold nobody up.
    if (sqlite3_open_v2(databaseFile.c_str(), &m_connection, SQLITE_OPEN_READWRITE, nullptr)
            != SQLITE_OK
        || sqlite3_exec(m_connection, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        // The text belongs to the connection, so it is copied before the close. The close is
        // needed here because a constructor that throws gets no destructor call.
        const std::string message = sqlite3_errmsg(m_connection);
        sqlite3_close(m_connection);
        throw std::runtime_error("The write could not be held: " + message);
    }
}

HeldWrite::~HeldWrite()
{
    release();
}

void HeldWrite::release()
{
    // A null connection means already released, so calling release() and then destroying the
    // object is fine.
    if (!m_connection)
        return;
    sqlite3_exec(m_connection, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(m_connection);
    m_connection = nullptr;
}

AppDatabase CompanyFixture::reopen() const
{
    return AppDatabase::onDisk(companyFolder(), clock);
}

VoucherDetail voucherDraft(const Uuid& fiscalYearId,
                           Day date,
                           const std::vector<Line>& lines,
                           std::string text,
                           std::string counterparty,
                           Instant createdAt,
                           VoucherSeries series)
{
    VoucherDetail detail;
    detail.voucher.id = Uuid::random();
    detail.voucher.fiscalYearId = fiscalYearId;
    detail.voucher.series = series;
    detail.voucher.date = date;
    detail.voucher.text = std::move(text);
    detail.voucher.counterparty = std::move(counterparty);
    detail.voucher.createdAt = createdAt;
    for (const auto& line : lines) {
        VoucherLine voucherLine;
        voucherLine.id = Uuid::random();
        voucherLine.voucherId = detail.voucher.id;
        // The size before the push is the position, counted from 0: for rent, 5010 gets 0 and 1930
        // gets 1.
        voucherLine.position = static_cast<std::int64_t>(detail.lines.size());
        voucherLine.account = line.account;
        voucherLine.amount = line.amount;
        voucherLine.note = line.note;
        detail.lines.push_back(voucherLine);
    }
    return detail;
}

VoucherDetail CompanyFixture::draft(Day date,
                                    const std::vector<Line>& lines,
                                    std::string text,
                                    VoucherSeries series) const
{
    return voucherDraft(
        year.id, date, lines, std::move(text), "Kontorsvaruhuset", clock.now(), series);
}

Voucher CompanyFixture::post(Day date,
                             const std::vector<Line>& lines,
                             std::string text,
                             VoucherSeries series) const
{
    return database.post(draft(date, lines, std::move(text), series));
}

void CompanyFixture::postAtTheBound(Day date, int first, int count) const
{
    // Read once, before the loop; accounts made below are not added, as later rounds use other
    // numbers.
    std::set<std::int64_t> chart;
    for (const Account& account : database.observeAccounts().current())
        chart.insert(account.number);
    for (int i = first; i < first + count; ++i) {
        // Accounts of their own keep a single bound amount on each, so it is the totals across
        // accounts that grow too large. With first 0 the first voucher moves 1600 and 3100 and is
        // called "Stor 1"; a later call can go on from first + count.
        const std::int64_t income = 3100 + i;
        const std::int64_t claim = 1600 + i;
        for (const std::int64_t number : {income, claim})
            if (!chart.contains(number))
                database.save(Account{number, "Konto " + std::to_string(number), true});
        post(date,
             {{claim, Money::largestInBooks}, {income, -Money::largestInBooks}},
             "Stor " + std::to_string(i + 1));
    }
}

std::vector<AuditEvent> CompanyFixture::auditLog() const
{
    auto events = database.observeAuditLog().current();
    std::reverse(events.begin(), events.end());
    return events;
}

std::vector<std::string> CompanyFixture::auditSummaries() const
{
    std::vector<std::string> summaries;
    for (const auto& event : auditLog()) {
        summaries.push_back(event.summary);
    }
    return summaries;
}

std::vector<AuditEvent> CompanyFixture::auditLogSince(std::size_t before) const
{
    auto events = auditLog();
    // The cut is limited to the log's length, so a count beyond it gives an empty list. With 5
    // rows and before 3, the last 2 remain.
    events.erase(events.begin(),
                 events.begin() + static_cast<std::ptrdiff_t>(std::min(before, events.size())));
    return events;
}

Executor QueueExecutor::executor()
{
    // The job may arrive from another thread, hence the lock. The returned function holds a
    // pointer to this queue, which must outlive whatever still calls it.
    return [this](std::function<void()> job) {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    };
}

std::size_t QueueExecutor::runPending()
{
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(m_mutex);
            if (m_jobs.empty()) {
                return ran;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Run outside the lock: a job that queues another would otherwise lock the same mutex
        // twice and hang.
        job();
        ++ran;
    }
}

std::size_t QueueExecutor::settle(const AppDatabase& database)
{
    // Waiting comes first, so that the deliveries are in the queue before it is emptied. A timeout
    // marks the test as failed but still runs what has arrived.
    EXPECT_TRUE(AppDatabaseAccess::writer(database).waitForObservations(std::chrono::seconds(10)));
    return runPending();
}

} // namespace varnolt::testing
