/*
 * Pins the built-in booking templates word for word: their order, amounts, accounts and ids. The
 * catalog offers a starter list, three small lists that all() appends to it, and a list for
 * limited companies that all() leaves out. Tests that concern the whole catalog therefore join
 * all() with limitedCompany(). The templates are also checked against the charts of accounts, so a
 * new template may need changes in the expected texts, the counts and the chart.
 */
#include "core/books/TemplateCatalog.h"

#include <set>

#include "core/books/Account.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

// Keeps the order of the list, so comparing the result checks both the names and their sequence.
std::vector<std::string> names(const std::vector<BookingTemplate>& list)
{
    std::vector<std::string> result;
    for (const auto& t : list)
        result.push_back(t.name);
    return result;
}

TEST(TemplateCatalogTest, ListsInOrder)
{
    const auto& starter = TemplateCatalog::starter();
    // Has to stop the test on a wrong size, because front() and back() are undefined on an empty
    // list.
    ASSERT_EQ(starter.size(), 32u);
    EXPECT_EQ(starter.front().name, "Material 25 %");
    EXPECT_EQ(starter.back().name, "Insättning av kontanter på banken");
    // The sort order repeats the position, 0 to 31, so inserting a template in the middle means
    // renumbering those after it.
    for (std::size_t i = 0; i < starter.size(); ++i)
        EXPECT_EQ(starter[i].sortOrder, static_cast<std::int64_t>(i));

    EXPECT_EQ(names(TemplateCatalog::vatPayments()),
              (std::vector<std::string>{"Moms att betala dras på skattekontot",
                                        "Moms att få tillbaka sätts in på skattekontot"}));
    EXPECT_EQ(names(TemplateCatalog::fixedAssets()),
              (std::vector<std::string>{"Inventarie som skrivs av (över halvt prisbasbelopp) 25 %",
                                        "Dator som skrivs av (över halvt prisbasbelopp) 25 %"}));
    EXPECT_EQ(names(TemplateCatalog::latePayments()),
              (std::vector<std::string>{"Dröjsmålsränta från kund", "Påminnelseavgift från kund"}));
    EXPECT_EQ(names(TemplateCatalog::limitedCompany()),
              (std::vector<std::string>{"Inbetalning av aktiekapital",
                                        "Aktieägartillskott",
                                        "Lån från ägaren",
                                        "Återbetalning av lån till ägaren",
                                        "Debiterad preliminärskatt (bolagets F-skatt)"}));
    // The lists outside the starter set carry no order of their own. Pointers are used because an
    // initializer list can't hold references, and copying the lists would be needless.
    for (const auto* list : {&TemplateCatalog::vatPayments(),
                             &TemplateCatalog::fixedAssets(),
                             &TemplateCatalog::latePayments(),
                             &TemplateCatalog::limitedCompany()})
        for (const auto& t : *list)
            EXPECT_EQ(t.sortOrder, 0) << t.name;

    const auto& all = TemplateCatalog::all();
    // 32 starter templates plus two each for VAT payments, fixed assets and late payments make 38.
    // The parts follow in that order, so index 32 is the first VAT payment and the last entry is
    // the second late payment.
    ASSERT_EQ(all.size(), 38u);
    EXPECT_EQ(all.back().name, "Påminnelseavgift från kund");
    EXPECT_EQ(all[32], TemplateCatalog::vatPayments()[0]);
    for (const auto& t : TemplateCatalog::limitedCompany())
        EXPECT_EQ(std::ranges::count(all, t.id, &BookingTemplate::id), 0) << t.name;
}

