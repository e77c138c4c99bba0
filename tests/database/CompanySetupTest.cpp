/*
 * Checks how a bookkeeping database is given its company and how that company is edited
 * afterwards. The first group of tests starts from an on-disk database without a company, calls
 * setUp or save, and reads the result back through the observe functions: company, fiscal years,
 * chart of accounts, booking templates and audit log. The second group starts from a fixture that
 * already has a company and checks what a save writes to the audit log. Refused calls are followed
 * by reads showing that the stored data and the log stayed as they were.
 */
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/books/BookkeepingError.h"
#include "database/DatabaseError.h"
#include "database/internal/Frame.h"
#include "database/internal/tables/BooksTables.h"
#include "support/CompanyFixture.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::day;
using testing::exampleCompany;
using testing::FakeClock;
using testing::TempDir;
using testing::ThrowsCase;
using testing::ThrowsMessage;

// Kept in one place because setUp and save must both surface the same text when a second company
// is refused.
const std::string secondCompanyMessage =
    "Databasen har redan ett företag. Lägg till ett nytt företag i stället.";

// Matches on the message and on the extended code, so a refusal with the same text raised outside
// the trigger would not pass. The code is SQLite's constraint error 19 with sub-code 7 in the next
// byte: 19 + 7 * 256 = 1811.
auto refusedBySchema(const std::string& message)
{
    return ::testing::Throws<DatabaseError>(::testing::AllOf(
        ::testing::Property(&DatabaseError::errorMessage, ::testing::StrEq(message)),
        ::testing::Property(&DatabaseError::extendedCode, 1811))); // SQLITE_CONSTRAINT_TRIGGER
}

// Each call draws a new id, so two years with equal dates still compare as different. Keep the
// returned value if the stored year is to be compared with it later.
FiscalYear year(const char* start, const char* end)
{
    return FiscalYear{Uuid::random(), day(start), day(end), FiscalYearStatus::open};
}

// A company database that is not set up yet.
class EmptyDatabaseTest : public ::testing::Test
{
protected:
    // Gives the events in the order the expectations index them: for a limited company that is
    // company, accounts, templates and fiscal year at 0 to 3. The observed list comes the other
    // way round, hence the reversal.
    std::vector<AuditEvent> auditLog() const
    {
        auto events = database.observeAuditLog().current();
        std::reverse(events.begin(), events.end());
        return events;
    }

    // Returns a vector by value, so a chart taken before setUp stays unchanged and can be compared
    // with a later one. The same holds for templates().
    std::vector<Account> accounts() const { return database.observeAccounts().current(); }

    std::vector<BookingTemplate> templates() const { return database.observeTemplates().current(); }

    // The order of these three members matters. The database is initialised from the folder and
    // the clock, so both must be declared before it, and destruction in reverse order lets the
    // database go first.
    TempDir folder;
    FakeClock clock{testing::utc("2025-02-01 08:00:00")};
    AppDatabase database = AppDatabase::onDisk(folder / "company", clock);
};

