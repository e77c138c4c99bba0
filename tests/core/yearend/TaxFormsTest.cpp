/*
 * Checks how a ledger's balances become the fields of two Swedish tax forms, NE for a sole
 * proprietorship and INK2 for a limited company, and then report documents. A LedgerSnapshot goes
 * into NEForm or INK2Form, which gives result, adjustment and balance fields in whole kronor;
 * Reports::taxForm picks the form by the company's legal form. Ledger amounts are in öre with
 * credits negative. NE lists its fields even at zero, while INK2 leaves zero fields out apart from
 * its result and surplus, so for INK2 a missing field is an answer in itself.
 */
#include "core/yearend/TaxForms.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/reports/ReportFixture.h"
#include "core/reports/TaxFormDocuments.h"
#include "support/LedgerFixture.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using testing::kr;
using testing::ledgerOf;
using testing::limitedCompanyBooks;
using testing::soleProprietorshipBooks;
using testing::utc;

using Changes = testing::AccountChanges;
using Field = NEForm::Field;

// Returns a copy of the first field with the code, or nothing when the form lacks it. INK2 tests
// rely on that difference, since a field left out is not the same as a field with amount 0.
std::optional<Field> find(const std::vector<Field>& fields, const std::string& code)
{
    for (const Field& field : fields)
        if (field.code == code)
            return field;
    return std::nullopt;
}

// A missing field is reported as a failure and then read as 0, so an expected 0 cannot pass just
// because the field is absent. The failure does not stop the test, and the remaining checks still
// run.
std::int64_t amountOf(const std::vector<Field>& fields, const std::string& code)
{
    const auto field = find(fields, code);
    EXPECT_TRUE(field) << code;
    return field ? field->amount : 0;
}

// Keeps the order of the form, so a comparison also catches fields that are missing, added or
// moved.
std::vector<std::string> codes(const std::vector<Field>& fields)
{
    std::vector<std::string> out;
    for (const Field& field : fields)
        out.push_back(field.code);
    return out;
}

// Code and amount in form order. Labels and SRU codes are dropped here and are checked on single
// whole fields instead.
std::vector<std::pair<std::string, std::int64_t>> amounts(const std::vector<Field>& fields)
{
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const Field& field : fields)
        out.emplace_back(field.code, field.amount);
    return out;
}