// Every line of every template, written as the table of built-in templates writes it.
TEST(TemplateCatalogTest, StarterTemplatesExactly)
{
    // One text per template, in the form name|category|VAT rate|lines. The rate is in basis
    // points, so 2500 is 25 % and 600 is 6 %. A line is written as account, side and part, with
    // the word payment added if it is flagged as one, and lines are joined by a semicolon and a
    // space. Adjacent literals are glued together by the compiler, so a forgotten comma merges two
    // templates into one entry. The last five entries belong to limited companies.
    const std::vector<std::string> expected = {
        "Material 25 %|purchase|2500|4310 debit amountExcludingVat; 2641 debit vatIncluded; 1930 "
        "credit amount payment",
        "Varor för vidareförsäljning 25 %|purchase|2500|4010 debit amountExcludingVat; 2641 debit "
        "vatIncluded; 1930 credit amount payment",
        "Förbrukningsmaterial 25 %|purchase|2500|5460 debit amountExcludingVat; 2641 debit "
        "vatIncluded; 1930 credit amount payment",
        "Verktyg och inventarier (under halvt prisbasbelopp) 25 %|purchase|2500|5410 debit "
        "amountExcludingVat; 2641 debit vatIncluded; 1930 credit amount payment",
        "Arbetskläder och skyddsutrustning 25 %|purchase|2500|5480 debit amountExcludingVat; 2641 "
        "debit vatIncluded; 1930 credit amount payment",
        "Kontorsmaterial 25 %|purchase|2500|6110 debit amountExcludingVat; 2641 debit vatIncluded; "
        "1930 credit amount payment",
        "Programvara och appar 25 %|purchase|2500|5420 debit amountExcludingVat; 2641 debit "
        "vatIncluded; 1930 credit amount payment",
        "Mobiltelefon och abonnemang 25 %|purchase|2500|6212 debit amountExcludingVat; 2641 debit "
        "vatIncluded; 1930 credit amount payment",
        "Drivmedel 25 %|purchase|2500|5611 debit amountExcludingVat; 2641 debit vatIncluded; 1930 "
        "credit amount payment",
        "Reparation och underhåll 25 %|purchase|2500|5500 debit amountExcludingVat; 2641 debit "
        "vatIncluded; 1930 credit amount payment",
        "Reklam och annonsering 25 %|purchase|2500|5910 debit amountExcludingVat; 2641 debit "
        "vatIncluded; 1930 credit amount payment",
        "Redovisningstjänster 25 %|purchase|2500|6530 debit amountExcludingVat; 2641 debit "
        "vatIncluded; 1930 credit amount payment",
        "Resor (tåg, flyg, buss) 6 %|purchase|600|5810 debit amountExcludingVat; 2641 debit "
        "vatIncluded; 1930 credit amount payment",
        "Facklitteratur och tidningar 6 %|purchase|600|6970 debit amountExcludingVat; 2641 debit "
        "vatIncluded; 1930 credit amount payment",
        "Lokalhyra (utan moms)|purchase|0|5010 debit amount; 1930 credit amount payment",
        "Försäkring (utan moms)|purchase|0|6310 debit amount; 1930 credit amount payment",
        "Bankavgifter (utan moms)|purchase|0|6570 debit amount; 1930 credit amount payment",
        "Föreningsavgift, avdragsgill (utan moms)|purchase|0|6981 debit amount; 1930 credit amount "
        "payment",
        "Underentreprenör bygg, omvänd betalningsskyldighet|purchase|2500|4425 debit amount; 2647 "
        "debit vatOnTop; 2614 credit vatOnTop; 1930 credit amount payment",
        "Tjänst från EU-land, omvänd betalningsskyldighet 25 %|purchase|2500|4535 debit amount; "
        "2645 debit vatOnTop; 2614 credit vatOnTop; 1930 credit amount payment",
        "Försäljning 25 %|sale|2500|1930 debit amount payment; 3001 credit amountExcludingVat; "
        "2611 credit vatIncluded",
        "Försäljning 12 %|sale|1200|1930 debit amount payment; 3002 credit amountExcludingVat; "
        "2621 credit vatIncluded",
        "Försäljning 6 %|sale|600|1930 debit amount payment; 3003 credit amountExcludingVat; 2631 "
        "credit vatIncluded",
        "Försäljning momsfri|sale|0|1930 debit amount payment; 3004 credit amount",
        "Försäljning byggtjänst, omvänd betalningsskyldighet|sale|0|1930 debit amount payment; "
        "3231 credit amount",
        "Tjänst till företag i annat EU-land|sale|0|1930 debit amount payment; 3308 credit amount",
        "Eget uttag|owner|0|2013 debit amount; 1930 credit amount payment",
        "Egen insättning|owner|0|1930 debit amount payment; 2018 credit amount",
        "Insättning till skattekontot|owner|0|1630 debit amount; 1930 credit amount payment",
        "Debiterad preliminärskatt (privat skatt)|owner|0|2013 debit amount; 1630 credit amount",
        "Ränteintäkt på företagskontot|other|0|1930 debit amount payment; 8310 credit amount",
        "Insättning av kontanter på banken|other|0|1930 debit amount; 1910 credit amount",
        "Moms att betala dras på skattekontot|owner|0|2650 debit amount; 1630 credit amount",
        "Moms att få tillbaka sätts in på skattekontot|owner|0|1630 debit amount; 2650 credit "
        "amount",
        "Inventarie som skrivs av (över halvt prisbasbelopp) 25 %|purchase|2500|1220 debit "
        "amountExcludingVat; 2641 debit vatIncluded; 1930 credit amount payment",
        "Dator som skrivs av (över halvt prisbasbelopp) 25 %|purchase|2500|1224 debit "
        "amountExcludingVat; 2641 debit vatIncluded; 1930 credit amount payment",
        "Dröjsmålsränta från kund|sale|0|1930 debit amount payment; 8313 credit amount",
        "Påminnelseavgift från kund|sale|0|1930 debit amount payment; 3999 credit amount",
        "Inbetalning av aktiekapital|owner|0|1930 debit amount payment; 2081 credit amount",
        "Aktieägartillskott|owner|0|1930 debit amount payment; 2093 credit amount",
        "Lån från ägaren|owner|0|1930 debit amount payment; 2893 credit amount",
        "Återbetalning av lån till ägaren|owner|0|2893 debit amount; 1930 credit amount payment",
        "Debiterad preliminärskatt (bolagets F-skatt)|owner|0|2518 debit amount; 1630 credit "
        "amount",
    };
    std::vector<std::string> actual;
    // Makes a copy, so the templates appended here don't end up in the catalog's own list.
    auto every = TemplateCatalog::all();
    every.insert(every.end(),
                 TemplateCatalog::limitedCompany().begin(),
                 TemplateCatalog::limitedCompany().end());
    for (const auto& t : every) {
        std::string text = t.name + "|" + std::string(toStoredText(t.category)) + "|"
                           + std::to_string(t.vatRate.basisPoints) + "|";
        for (std::size_t i = 0; i < t.lines.size(); ++i) {
            const auto& line = t.lines[i];
            // The separator goes before the second and later lines only, which leaves none at the
            // end of the text.
            text += (i ? "; " : "") + std::to_string(line.account) + " "
                    + std::string(toStoredText(line.side)) + " "
                    + std::string(toStoredText(line.part)) + (line.isPayment ? " payment" : "");
        }
        actual.push_back(text);
    }
    // Compares order and count as well as content, so a template that is added, removed or moved
    // fails here until the table is updated.
    EXPECT_EQ(actual, expected);
}

