/*
 * Drives SetupModel directly, without widgets, through the set-up of a new company. The model
 * starts in the lookup phase with a default company; beginLookup gives the digits to ask for, and
 * lookupSucceeded or lookupFailed moves on to the details. There the legal form, first day and
 * last month decide firstYear, canSetUp guards the input, and setUp writes company and year to a
 * database. Days are passed in or come from a fake clock, so the expected dates hold whenever the
 * tests run.
 */
#include "features/Setup/SetupModel.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "core/books/BookkeepingError.h"
#include "core/vat/VatLookup.h"
#include "database/AppDatabase.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;

TEST(SetupModelTest, StartsOnTheLookupWithTheFirstOfJanuaryOfThisYear)
{
    // Only the year of the given day counts: 15 August 2026 still gives 1 January 2026 as the
    // first day.
    const SetupModel model(day("2026-08-15"));
    EXPECT_EQ(model.phase(), SetupModel::Phase::lookup);
    EXPECT_EQ(model.firstDay(), day("2026-01-01"));
    EXPECT_EQ(model.lastMonth(), 12);
    EXPECT_EQ(model.company().legalForm, LegalForm::soleProprietorship);
    EXPECT_TRUE(model.company().hasFTax);
    EXPECT_EQ(model.company().paymentTermsDays, 30);
    EXPECT_EQ(model.company().firstInvoiceNumber, 1);
    EXPECT_EQ(model.company().vatPeriod, VatPeriod::quarter);
    EXPECT_EQ(model.company().vatNumber, std::nullopt);
}

TEST(SetupModelTest, FirstYearEndsAtTheChosenMonthEndWithinTwelveMonths)
{
    // A sole proprietor's year runs to 31 December, so month 6 is ignored. A limited company's
    // year ends at the first end of the chosen month on or after the first day: from 2026-08-15,
    // June has passed and gives 2027-06-30, while August gives 2026-08-31. February 2027 is over
    // by 2027-03-01, so that year ends in 2028, a leap year, on the 29th.
    const struct
    {
        const char* name;
        LegalForm form;
        const char* firstDay;
        int lastMonth;
        const char* end;
    } cases[] = {
        {"sole proprietor ignores the month",
         LegalForm::soleProprietorship,
         "2026-03-15",
         6,
         "2026-12-31"},
        {"sole proprietor from new year",
         LegalForm::soleProprietorship,
         "2026-01-01",
         12,
         "2026-12-31"},
        {"limited, end month passed", LegalForm::limitedCompany, "2026-08-15", 6, "2027-06-30"},
        {"limited, end month ahead", LegalForm::limitedCompany, "2026-08-15", 8, "2026-08-31"},
        {"limited, one day", LegalForm::limitedCompany, "2026-08-31", 8, "2026-08-31"},
        {"limited, February of a leap year",
         LegalForm::limitedCompany,
         "2027-03-01",
         2,
         "2028-02-29"},
        {"limited, calendar year", LegalForm::limitedCompany, "2026-01-01", 12, "2026-12-31"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetupModel model(day("2026-01-01"));
        model.company().legalForm = c.form;
        model.setFirstDay(day(c.firstDay));
        model.setLastMonth(c.lastMonth);
        const FiscalYear year = model.firstYear();
        EXPECT_EQ(year.start, day(c.firstDay));
        EXPECT_EQ(year.end, day(c.end));
        EXPECT_EQ(year.status, FiscalYearStatus::open);
    }
}

TEST(SetupModelTest, MonthEndNamesTheLastDayInSwedish)
{
    // monthEnd gets no year, so February is named by its 28 days, whereas firstYear knows the year
    // and can end on the 29th.
    const struct
    {
        int month;
        const char* label;
    } cases[] = {{1, "31 januari"},
                 {2, "28 februari"},
                 {4, "30 april"},
                 {6, "30 juni"},
                 {12, "31 december"}};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.month);
        EXPECT_EQ(SetupModel::monthEnd(c.month), c.label);
    }
}