// Of these inputs, INK2 shows the 1 000 kr in 4.6a, which raises the surplus, and the 500 kr in
// 4.14a, which lowers it. The id is new on each call, so keep the returned value when two forms
// must be built from the same inputs.
YearEndTax limitedCompanyInputs()
{
    return YearEndTax{Uuid::random(), kr(1'000), kr(500), std::nullopt};
}

// The id is fixed, unlike the random ones elsewhere, so that documents built from the company are
// the same in each run. Inside the body the variable hides the function of the same name.
Company company(LegalForm form)
{
    Company company;
    company.id = *Uuid::parse("00000000-0000-0000-0000-000000000001");
    company.legalForm = form;
    if (form == LegalForm::limitedCompany) {
        company.name = "Verkstad AB";
        company.organizationNumber = "556677-8899";
    } else {
        company.name = "Åsa Öberg Snickeri";
        company.organizationNumber = "850101-1234";
    }
    return company;
}

// The rule behind the rows: an amount of 0 gives no SRU value. A negative amount goes to the
// negative code if there is one, without its sign, so -3 with 7510 becomes 7510 and 3. Otherwise
// the ordinary code is used with the sign kept, so R11 at -5 000 stays -5 000. With no code for
// its side, a field gives nothing.
TEST(NEFormTest, FieldSruValue)
{
    struct Case
    {
        Field field;
        std::optional<Field::SruValue> expected;
    };

    const Case cases[] = {
        {{"R11", "Årets resultat", -5'000, 7440, std::nullopt}, Field::SruValue{7440, -5'000}},
        {{"R11", "Årets resultat", 5'000, 7440, std::nullopt}, Field::SruValue{7440, 5'000}},
        {{"B10", "Eget kapital", 0, 7300, std::nullopt}, std::nullopt},
        {{"R13", "Bokförda kostnader som inte ska dras av", 800, std::nullopt, std::nullopt},
         std::nullopt},
        {{"3.2", "", -3, 7411, 7510}, Field::SruValue{7510, 3}},
        {{"3.2", "", 3, 7411, 7510}, Field::SruValue{7411, 3}},
        {{"x", "", -3, std::nullopt, 7510}, Field::SruValue{7510, 3}},
        {{"x", "", 3, std::nullopt, 7510}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field.code + " " + std::to_string(c.field.amount));
        EXPECT_EQ(c.field.sruValue(), c.expected);
    }
}

TEST(NEFormTest, EmptyLedger)
{
    // NE keeps its full set of fields for a ledger without accounts: R1 to R11, R13 and R14, and
    // B1 to B16, each with amount 0.
    const NEForm form{LedgerSnapshot{}};
    EXPECT_EQ(codes(form.result),
              (std::vector<std::string>{
                  "R1", "R2", "R3", "R4", "R5", "R6", "R7", "R8", "R9", "R10", "R11"}));
    EXPECT_EQ(codes(form.adjustments), (std::vector<std::string>{"R13", "R14"}));
    // An assertion that ends the test, because front() and back() below are undefined on an empty
    // list.
    ASSERT_EQ(form.balance.size(), 16U);
    EXPECT_EQ(form.balance.front().code, "B1");
    EXPECT_EQ(form.balance.back().code, "B16");
    for (const auto* fields : {&form.result, &form.adjustments, &form.balance})
        for (const Field& field : *fields)
            EXPECT_EQ(field.amount, 0) << field.code;
}

TEST(NEFormTest, SmallBusinessByHand)
{
    // The result adds up by hand: 100 000 + 5 000 + 50 of income less 30 000 + 13 800 + 5 000 of
    // costs is 56 250 kr. Costs are shown as positive amounts, so a reader has to subtract R5 to
    // R10.
    const NEForm form(soleProprietorshipBooks());
    const std::vector<std::pair<std::string, std::int64_t>> result{
        {"R1", 100'000},
        {"R2", 5'000},
        {"R3", 0},
        {"R4", 50},
        {"R5", 30'000},
        {"R6", 13'800},
        {"R7", 0},
        {"R8", 0},
        {"R9", 0},
        {"R10", 5'000},
        {"R11", 56'250},
    };
    EXPECT_EQ(amounts(form.result), result);
    EXPECT_EQ(form.result.back(), (Field{"R11", "Årets resultat", 56'250, 7440, std::nullopt}));
    EXPECT_EQ(amounts(form.adjustments),
              (std::vector<std::pair<std::string, std::int64_t>>{{"R13", 800}, {"R14", 0}}));
    // R13 has no SRU code, so its 800 kr appears on the form but gives no SRU value.
    EXPECT_EQ(form.adjustments[0].sru, std::nullopt);
    // The balance fields checked here agree across the two sides: 20 000 + 119 751 is 139 751, and
    // so is 121 251 + 17 500 + 1 000.
    EXPECT_EQ(amountOf(form.balance, "B4"), 20'000);
    EXPECT_EQ(amountOf(form.balance, "B9"), 119'751);
    // Before the closing the equity holds the year's result too: 65 000 kr and 56 250,xx kr.
    EXPECT_EQ(amountOf(form.balance, "B10"), 121'251);
    EXPECT_EQ(amountOf(form.balance, "B14"), 17'500);
    EXPECT_EQ(amountOf(form.balance, "B15"), 1'000);
    // Index 3 is B4 because the balance fields run from B1 without gaps. The whole field is
    // compared to cover its label and code too.
    EXPECT_EQ(form.balance[3],
              (Field{"B4", "Maskiner och inventarier", 20'000, 7212, std::nullopt}));
}

// The result cut toward zero, each line a whole krona next to its own sum, adding up to it: the
// krona the lines lack goes to the line that dropped the most öre (the first among equals).
TEST(NEFormTest, LinesAddUpToTheResultCutTowardZero)
{
    // With costs as negatives, the lines go down to 1 000, 200 and -1 000, which make 200, one
    // krona short of the result's 201. R1 and R2 both dropped 50 öre and R6 only 1 öre, so the
    // krona goes to R1, the first of the two, making it 1 001.
    const NEForm form(
        ledgerOf({{3001, -100'050}, {3004, -20'050}, {5010, 99'999}, {1930, -79'949}}));
    // 1 000,50 + 200,50 − 999,99 = 201,01 kr.
    EXPECT_EQ(amountOf(form.result, "R1"), 1'001);
    EXPECT_EQ(amountOf(form.result, "R2"), 200);
    EXPECT_EQ(amountOf(form.result, "R6"), 1'000);
    EXPECT_EQ(amountOf(form.result, "R11"), 201);
    // Toward zero: −799,49 kr is −799.
    EXPECT_EQ(amountOf(form.balance, "B9"), -799);
    EXPECT_EQ(amountOf(form.balance, "B10"), 201);

    // NE has a single result field, so a loss stands there as a negative amount, where INK2 moves
    // it to a field of its own.
    const NEForm loss(ledgerOf({{5010, 500'000}}));
    EXPECT_EQ(amountOf(loss.result, "R11"), -5'000);
}

TEST(NEFormTest, WhereSingleAccountsGo)
{
    // Each row puts a credit of 1 000 kr on one account and names the field that must take it.
    struct Case
    {
        std::int64_t account;
        // Empty: no field.
        std::string field;
    };

    const Case cases[] = {
        {2650, "B14"},
        {2710, "B14"},
        {2705, "B16"},
        {2441, "B15"},
        {2099, "B10"},
        {3004, "R2"},
        {3100, "R2"},
        {3350, "R2"},
        {3200, "R1"},
        {7820, "R9"},
        {7832, "R10"},
        {7910, "R6"},
        {8423, "R8"},
        // No line of NE names these: a credit counts as income, a debit as a cost.
        {8910, "R4"},
        {8811, "R4"},
        {8600, "R4"},
        {8995, "R4"},
        {8999, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        // 8999 carries a result line's amount into equity, as the closing does, so that only the
        // line's own field is hit.
        const NEForm form(c.account >= 3000 ? ledgerOf({{c.account, -100'000}, {8999, 100'000}})
                                            : ledgerOf({{c.account, -100'000}}));
        // NE also lists fields at zero, so the amount tells which ones were hit. R11 is the sum of
        // the result lines and would show up for nearly any result account, so it is left out.
        std::vector<std::string> hit;
        for (const auto* fields : {&form.result, &form.balance})
            for (const Field& field : *fields)
                if (field.amount != 0 && field.code != "R11")
                    hit.push_back(field.code);
        EXPECT_EQ(hit,
                  c.field.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.field});
        // R11 was kept out of the list above, so the row without a field checks it separately: the
        // result must stay at 0.
        if (c.field.empty()) {
            EXPECT_EQ(amountOf(form.result, "R11"), 0);
        }
    }

    // Representation is a cost and also an adjustment.
    const NEForm representation(ledgerOf({{6072, 120'000}}));
    EXPECT_EQ(amountOf(representation.result, "R6"), 1'200);
    EXPECT_EQ(amountOf(representation.adjustments, "R13"), 1'200);
    const NEForm taxFree(ledgerOf({{8314, -120'000}}));
    EXPECT_EQ(amountOf(taxFree.result, "R4"), 1'200);
    EXPECT_EQ(amountOf(taxFree.adjustments, "R14"), 1'200);
}

TEST(NEFormTest, MappingsCoverEveryAccountOnce)
{
    // An account covered twice would be counted twice, and one below 8500 that is not covered
    // would have lost its field. From 8500 up the tables name no account; what is booked there is
    // placed by its side instead, apart from 8999.
    for (std::int64_t account = 1000; account <= 8999; ++account) {
        int count = 0;
        for (const auto* table : {&NEForm::balanceMappings(), &NEForm::resultMappings()})
            for (const NEForm::Mapping& mapping : *table)
                count += mapping.covers(account) ? 1 : 0;
        EXPECT_EQ(count, account >= 8500 ? 0 : 1) << account;
    }
}

TEST(INK2FormTest, MappingsCoverEveryAccountAtMostOnce)
{
    // Gaps in the two INK2 tables, both ends included. Accounts in them still reach the form
    // through a fallback, which the next test checks with one account from several of these gaps,
    // such as 1305 and 8805.
    const std::vector<AccountNumberRange> uncovered{{1300, 1309},
                                                    {1390, 1409},
                                                    {1430, 1439},
                                                    {1500, 1509},
                                                    {1590, 1609},
                                                    {2000, 2079},
                                                    {2100, 2109},
                                                    {2140, 2149},
                                                    {2200, 2209},
                                                    {2300, 2309},
                                                    {2400, 2409},
                                                    {4800, 4899},
                                                    {8500, 8809},
                                                    {8812, 8818},
                                                    {8990, 8999}};
    // The sizes are pinned so that a mapping lost or added is noticed even if the coverage still
    // works out. Change them together with the tables.
    ASSERT_EQ(INK2Form::balanceMappings().size(), 50U);
    ASSERT_EQ(INK2Form::resultMappings().size(), 25U);
    for (std::int64_t account = 1000; account <= 8999; ++account) {
        int count = 0;
        for (const auto* table : {&INK2Form::balanceMappings(), &INK2Form::resultMappings()})
            for (const INK2Form::Mapping& mapping : *table)
                count += mapping.covers(account) ? 1 : 0;
        bool isUncovered = false;
        for (const AccountNumberRange& range : uncovered)
            isUncovered = isUncovered || range.contains(account);
        // Checked in both directions: an account outside the gaps must be covered exactly once,
        // and one inside a gap must not be covered, so a gap that gets filled has to leave the
        // list above.
        EXPECT_EQ(count, isUncovered ? 0 : 1) << account;
    }
}

TEST(INK2FormTest, WhereSingleAccountsGo)
{
    struct Case
    {
        std::int64_t account;
        std::string field;
    };

    // Each account gets a debit of 1 000 kr, the opposite side from the NE test. That is why the
    // tax and VAT accounts land among the receivables in 2.21 and not among the debts.
    const Case cases[] = {
        {1088, "2.2"},
        {1010, "2.1"},
        {1336, "2.9"},
        {1332, "2.8"},
        {1346, "2.12"},
        {1341, "2.10"},
        {1573, "2.21"},
        {1673, "2.21"},
        {1570, "2.20"},
        {1865, "2.24"},
        {1810, "2.25"},
        {2235, "2.33"},
        {2225, "2.34"},
        {2373, "2.39"},
        {2370, "2.38"},
        {2473, "2.48"},
        {2873, "2.48"},
        {2492, "2.46"},
        {2865, "2.47"},
        // A debit on tax or VAT accounts is a receivable.
        {2650, "2.21"},
        {2512, "2.21"},
        {1122, "2.5"},
        {1285, "2.6"},
        {4915, "3.5"},
        {4965, "3.6"},
        {4950, "3.2"},
        {7745, "3.10"},
        {7832, "3.9"},
        {8113, "3.14"},
        {8112, "3.13"},
        {8075, "3.17"},
        {8819, "3.21"},
        {8811, "3.22"},
        {8910, "3.25"},
        // Accounts no field names, on the field nearest to where they stand.
        {1305, "2.12"},
        {1505, "2.19"},
        {2050, "2.28"},
        {2405, "2.48"},
        {4850, "3.5"},
        {8600, "3.18"},
        {8805, "3.24"},
        {8815, "3.22"},
        {8995, "3.24"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        // For a result account the same amount goes to 8999 with the opposite sign. Equity then
        // nets to zero and its field disappears, which leaves the account's own field as the
        // single hit.
        const INK2Form form(c.account >= 3000 ? ledgerOf({{c.account, 100'000}, {8999, -100'000}})
                                              : ledgerOf({{c.account, 100'000}}),
                            std::nullopt);
        // No filter on the amount is needed as in the NE test, because INK2 leaves out balance
        // fields that are zero.
        std::vector<std::string> hit = codes(form.balance);
        // 3.26 and 3.27 hold the profit or loss for the year, which follows from the other lines,
        // so they say nothing about where the account went.
        for (const Field& field : form.result)
            if (field.code != "3.26" && field.code != "3.27")
                hit.push_back(field.code);
        EXPECT_EQ(hit,
                  c.field.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.field});
    }
}

// Accounts no field names: a credit stands on the income line, a debit on the cost line, and
// both forms' result still adds up from their lines.
TEST(TaxFormsTest, AStrayAccountTakesTheLineOfItsSide)
{
    const struct
    {
        std::int64_t ore;
        const char* ne;
        const char* ink2;
    } cases[] = {
        {-50'000, "R4", "3.16"},
        {50'000, "R8", "3.18"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.ore);
        // 8650 lies in a range that neither form's tables cover, so its sign alone decides the
        // line. The bank account takes the other side and does not touch the result.
        const LedgerSnapshot ledger = ledgerOf({{8650, c.ore}, {1930, -c.ore}});
        // 500 is expected with either sign of the ledger amount, because a cost line shows a cost
        // as a positive number.
        EXPECT_EQ(amountOf(NEForm(ledger).result, c.ne), 500);
        EXPECT_EQ(amountOf(INK2Form(ledger, std::nullopt).result, c.ink2), 500);
    }
    // A debit on 8990-8998 lowers the other appropriations, with the field's negative code.
    const INK2Form debit(ledgerOf({{8995, 50'000}, {1930, -50'000}}), std::nullopt);
    EXPECT_EQ(amountOf(debit.result, "3.24"), -500);
    // The field keeps -500 on the form, while the SRU value carries the sign in its code: 7527
    // with a plain 500.
    EXPECT_EQ(find(debit.result, "3.24")->sruValue(), (Field::SruValue{7527, 500}));
    // The loss field is positive too, as the choice of 3.27 over 3.26 already says that it is a
    // loss.
    EXPECT_EQ(amountOf(debit.result, "3.27"), 500);
}

// A net debit on the tax accounts at the year's end is a claim on the tax office: it stands among
// the receivables of NE and INK2, never as a negative debt.
TEST(TaxFormsTest, ANetDebitOnTaxAccountsIsAReceivable)
{
    // Output VAT 10 000 kr, input VAT 14 420 kr: 4 420 kr to get back.
    const LedgerSnapshot vatBack =
        ledgerOf({{2611, -1'000'000}, {2641, 1'442'000}, {1930, -442'000}});
    // The VAT accounts are netted before a side is chosen: -10 000 + 14 420 leaves a debit of 4
    // 420 kr. Choosing a side for each account by itself would show both a debt of 10 000 kr and a
    // receivable of 14 420 kr.
    const NEForm ne(vatBack);
    EXPECT_EQ(amountOf(ne.balance, "B14"), 0);
    EXPECT_EQ(amountOf(ne.balance, "B8"), 4'420);
    EXPECT_EQ(find(ne.balance, "B8")->sruValue(), (Field::SruValue{7260, 4'420}));
    // B14 is still on the form at 0, and an amount of 0 gives no SRU value.
    EXPECT_EQ(find(ne.balance, "B14")->sruValue(), std::nullopt);
    const INK2Form ink2(vatBack, std::nullopt);
    // The same empty debt is left out of INK2, so the test looks for a missing field here and not
    // for a zero.
    EXPECT_EQ(find(ink2.balance, "2.48"), std::nullopt);
    EXPECT_EQ(amountOf(ink2.balance, "2.21"), 4'420);

    // Tax paid in advance beyond the debt (2.49) and VAT owed (2.48) each keep their side, on
    // both forms as on the balance sheet.
    const LedgerSnapshot books = ledgerOf({{2518, 300'000}, {2611, -200'000}, {1930, -100'000}});
    // Netting stops at the border between income tax and VAT. One common net would show a
    // receivable of 1 000 kr and hide the 2 000 kr of VAT owed.
    const INK2Form both(books, std::nullopt);
    EXPECT_EQ(find(both.balance, "2.49"), std::nullopt);
    EXPECT_EQ(amountOf(both.balance, "2.21"), 3'000);
    EXPECT_EQ(amountOf(both.balance, "2.48"), 2'000);
    EXPECT_EQ(amountOf(NEForm(books).balance, "B8"), 3'000);
    EXPECT_EQ(amountOf(NEForm(books).balance, "B14"), 2'000);

    // A net debt stays a debt.
    const NEForm owed(ledgerOf({{2611, -500'000}, {2641, 100'000}, {1930, 400'000}}));
    // 5 000 kr of output VAT less 1 000 kr of input VAT leaves 4 000 kr, still a credit, so B8
    // stays at zero.
    EXPECT_EQ(amountOf(owed.balance, "B14"), 4'000);
    EXPECT_EQ(amountOf(owed.balance, "B8"), 0);
}

TEST(INK2FormTest, SmallCompanyByHand)
{
    const INK2Form form(limitedCompanyBooks(), limitedCompanyInputs());
    using Amounts = std::vector<std::pair<std::string, std::int64_t>>;
    // The two sides agree in whole kronor: 50 000 + 113 799 + 20 000 + 55 000 + 15 000 is the 253
    // 799 kr in 2.26.
    EXPECT_EQ(amounts(form.balance),
              (Amounts{{"2.26", 253'799},
                       {"2.27", 50'000},
                       // With the year's result before the closing.
                       {"2.28", 113'799},
                       {"2.29", 20'000},
                       {"2.48", 55'000},
                       {"2.49", 15'000}}));
    // 200 000 + 300 less 60 000, 41 501, 20 000 and 15 000 is 63 799. With 41 500 in 3.7 the lines
    // would give 63 800, one krona more than the result cut toward zero.
    EXPECT_EQ(amounts(form.result),
              (Amounts{{"3.1", 200'000},
                       {"3.5", 60'000},
                       // 41 500,50 kr: the one krona the fields lack to add up to 3.26.
                       {"3.7", 41'501},
                       {"3.16", 300},
                       {"3.22", 20'000},
                       {"3.25", 15'000},
                       {"3.26", 63'799}}));
    // The surplus starts from the result after tax, so booked tax and non-deductible costs are
    // added back: 63 799 + 15 000 + 1 500 - 300 + 1 000 - 500 is 80 499. The loans in 4.20 are a
    // disclosure and do not enter the sum.
    EXPECT_EQ(amounts(form.adjustments),
              (Amounts{{"4.1", 63'799},
                       {"4.3a", 15'000},
                       {"4.3c", 1'500},
                       {"4.5c", 300},
                       {"4.6a", 1'000},
                       {"4.14a", 500},
                       {"4.15", 80'499},
                       {"4.20", 20'000}}));
    EXPECT_EQ(form.balance[0],
              (Field{"2.26", "Kassa, bank och redovisningsmedel", 253'799, 7281, std::nullopt}));
    EXPECT_EQ(form.adjustments.back(),
              (Field{"4.20",
                     "Lån från aktieägare (fysisk person) vid årets utgång",
                     20'000,
                     std::nullopt,
                     std::nullopt}));
    // The tax base is the 80 499 kr of surplus taken down to 80 400 kr. The tax of 16 562 kr is
    // 20.6 percent of that, 16 562,40 kr, without the öre.
    EXPECT_EQ(form.tax.taxBase(), kr(80'400));
    EXPECT_EQ(form.tax.tax(), kr(16'562));
    EXPECT_EQ(form.tax.bookedTax, kr(15'000));
    EXPECT_EQ(form.tax.allocation, kr(20'000));
}

TEST(INK2FormTest, EmptyLedger)
{
    // Two fields remain on an empty form. A result of 0 counts as a profit and a surplus of 0 as a
    // surplus, so 3.26 and 4.15 appear where the loss and deficit fields do not.
    const INK2Form form(LedgerSnapshot{}, std::nullopt);
    EXPECT_TRUE(form.balance.empty());
    EXPECT_EQ(form.result,
              (std::vector<Field>{{"3.26", "Årets resultat, vinst", 0, 7450, std::nullopt}}));
    EXPECT_EQ(
        form.adjustments,
        (std::vector<Field>{{"4.15", "Överskott (flyttas till 1.1)", 0, 7670, std::nullopt}}));
}

TEST(INK2FormTest, ResultAndAdjustments)
{
    // The expected lists are complete and in form order, in whole kronor, so a field that ought to
    // be left out makes a row fail as surely as a wrong amount.
    struct Case
    {
        std::string name;
        Changes changes;
        std::optional<YearEndTax> tax;
        std::vector<std::pair<std::string, std::int64_t>> result;
        std::vector<std::pair<std::string, std::int64_t>> adjustments;
    };

    // The year id is shared by the rows that have tax inputs, as nothing in these expectations
    // depends on it.
    const Uuid yearId = Uuid::random();
    const Case cases[] = {
        {"profit of 50 000,75 kr",
         {{3001, -5'000'075}},
         std::nullopt,
         {{"3.1", 50'000}, {"3.26", 50'000}},
         {{"4.1", 50'000}, {"4.15", 50'000}}},
        {"loss of 12 000,50 kr",
         {{5010, 1'200'050}},
         std::nullopt,
         {{"3.7", 12'000}, {"3.27", 12'000}},
         {{"4.2", 12'000}, {"4.16", 12'000}}},
        {"loss under a krona", {{5010, 99}}, std::nullopt, {{"3.26", 0}}, {{"4.15", 0}}},
        {"booked tax under a krona",
         {{3001, -1'000'000}, {8910, 50}},
         std::nullopt,
         // 0,50 kr of tax: the krona the fields lack to add up to 3.26.
         {{"3.1", 10'000}, {"3.25", 1}, {"3.26", 9'999}},
         {{"4.1", 9'999}, {"4.15", 9'999}}},
        {"negative booked tax gives no 4.3a",
         {{3001, -1'000'000}, {8910, -100'000}},
         std::nullopt,
         {{"3.1", 10'000}, {"3.25", -1'000}, {"3.26", 11'000}},
         {{"4.1", 11'000}, {"4.15", 11'000}}},
        {"standard income raises and deficit lowers the surplus",
         {{3001, -1'000'000}},
         YearEndTax{yearId, kr(1'000), kr(30'000), std::nullopt},
         {{"3.1", 10'000}, {"3.26", 10'000}},
         {{"4.1", 10'000}, {"4.6a", 1'000}, {"4.14a", 30'000}, {"4.16", 19'000}}},
        {"non-taxable income and non-deductible costs",
         {{8314, -100'000}, {6992, 50'099}},
         YearEndTax{yearId, Money{99}, Money{-150}, std::nullopt},
         {{"3.7", 501}, {"3.16", 1'000}, {"3.26", 499}},
         {{"4.1", 499}, {"4.3c", 500}, {"4.5c", 1'000}, {"4.14a", -1}, {"4.15", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last row shows the cutting toward zero. Costs of 500,99 kr give 500 in 4.3c, a
        // standard income of 99 öre disappears, and a deficit of -1,50 kr becomes -1. The surplus
        // is then 499 + 500 - 1 000 + 1 = 0, and it still stands in 4.15.
        const INK2Form form(ledgerOf(c.changes), c.tax);
        EXPECT_EQ(amounts(form.result), c.result);
        EXPECT_EQ(amounts(form.adjustments), c.adjustments);
    }
}

TEST(INK2FormTest, NegativeResultFieldsKeepTheirSignAndNegativeCode)
{
    // Debits on these four accounts turn fields that can go either way negative, while the large
    // sale on 3001 keeps the year at a profit. The sale's odd öre leave the checked fields as they
    // are, since those are whole kronor.
    const INK2Form form(ledgerOf({{4950, 1'200'000},
                                  {8010, 100'000},
                                  {8850, 200'000},
                                  {8890, 300'000},
                                  {3001, -99'999'999}}),
                        std::nullopt);
    // The amount stays at -12 000 on the form and both codes go with the field. Which of them is
    // used is decided later, when the SRU value is asked for.
    EXPECT_EQ(find(form.result, "3.2"),
              (Field{"3.2",
                     "Förändring av lager av produkter i arbete, färdiga varor och pågående arbete "
                     "för annans räkning",
                     -12'000,
                     7411,
                     7510}));
    EXPECT_EQ(find(form.result, "3.12")->negativeSru, 7518);
    EXPECT_EQ(find(form.result, "3.12")->amount, -1'000);
    EXPECT_EQ(find(form.result, "3.23")->negativeSru, 7526);
    EXPECT_EQ(find(form.result, "3.24")->negativeSru, 7527);
    // Sales have no code for a negative amount, so the extra code belongs to certain fields and is
    // not filled in for each one.
    EXPECT_EQ(find(form.result, "3.1")->negativeSru, std::nullopt);
}

// Credits on 2393 and 2893 are added before the öre are cut: 1 500 + 500,99 kr gives 2 000. A loan
// below one krona leaves 4.20 out, and so does a debit, which is not a loan from the shareholder.
TEST(INK2FormTest, ShareholderLoans)
{
    struct Case
    {
        Changes changes;
        std::optional<std::int64_t> loans;
    };

    const Case cases[] = {
        {{{2893, -99}}, std::nullopt},
        {{{2893, -100}}, 1},
        {{{2393, -150'000}, {2893, -50'099}}, 2'000},
        {{{2893, 100'000}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.changes.front().second);
        const INK2Form form(ledgerOf(c.changes), std::nullopt);
        const auto field = find(form.adjustments, "4.20");
        EXPECT_EQ(field ? std::optional<std::int64_t>(field->amount) : std::nullopt, c.loans);
    }
    // Opening balances count: closing balances, not changes.
    const INK2Form opened(LedgerSnapshot({}, {{2893, kr(-300)}}, {}), std::nullopt);
    EXPECT_EQ(amountOf(opened.adjustments, "4.20"), 300);
}

TEST(TaxFormDocumentsTest, Goldens)
{
    // The clock, the year and the company id are fixed so that the documents can be compared with
    // stored text. The tax inputs carry a random id, which therefore must not appear in a
    // document.
    const testing::FakeClock clock(utc("2025-03-14 10:30:00"));
    const FiscalYear year{*Uuid::parse("00000000-0000-0000-0000-000000000002"),
                          day("2024-01-01"),
                          day("2024-12-31"),
                          FiscalYearStatus::open};

    struct Case
    {
        std::string golden;
        ReportDocument document;
    };

    // The sole proprietorship also gets tax inputs here, though its form is built from the ledger
    // alone.
    const Case cases[] = {
        {"ink2-small-company.txt",
         Reports::taxForm(limitedCompanyBooks(),
                          limitedCompanyInputs(),
                          company(LegalForm::limitedCompany),
                          year,
                          clock)},
        {"ink2-empty.txt",
         Reports::taxForm(
             LedgerSnapshot{}, std::nullopt, company(LegalForm::limitedCompany), year, clock)},
        {"ne-small-business.txt",
         Reports::taxForm(soleProprietorshipBooks(),
                          limitedCompanyInputs(),
                          company(LegalForm::soleProprietorship),
                          year,
                          clock)},
    };
    for (const Case& c : cases)
        testing::expectGoldenDocument(c.document, clock.now(), c.golden);
}

TEST(TaxFormDocumentsTest, PickedByLegalForm)
{
    const testing::FakeClock clock(utc("2025-03-14 10:30:00"));
    const FiscalYear year = FiscalYear::calendarYear(2024);
    // Both documents are built from the same books, so the company's legal form is what decides
    // between NE and INK2.
    const LedgerSnapshot books = soleProprietorshipBooks();

    const ReportDocument ne =
        Reports::taxForm(books, std::nullopt, company(LegalForm::soleProprietorship), year, clock);
    EXPECT_EQ(ne,
              Reports::neForm(NEForm(books), company(LegalForm::soleProprietorship), year, clock));
    EXPECT_EQ(ne.title, "NE-bilaga, underlag");
    EXPECT_EQ(ne.subtitle, "Åsa Öberg Snickeri · 850101-1234 · Räkenskapsår 2024");

    // Kept in a variable because each call to the helper draws a new id; both documents below must
    // come from equal inputs.
    const YearEndTax inputs = limitedCompanyInputs();
    const ReportDocument ink2 =
        Reports::taxForm(books, inputs, company(LegalForm::limitedCompany), year, clock);
    EXPECT_EQ(
        ink2,
        Reports::ink2(INK2Form(books, inputs), company(LegalForm::limitedCompany), year, clock));
    EXPECT_EQ(ink2.title, "INK2, underlag");
    // The number of blocks is pinned, so adding or removing a section of the INK2 document means
    // changing it here.
    EXPECT_EQ(ink2.blocks.size(), 9U);

    // The subtitle keeps every part, an empty organisation number too.
    Company unnumbered = company(LegalForm::limitedCompany);
    unnumbered.organizationNumber.clear();
    // A year that does not follow the calendar is written with both its dates in the subtitle,
    // where calendar year 2024 above is just the number.
    const FiscalYear broken{
        Uuid::random(), day("2024-07-01"), day("2025-06-30"), FiscalYearStatus::open};
    EXPECT_EQ(Reports::taxForm(books, std::nullopt, unnumbered, broken, clock).subtitle,
              "Verkstad AB ·  · Räkenskapsår 2024-07-01 – 2025-06-30");
}

} // namespace
} // namespace varnolt