TEST_F(EmptyDatabaseTest, ALimitedCompanyGetsItsAccountsTemplatesAndFirstYear)
{
    // An account already in the chart keeps its own name.
    write(database, [](sqlite::Connection& connection) {
        // Written before setUp, so that adding the limited company's accounts meets a number that
        // is already taken. The name check on 2081 further down fails if setUp overwrites the row.
        insert(connection, Account{2081, "Aktiekapital (eget namn)", true});
    });
    const auto templatesBefore = templates();
    const auto company = exampleCompany(LegalForm::limitedCompany);
    // March 2025 to August 2026 is 12 + 6 = 18 months, the longest year that is accepted. The
    // refusal cases further down go just past this limit.
    const auto first = year("2025-03-01", "2026-08-31");

    database.setUp(company, first);

    EXPECT_EQ(database.observeCompany().current(), company);
    EXPECT_EQ(database.observeFiscalYears().current(), std::vector<FiscalYear>{first});

    const auto chart = accounts();
    // Yields nullopt for a missing number, so the loop below can report a missing account through
    // ASSERT_TRUE before anything is dereferenced.
    auto find = [&](std::int64_t number) -> std::optional<Account> {
        for (const auto& account : chart) {
            if (account.number == number) {
                return account;
            }
        }
        return std::nullopt;
    };
    for (const auto& account : BASChart::limitedCompany()) {
        SCOPED_TRACE(account.number);
        ASSERT_TRUE(find(account.number));
        EXPECT_TRUE(find(account.number)->isActive);
    }
    EXPECT_EQ(find(2081)->name, "Aktiekapital (eget namn)");
    EXPECT_EQ(find(2099)->name, "Årets resultat");
    // The sole proprietor's accounts 2010 to 2019 are deactivated, not required to be gone. Both
    // ends of the range are included.
    for (const auto& account : chart) {
        if (account.number >= 2010 && account.number <= 2019) {
            EXPECT_FALSE(account.isActive) << account.number;
        }
    }

    const auto list = templates();
    for (const auto& bookingTemplate : list) {
        for (const auto& line : bookingTemplate.lines) {
            // A remaining template with a line on one of these accounts would propose a booking on
            // an account that has just been made inactive.
            EXPECT_FALSE(line.account >= 2010 && line.account <= 2019) << bookingTemplate.name;
        }
    }
    // Guards the subtractions below. The size is unsigned, so with fewer than five templates
    // size() - 5 would wrap round to a huge index.
    ASSERT_GE(list.size(), 5u);
    std::int64_t highestKept = 0;
    // Covers everything except the last five templates, which are the added ones. Writing i + 5 on
    // the left avoids an unsigned subtraction, and highestKept stays 0 if no earlier template is
    // left.
    for (std::size_t i = 0; i + 5 < list.size(); ++i) {
        highestKept = std::max(highestKept, list[i].sortOrder);
    }
    std::vector<std::string> added;
    for (std::size_t i = list.size() - 5; i < list.size(); ++i) {
        added.push_back(list[i].name);
        // The new templates continue the numbering without a gap. If the highest kept sort order
        // were 7, the offsets 0 to 4 would give 8, 9, 10, 11 and 12.
        EXPECT_EQ(list[i].sortOrder,
                  highestKept + static_cast<std::int64_t>(i - (list.size() - 5)) + 1);
    }
    EXPECT_EQ(added,
              (std::vector<std::string>{"Inbetalning av aktiekapital",
                                        "Aktieägartillskott",
                                        "Lån från ägaren",
                                        "Återbetalning av lån till ägaren",
                                        "Debiterad preliminärskatt (bolagets F-skatt)"}));
    // Taking off the five added templates leaves the kept ones. They must be fewer than before
    // setUp, which proves that at least one starter template was removed.
    EXPECT_LT(list.size() - 5, templatesBefore.size()) << "owner templates on 2010-2019 went";

    const auto events = auditLog();
    // One setUp writes one event per kind of change, not one per account or template. The indexing
    // below needs exactly four, so this check stops the test if the number differs.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, AuditKind::companyChanged);
    EXPECT_EQ(events[0].summary, "Registrerade Exempel AB (Aktiebolag, Kontantmetoden)");
    EXPECT_EQ(events[0].entityId, company.id.text());
    EXPECT_EQ(events[1].kind, AuditKind::accountChanged);
    EXPECT_EQ(events[1].summary,
              "Kontoplan för aktiebolag: lade till 2081, 2086, 2091, 2093, 2098, 2099, 2512, "
              "2518, 2893, 2898, 8811, 8819, 8910, inaktiverade 2010–2019");
    // The event covers a whole group of accounts, so there is no single entity to point at.
    EXPECT_EQ(events[1].entityId, std::nullopt);
    EXPECT_EQ(events[2].kind, AuditKind::templateChanged);
    EXPECT_EQ(events[2].summary,
              "Mallar för aktiebolag: Inbetalning av aktiekapital, Aktieägartillskott, Lån från "
              "ägaren, Återbetalning av lån till ägaren, Debiterad preliminärskatt (bolagets "
              "F-skatt)");
    EXPECT_EQ(events[3].kind, AuditKind::fiscalYearCreated);
    EXPECT_EQ(events[3].summary, "Skapade räkenskapsår 2025-03-01 – 2026-08-31");
    EXPECT_EQ(events[3].entityId, first.id.text());
}