TEST(SetupModelTest, NumberWithoutTenValidDigitsIsRefusedWithoutARequest)
{
    // Nothing typed, too few digits, a wrong check digit and a letter among the digits. Doubling
    // every other digit of 556677889 from the first and adding up the digits gives 51, so 9 is the
    // right check digit, not 8. Without its x the last entry would be valid, so letters must not
    // simply be dropped.
    for (const char* typed : {"", "12345", "556677-8898", "556677-88x99"}) {
        SCOPED_TRACE(typed);
        SetupModel model(day("2026-01-01"));
        model.setInput(typed);
        EXPECT_EQ(model.beginLookup(), std::nullopt);
        EXPECT_FALSE(model.isLoading());
        EXPECT_EQ(model.phase(), SetupModel::Phase::lookup);
        EXPECT_EQ(
            model.lookupMessage(),
            (SetupModel::LookupMessage{"Ange ett giltigt organisationsnummer, personnummer eller "
                                       "momsregistreringsnummer.",
                                       true}));
    }
}

TEST(SetupModelTest, FoundLimitedCompanyTakesTheCityAsRegisteredOffice)
{
    SetupModel model(day("2026-01-01"));
    model.setInput(" SE556677889901 ");
    // The spaces, the SE prefix and the 01 suffix of the VAT number are taken off, which leaves
    // the ten digits of the organisation number.
    EXPECT_EQ(model.beginLookup(), "5566778899");
    EXPECT_TRUE(model.isLoading());
    EXPECT_FALSE(model.canLookUp());
    // Typed while the lookup is under way. The result below sets no email, so taking it over must
    // leave this one alone.
    model.company().email = "kvar@alfa.se";

    Customer found;
    found.name = "Alfa AB";
    found.organizationNumber = "556677-8899";
    found.vatNumber = "SE556677889901";
    found.streetAddress = "Storgatan 1";
    found.postalCode = "411 01";
    found.city = "Göteborg";
    model.lookupSucceeded(found);

    EXPECT_FALSE(model.isLoading());
    EXPECT_EQ(model.phase(), SetupModel::Phase::details);
    EXPECT_EQ(model.company().legalForm, LegalForm::limitedCompany);
    EXPECT_EQ(model.company().registeredOffice, "Göteborg");
    EXPECT_EQ(model.company().vatNumber, "SE556677889901");
    EXPECT_EQ(model.company().email, "kvar@alfa.se");
    EXPECT_EQ(model.lookupMessage(),
              (SetupModel::LookupMessage{
                  "Hittade Alfa AB i EU:s momsregister. Kontrollera uppgifterna och fyll i resten.",
                  false}));

    // A second lookup keeps a registered office typed meanwhile.
    model.company().registeredOffice = "Borås";
    found.city = "Mölndal";
    found.vatNumber = "";
    model.lookupSucceeded(found);
    EXPECT_EQ(model.company().registeredOffice, "Borås");
    EXPECT_EQ(model.company().vatNumber, "SE556677889901") << "an empty VAT number changes nothing";
}

TEST(SetupModelTest, FailedLookupFillsTheNumberAndGuessesTheLegalForm)
{
    // The second number opens with a possible birth date, 800101, and is taken for a person's; the
    // first has 66 where the month would be.
    const struct
    {
        const char* digits;
        const char* number;
        LegalForm form;
    } cases[] = {
        {"5566778899", "556677-8899", LegalForm::limitedCompany},
        {"8001011231", "800101-1231", LegalForm::soleProprietorship},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.digits);
        SetupModel model(day("2026-01-01"));
        // Start from the opposite form, so the check passes only if lookupFailed really changes
        // it.
        model.company().legalForm = c.form == LegalForm::limitedCompany
                                        ? LegalForm::soleProprietorship
                                        : LegalForm::limitedCompany;
        // The digits come in bare and are stored with a hyphen, 5566778899 as 556677-8899. The
        // text is taken from the lookup error, so this also pins the wording for a number that is
        // not registered.
        model.lookupFailed(c.digits, LookupError(LookupError::NotRegistered{}).what());
        EXPECT_EQ(model.phase(), SetupModel::Phase::details);
        EXPECT_EQ(model.company().organizationNumber, c.number);
        EXPECT_EQ(model.company().legalForm, c.form);
        ASSERT_TRUE(model.lookupMessage());
        EXPECT_TRUE(model.lookupMessage()->failed);
        EXPECT_EQ(model.lookupMessage()->text,
                  "Numret finns inte i EU:s momsregister (VIES). Företaget är kanske inte "
                  "momsregistrerat – fyll i uppgifterna för hand.");
    }
}