TEST(TemplateCatalogTest, EveryTemplateValidatesAndUsesItsChart)
{
    std::set<std::int64_t> starterChart;
    for (const auto& account : BASChart::starter())
        starterChart.insert(account.number);
    // Starts as a copy of the starter accounts, because a template for limited companies may use
    // both sets. The loan templates, for example, book on 1930 as well as on 2893.
    std::set<std::int64_t> limitedChart = starterChart;
    for (const auto& account : BASChart::limitedCompany())
        limitedChart.insert(account.number);

    // These templates may use starter accounts only. One that needs an account from the limited
    // company chart fails here and belongs in limitedCompany().
    for (const auto& t : TemplateCatalog::all()) {
        EXPECT_NO_THROW(t.validate()) << t.name;
        EXPECT_TRUE(t.isActive);
        for (const auto& line : t.lines)
            EXPECT_TRUE(starterChart.contains(line.account)) << t.name << " " << line.account;
    }
    for (const auto& t : TemplateCatalog::limitedCompany()) {
        EXPECT_NO_THROW(t.validate()) << t.name;
        for (const auto& line : t.lines)
            EXPECT_TRUE(limitedChart.contains(line.account)) << t.name << " " << line.account;
    }
}

TEST(TemplateCatalogTest, IdsAreStableForTheRunAndUnique)
{
    // A copy, not a reference, so the comparison below sets a second call against values saved
    // from the first. Ids generated anew on each call would make it fail.
    const auto first = TemplateCatalog::all();
    EXPECT_EQ(TemplateCatalog::all(), first);
    // The starter list and all() must give the same template the same id, or an id taken from one
    // could not be found in the other.
    EXPECT_EQ(TemplateCatalog::starter()[0].id, first[0].id);
    std::set<Uuid> ids;
    for (const auto& t : first)
        ids.insert(t.id);
    for (const auto& t : TemplateCatalog::limitedCompany())
        ids.insert(t.id);
    // A set drops duplicates, so reaching 38 + 5 = 43 proves that no two templates share an id.
    EXPECT_EQ(ids.size(), 43u);
}

TEST(TemplateCatalogTest, OnlyReverseChargeAddsVatOnTopAndFiveHaveNoPaymentLine)
{
    auto every = TemplateCatalog::all();
    every.insert(every.end(),
                 TemplateCatalog::limitedCompany().begin(),
                 TemplateCatalog::limitedCompany().end());
    std::vector<std::string> onTop, withoutPayment;
    for (const auto& t : every) {
        // In these two, VAT is computed on top of the amount and booked as both debit and credit,
        // so it cancels out. For 1000 at 25 %, the debits are 1000 and 250 and the credits 250 and
        // 1000, and the bank pays just 1000. In the other purchases with VAT, the tax is part of
        // the amount paid.
        if (t.addsVatOnTop())
            onTop.push_back(t.name);
        // What counts is the payment flag on a line, not the account. The cash deposit debits 1930
        // but has no flagged line, so it is listed here, whereas a deposit to the tax account
        // flags its 1930 line and is not.
        if (!t.hasPaymentLine())
            withoutPayment.push_back(t.name);
    }
    EXPECT_EQ(onTop,
              (std::vector<std::string>{"Underentreprenör bygg, omvänd betalningsskyldighet",
                                        "Tjänst från EU-land, omvänd betalningsskyldighet 25 %"}));
    // Follows catalog order: two from the starter list, the two VAT payments, then the one for
    // limited companies. A template that loses its flag by mistake shows up here by name.
    EXPECT_EQ(withoutPayment,
              (std::vector<std::string>{"Debiterad preliminärskatt (privat skatt)",
                                        "Insättning av kontanter på banken",
                                        "Moms att betala dras på skattekontot",
                                        "Moms att få tillbaka sätts in på skattekontot",
                                        "Debiterad preliminärskatt (bolagets F-skatt)"}));
}

} // namespace
} // namespace varnolt