// The edge case of the numbering checked above: with no kept template the highest sort order
// counts as 0, so the five new ones get 1 to 5.
TEST_F(EmptyDatabaseTest, WithoutTemplatesTheLimitedCompanysTemplatesStartAtOne)
{
    write(database, [](sqlite::Connection& connection) {
        connection.execute("DELETE FROM bookingTemplate");
    });
    database.setUp(exampleCompany(), year("2025-01-01", "2025-12-31"));
    std::vector<std::int64_t> orders;
    for (const auto& bookingTemplate : templates()) {
        orders.push_back(bookingTemplate.sortOrder);
    }
    EXPECT_EQ(orders, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
}

TEST_F(EmptyDatabaseTest, ASoleProprietorshipKeepsTheStarterChart)
{
    const auto chartBefore = accounts();
    const auto templatesBefore = templates();
    const auto company = exampleCompany(LegalForm::soleProprietorship);
    // A first year may start in the middle of a calendar year for a sole proprietorship, as long
    // as it ends on 31 December.
    database.setUp(company, year("2025-03-01", "2025-12-31"));
    EXPECT_EQ(accounts(), chartBefore);
    EXPECT_EQ(templates(), templatesBefore);
    const auto events = auditLog();
    // Two events instead of the limited company's four, because neither the chart nor the
    // templates were changed.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].summary, "Registrerade Exempel Konsult (Enskild firma, Kontantmetoden)");
    EXPECT_EQ(events[1].summary, "Skapade räkenskapsår 2025-03-01 – 2025-12-31");
}

// These refusals are BookkeepingErrors, not errors from the schema. All cases share one database,
// which works because a refused setUp leaves it empty for the next case.
TEST_F(EmptyDatabaseTest, ASetUpIsRefusedBeforeAnythingIsWritten)
{
    auto invoiceMethod = exampleCompany();
    invoiceMethod.accountingMethod = AccountingMethod::invoice;

    struct Case
    {
        const char* name;
        Company company;
        FiscalYear firstYear;
        const char* message;
    };

    // Each input breaks a single rule. The sole proprietor's year is 12 full months but crosses
    // new year. March 2025 to September 2026 is 19 months, one too many. The year ending
    // 2026-08-30 is within 18 months but stops a day before the month does.
    const std::vector<Case> cases{
        {"invoice method",
         invoiceMethod,
         year("2025-01-01", "2025-12-31"),
         "Faktureringsmetoden stöds inte ännu."},
        {"sole proprietor across new year",
         exampleCompany(LegalForm::soleProprietorship),
         year("2025-03-01", "2026-02-28"),
         "En enskild firma måste ha kalenderår som räkenskapsår."},
        {"limited company over 18 months",
         exampleCompany(),
         year("2025-03-01", "2026-09-30"),
         "Ett räkenskapsår ska sluta sista dagen i en månad och vara högst 18 månader "
         "(bokföringslagen 3 kap)."},
        {"limited company not ending at a month's end",
         exampleCompany(),
         year("2025-03-01", "2026-08-30"),
         "Ett räkenskapsår ska sluta sista dagen i en månad och vara högst 18 månader "
         "(bokföringslagen 3 kap)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT([&] { database.setUp(c.company, c.firstYear); },
                    ThrowsMessage<BookkeepingError>(c.message));
    }
    // Checked once after the loop: anything left behind by one of the cases would show up here.
    EXPECT_EQ(database.observeCompany().current(), std::nullopt);
    EXPECT_TRUE(database.observeFiscalYears().current().empty());
    EXPECT_TRUE(auditLog().empty());
}

TEST_F(EmptyDatabaseTest, ASecondSetUpIsRefusedAndChangesNothing)
{
    database.setUp(exampleCompany(), year("2025-01-01", "2025-12-31"));
    // Counts and lists are taken after the first setUp, so they describe the state that both
    // refused calls below must leave untouched.
    const auto events = auditLog().size();
    const auto chart = accounts();
    const auto list = templates();

    const auto another = exampleCompany();
    EXPECT_THAT([&] { database.setUp(another, year("2027-01-01", "2027-12-31")); },
                refusedBySchema(secondCompanyMessage));
    // Saving a company that has no row is an insert, as the next test shows, so save runs into the
    // same trigger as setUp.
    EXPECT_THAT([&] { database.save(another); }, refusedBySchema(secondCompanyMessage));

    EXPECT_EQ(database.observeFiscalYears().current().size(), 1u);
    EXPECT_EQ(auditLog().size(), events);
    EXPECT_EQ(accounts(), chart);
    EXPECT_EQ(templates(), list);
    // Counts the rows in the table itself, since observeCompany hands out at most one company and
    // could not reveal a second.
    EXPECT_EQ(read(database,
                   [](sqlite::Connection& connection) { return fetchCount<Company>(connection); }),
              1);
}

// With no stored row there are no old values to list, so the summary says that the details are new
// instead of naming fields. The single event also shows that save, unlike setUp, adds no accounts,
// templates or fiscal year to the log.
TEST_F(EmptyDatabaseTest, SavingACompanyWithoutARowInsertsIt)
{
    const auto company = exampleCompany();
    database.save(company);
    EXPECT_EQ(database.observeCompany().current(), company);
    ASSERT_EQ(auditLog().size(), 1u);
    EXPECT_EQ(auditLog()[0].summary, "Ändrade företagsuppgifter: nya uppgifter");
}

// Starts from a company that is already stored. fixture.company is the reference copy that the
// tests modify and compare against.
class CompanyDetailsTest : public ::testing::Test
{
protected:
    CompanyFixture fixture;
};

TEST_F(CompanyDetailsTest, ASaveListsEveryChangedFieldWithItsOldAndNewValue)
{
    struct Case
    {
        const char* name;
        // Applied to a copy of the fixture's company, so each case states just the fields that
        // differ.
        std::function<void(Company&)> change;
        std::string summary;
    };

    // An absent value and an empty one are logged differently: a reset field prints "inget", while
    // an empty string leaves nothing after the arrow. The last case shows the same on the old
    // side, where the empty plusgiro, IBAN and BIC leave a blank before the arrow.
    const std::vector<Case> cases{
        {"phone and F-tax",
         [](Company& c) {
             c.phone = "040-11 11 11";
             c.hasFTax = false;
         },
         "telefon: 046-12 34 56 → 040-11 11 11, F-skatt: ja → nej"},
        {"registered office cleared",
         [](Company& c) { c.registeredOffice.reset(); },
         "styrelsens säte: Lund → inget"},
        {"registered office set empty",
         [](Company& c) { c.registeredOffice = ""; },
         "styrelsens säte: Lund → "},
        {"VAT number cleared",
         [](Company& c) { c.vatNumber.reset(); },
         "momsregistreringsnummer: SE556677889901 → inget"},
        {"payment terms",
         [](Company& c) { c.paymentTermsDays = 10; },
         "betalningsvillkor: 30 dagar → 10 dagar"},
        {"every other field",
         [](Company& c) {
             c.name = "Nytt AB";
             c.organizationNumber = "556000-0000";
             c.streetAddress = "Lillgatan 2";
             c.postalCode = "111 11";
             c.city = "Malmö";
             c.email = "ny@exempel.se";
             c.vatPeriod = VatPeriod::month;
             c.bankgiro = "765-4321";
             c.plusgiro = "12 34 56-7";
             c.iban = "SE45 5000 0000 0583 9825 7466";
             c.bic = "ESSESESS";
             c.firstInvoiceNumber = 1001;
         },
         "namn: Exempel AB → Nytt AB, organisationsnummer: 556677-8899 → 556000-0000, adress: "
         "Storgatan 1 → Lillgatan 2, postnummer: 222 22 → 111 11, ort: Lund → Malmö, e-post: "
         "info@exempel.se → ny@exempel.se, momsperiod: Kvartal → Månad, bankgiro: 123-4567 → "
         "765-4321, plusgiro:  → 12 34 56-7, IBAN:  → SE45 5000 0000 0583 9825 7466, BIC:  → "
         "ESSESESS, första fakturanummer: 1 → 1001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto changed = fixture.company;
        c.change(changed);
        // Read anew in each round, because the restoring save at the end of the previous round
        // adds to the log as well.
        const auto before = fixture.auditLog().size();
        fixture.database.save(changed);
        const auto added = fixture.auditLogSince(before);
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(added[0].kind, AuditKind::companyChanged);
        EXPECT_EQ(added[0].summary, "Ändrade företagsuppgifter: " + c.summary);
        EXPECT_EQ(added[0].entityId, fixture.company.id.text());
        EXPECT_EQ(fixture.database.observeCompany().current(), changed);
        // Puts the original details back, so that the next case's old values are again those of
        // the fixture. Without it, the phone number changed in the first case would appear as an
        // extra difference in the second.
        fixture.database.save(fixture.company);
    }
}

TEST_F(CompanyDetailsTest, AnUnchangedCompanyIsNotSavedAndTheLegalFormStays)
{
    // This one count serves all three saves in the test: the unchanged one and the two refused
    // ones must each add nothing.
    const auto before = fixture.auditLog().size();
    fixture.database.save(fixture.company);
    EXPECT_EQ(fixture.auditLog().size(), before);

    auto otherForm = fixture.company;
    otherForm.legalForm = LegalForm::soleProprietorship;
    // A permitted change is sent along with the forbidden one. The comparison at the end would
    // fail if the name were stored while the legal form was refused.
    otherForm.name = "Ombildat";
    EXPECT_THAT([&] { fixture.database.save(otherForm); },
                ThrowsMessage<BookkeepingError>(
                    "Företagsformen kan inte ändras efter att bokföringen har startat. Lägg till "
                    "ett nytt företag i stället."));
    auto invoiceMethod = fixture.company;
    invoiceMethod.accountingMethod = AccountingMethod::invoice;
    EXPECT_THAT([&] { fixture.database.save(invoiceMethod); },
                ThrowsCase<BookkeepingError>(
                    BookkeepingError::AccountingMethodNotAvailable{AccountingMethod::invoice}));
    EXPECT_EQ(fixture.database.observeCompany().current(), fixture.company);
    EXPECT_EQ(fixture.auditLog().size(), before);
}

} // namespace
} // namespace varnolt