TEST(SetupModelTest, LegalFormStaysForANumberThatFitsNeitherRule)
{
    SetupModel model(day("2026-01-01"));
    model.company().legalForm = LegalForm::limitedCompany;
    // The third and fourth digits are 20, which is no month, so this cannot be a birth date, and
    // the form already chosen must survive the guess.
    model.company().organizationNumber = "212000-0142";
    model.guessLegalForm();
    EXPECT_EQ(model.company().legalForm, LegalForm::limitedCompany);
}

TEST(SetupModelTest, TitleAndCancelFollowAnotherSetUpCompany)
{
    using Entry = CompanyLibrary::Entry;

    // An entry without a name is a company whose set-up is unfinished. cancelTarget picks the
    // first named entry, here B before C, and title gives the welcome when there is none.
    const struct
    {
        const char* name;
        std::vector<Entry> entries;
        std::optional<std::string> target;
        const char* title;
    } cases[] = {
        {"alone", {{"NEW", std::nullopt, std::nullopt}}, std::nullopt, "Välkommen till Varnolt"},
        {"only unfinished others",
         {{"NEW", std::nullopt, std::nullopt}, {"OLD", std::nullopt, std::nullopt}},
         std::nullopt,
         "Välkommen till Varnolt"},
        {"first set-up one",
         {{"B", "Beta", std::nullopt},
          {"C", "Ceta", std::nullopt},
          {"NEW", std::nullopt, std::nullopt}},
         "B",
         "Nytt företag"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SetupModel::cancelTarget(c.entries, "NEW"), c.target);
        EXPECT_EQ(SetupModel::title(c.entries, "NEW"), c.title);
    }
}

TEST(SetupModelTest, SetUpStoresTheCompanyAndItsFirstYear)
{
    testing::TempDir folder;
    testing::FakeClock clock(testing::utc("2026-08-15 10:00:00"));
    const Uuid folderId = Uuid::random();
    const AppDatabase database = AppDatabase::onDisk(folder / folderId.text(), clock);

    SetupModel model(Day::today(clock));
    model.company().name = "   ";
    EXPECT_FALSE(model.canSetUp());
    model.company().name = "Alfa AB";
    // Four digits, a leading zero and letters are refused, while the empty postal code set after
    // the loop is accepted.
    for (const char* wrong : {"1234", "01234", "ABCDE"}) {
        model.company().postalCode = wrong;
        EXPECT_FALSE(model.canSetUp()) << wrong;
    }
    model.company().postalCode = "";
    model.company().organizationNumber = "556677-8899";
    model.company().legalForm = LegalForm::limitedCompany;
    model.setFirstDay(day("2026-08-15"));
    model.setLastMonth(6);
    // A limited company's invoices name its registered office: the set-up asks for it.
    EXPECT_FALSE(model.canSetUp());
    model.company().registeredOffice = "Umeå";
    ASSERT_TRUE(model.canSetUp());
    model.setUp(database);

    // The company takes its folder's id: the folder named by it is the company's own.
    Company stored = model.company();
    stored.id = folderId;
    EXPECT_EQ(database.observeCompany().current(), stored);
    const auto years = database.observeFiscalYears().current();
    ASSERT_EQ(years.size(), 1U);
    EXPECT_EQ(years[0].start, day("2026-08-15"));
    EXPECT_EQ(years[0].end, day("2027-06-30"));
    const auto log = database.observeAuditLog().current();
    // The summary also names the cash method, which this test does not set: it is the model's
    // default.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const AuditEvent& event) {
        return event.summary == "Registrerade Alfa AB (Aktiebolag, Kontantmetoden)";
    }));
}

TEST(SetupModelTest, SetUpRefusalLeavesNothingStored)
{
    testing::TempDir folder;
    const AppDatabase database = AppDatabase::onDisk(folder / "company");
    SetupModel model(day("2026-01-01"));
    model.company().name = "Alfa";
    model.company().accountingMethod = AccountingMethod::invoice;
    try {
        model.setUp(database);
        FAIL() << "the invoice method is refused";
    } catch (const BookkeepingError& error) {
        EXPECT_STREQ(error.what(), "Faktureringsmetoden stöds inte ännu.");
    }
    // A company left behind would block the next try, since a database that already has a company
    // refuses another.
    EXPECT_EQ(database.observeCompany().current(), std::nullopt);
}

} // namespace
} // namespace varnolt
