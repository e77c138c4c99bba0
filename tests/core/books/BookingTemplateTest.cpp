/*
 * Checks booking templates, which turn one amount into the lines of a voucher. apply() gives each
 * line its part of the amount, counts debit as positive and credit as negative, drops lines that
 * become zero and puts the chosen payment account on the payment lines. validate() is the gate for
 * templates that have been edited and reports the first rule they break. The tests use ready
 * templates from the starter catalog or a small valid one that they alter, and then cover payment
 * sources, texts, JSON and equality.
 */
#include "core/books/BookingTemplate.h"

#include "core/books/TemplateCatalog.h"
#include "core/foundation/Coding.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::ThrowsCase;
using testing::ThrowsMessage;
using Lines = std::vector<std::pair<std::int64_t, Money>>;
using Side = TemplateLine::Side;
using Part = TemplateLine::Part;

// Looks a template up by its exact name. The reference points into the list that starter() hands
// out and is valid only as long as that list. A name that is not found throws, so a renamed
// template fails the test with its name in the message.
const BookingTemplate& starterNamed(std::string_view name)
{
    for (const auto& t : TemplateCatalog::starter())
        if (t.name == name)
            return t;
    throw std::runtime_error("no template " + std::string(name));
}

// A valid template to be altered by the tests. They rely on the order of its lines: 0 is the cost
// without VAT, 1 the VAT and 2 the payment. Each call draws a new id, so only copies of one result
// compare equal.
BookingTemplate material()
{
    return BookingTemplate{Uuid::random(),
                           "Material 25 %",
                           TemplateCategory::purchase,
                           VatRate{2500},
                           {{4310, Side::debit, Part::amountExcludingVat, false},
                            {2641, Side::debit, Part::vatIncluded, false},
                            {1930, Side::credit, Part::amount, true}},
                           true,
                           0};
}

TEST(BookingTemplateTest, AppliesTableOfAmounts)
{
    struct Case
    {
        std::string_view name;
        std::int64_t amount;
        std::optional<std::int64_t> paymentAccount;
        Lines expected;
    };

    // Amounts are in öre and each expected list sums to zero. The VAT included is amount × rate ÷
    // (10000 + rate), rounded, and the part excluding VAT is what remains: 99 × 2500 ÷ 12500 =
    // 19.8 gives 20, which leaves 79. Taking the rest keeps the lines balanced whatever the
    // rounding does. VAT on top is amount × rate ÷ 10000, so 10000 gives 2500; booked once on each
    // side it cancels out, and the payment stays at 10000. A negative amount turns every sign, and
    // zero leaves no lines.
    const Case cases[] = {
        {"Material 25 %",
         12345,
         std::nullopt,
         {{4310, Money{9876}}, {2641, Money{2469}}, {1930, Money{-12345}}}},
        {"Material 25 %",
         12345,
         1910,
         {{4310, Money{9876}}, {2641, Money{2469}}, {1910, Money{-12345}}}},
        {"Material 25 %",
         99,
         std::nullopt,
         {{4310, Money{79}}, {2641, Money{20}}, {1930, Money{-99}}}},
        // The VAT rounds to nothing and its line is dropped.
        {"Material 25 %", 1, std::nullopt, {{4310, Money{1}}, {1930, Money{-1}}}},
        {"Material 25 %",
         -99,
         std::nullopt,
         {{4310, Money{-79}}, {2641, Money{-20}}, {1930, Money{99}}}},
        {"Material 25 %", 0, 1910, {}},
        // 14 × 1200 ÷ 11200 = 1.5 öre, rounded away from zero.
        {"Försäljning 12 %",
         14,
         std::nullopt,
         {{1930, Money{14}}, {3002, Money{-12}}, {2621, Money{-2}}}},
        {"Försäljning 12 %",
         -14,
         std::nullopt,
         {{1930, Money{-14}}, {3002, Money{12}}, {2621, Money{2}}}},
        {"Tjänst från EU-land, omvänd betalningsskyldighet 25 %",
         10000,
         std::nullopt,
         {{4535, Money{10000}}, {2645, Money{2500}}, {2614, Money{-2500}}, {1930, Money{-10000}}}},
        {"Resor (tåg, flyg, buss) 6 %",
         10000,
         std::nullopt,
         {{5810, Money{9434}}, {2641, Money{566}}, {1930, Money{-10000}}}},
        {"Underentreprenör bygg, omvänd betalningsskyldighet",
         1000000,
         std::nullopt,
         {{4425, Money{1000000}},
          {2647, Money{250000}},
          {2614, Money{-250000}},
          {1930, Money{-1000000}}}},
        // No payment line: the payment account is ignored.
        {"Insättning av kontanter på banken",
         5000,
         2018,
         {{1930, Money{5000}}, {1910, Money{-5000}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.amount));
        EXPECT_EQ(starterNamed(c.name).apply(Money{c.amount}, c.paymentAccount), c.expected);
    }
}

TEST(BookingTemplateTest, EveryPaymentLineTakesThePaymentAccount)
{
    auto t = material();
    // The flag decides, not the side or the account number. Both lines now carry the same account,
    // yet they stay two lines and are not merged into zero.
    t.lines = {{1930, Side::debit, Part::amount, true}, {1930, Side::credit, Part::amount, true}};
    EXPECT_EQ(t.apply(Money{500}, 2018), (Lines{{2018, Money{500}}, {2018, Money{-500}}}));
}

TEST(BookingTemplateTest, ArithmeticOutOfRangeIsAnErrorNotACrash)
{
    auto t = material();
    // 10000 + r = 0: the VAT included cannot be divided out.
    t.vatRate = VatRate{-10000};
    EXPECT_THROW(t.apply(Money{100}, std::nullopt), ArithmeticError);
    // A rate so large that 10000 + r leaves the range.
    t.vatRate = VatRate{std::numeric_limits<std::int64_t>::max()};
    EXPECT_THROW(t.apply(Money{100}, std::nullopt), ArithmeticError);

    // A template without VAT parts never divides by its rate.
    auto plain = starterNamed("Eget uttag");
    plain.vatRate = VatRate{-10000};
    EXPECT_EQ(plain.apply(Money{100}, std::nullopt),
              (Lines{{2013, Money{100}}, {1930, Money{-100}}}));
    // The rate is judged only when a line depends on it, so even this negative one passes.
    EXPECT_NO_THROW(plain.validate());
}

TEST(BookingTemplateTest, ValidateReportsTheFirstFailingCheck)
{
    struct Case
    {
        std::string label;
        // Turns a valid template into one that breaks the rule under test.
        std::function<void(BookingTemplate&)> change;
        TemplateErrorCase expected;
    };

    // The checks run in a fixed order: name, number of lines, account numbers, VAT rate, balance.
    // The second row breaks several at once, with a blank name, a single line and account 999, and
    // must still report the name. The row with the rate -10000 expects the missing rate and no
    // arithmetic error, which means that the rate is checked before anything is divided by it.
    const Case cases[] = {
        {"blank name", [](auto& t) { t.name = " \t\u00A0"; }, TemplateError::MissingName{}},
        {"blank name before bad lines",
         [](auto& t) {
             t.name = "  ";
             t.lines = {{999, Side::debit, Part::amount, false}};
         },
         TemplateError::MissingName{}},
        {"one line", [](auto& t) { t.lines.resize(1); }, TemplateError::TooFewLines{}},
        {"account 999", [](auto& t) { t.lines[1].account = 999; }, TemplateError::InvalidAccount{}},
        {"account 9000",
         [](auto& t) { t.lines[0].account = 9000; },
         TemplateError::InvalidAccount{}},
        {"VAT part at 0 %",
         [](auto& t) { t.vatRate = VatRate{0}; },
         TemplateError::VatPartsWithoutRate{}},
        {"VAT part at a negative rate",
         [](auto& t) { t.vatRate = VatRate{-10000}; },
         TemplateError::VatPartsWithoutRate{}},
        {"payment line on the debit side",
         [](auto& t) { t.lines[2].side = Side::debit; },
         TemplateError::Unbalanced{}},
        // Balances at 1 öre, where every VAT part rounds to zero, but not at 99 öre.
        {"excluding VAT plus VAT on top",
         [](auto& t) {
             // At 1 öre the debit side is 1 + 0 and matches the credit of 1. At 99 öre it is 79 +
             // 25 = 104 against 99. One small trial amount is therefore not enough to show that a
             // template balances.
             t.lines = {{4010, Side::debit, Part::amountExcludingVat, false},
                        {2641, Side::debit, Part::vatOnTop, false},
                        {1930, Side::credit, Part::amount, true}};
         },
         TemplateError::Unbalanced{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each row starts from a fresh template, so changes do not add up from row to row.
        auto t = material();
        c.change(t);
        // The call is wrapped in a lambda so that the matcher can run it and look at the
        // exception. It compares the case carried by the error, not its text.
        EXPECT_THAT([&] { t.validate(); }, ThrowsCase<TemplateError>(c.expected));
    }
}

TEST(BookingTemplateTest, NameWithLineBreakIsNotBlank)
{
    auto t = material();
    // Blanks, tabs and no-break spaces make a name blank, but a line break does not.
    t.name = "\n";
    EXPECT_NO_THROW(t.validate());
}

TEST(BookingTemplateTest, Messages)
{
    const std::pair<TemplateErrorCase, std::string> cases[] = {
        {TemplateError::MissingName{}, "Ge mallen ett namn."},
        {TemplateError::TooFewLines{}, "En mall behöver minst två rader."},
        {TemplateError::InvalidAccount{}, "Alla rader behöver ett giltigt konto (1000\u20138999)."},
        {TemplateError::VatPartsWithoutRate{}, "Mallen har momsrader men ingen momssats."},
        {TemplateError::Unbalanced{},
         "Mallen går inte jämnt ut: debet och kredit måste bli lika för alla belopp."},
    };
    // what() returns a C string, so the contents must be compared and not the pointers.
    for (const auto& [errorCase, message] : cases)
        EXPECT_STREQ(TemplateError(errorCase).what(), message.c_str());
}

TEST(BookingTemplateTest, VatOnTopAndPaymentLine)
{
    // VAT that is part of the amount does not count as VAT on top, even though the template has a
    // rate.
    EXPECT_FALSE(starterNamed("Material 25 %").addsVatOnTop());
    EXPECT_TRUE(starterNamed("Material 25 %").hasPaymentLine());
    EXPECT_TRUE(
        starterNamed("Tjänst från EU-land, omvänd betalningsskyldighet 25 %").addsVatOnTop());
    EXPECT_FALSE(starterNamed("Insättning av kontanter på banken").hasPaymentLine());
}

TEST(BookingTemplateTest, PaymentSources)
{
    using enum PaymentSource;
    using enum LegalForm;
    EXPECT_EQ(allPaymentSources, (std::array{businessAccount, cash, privateMoney}));
    // The legal form matters only for private money: 2018 for a sole proprietorship, 2893 for a
    // limited company. For the other two sources, one form is covered by the account and the other
    // by the number in the title.
    EXPECT_EQ(account(businessAccount, limitedCompany), 1930);
    EXPECT_EQ(account(cash, soleProprietorship), 1910);
    EXPECT_EQ(account(privateMoney, soleProprietorship), 2018);
    EXPECT_EQ(account(privateMoney, limitedCompany), 2893);
    EXPECT_EQ(title(businessAccount, soleProprietorship), "Företagskontot (1930)");
    EXPECT_EQ(title(cash, limitedCompany), "Kontant (1910)");
    EXPECT_EQ(title(privateMoney, soleProprietorship), "Privata pengar (2018)");
    EXPECT_EQ(title(privateMoney, limitedCompany), "Privata pengar, skuld till ägaren (2893)");
}

TEST(BookingTemplateTest, TitlesAndStoredTexts)
{
    EXPECT_EQ(title(Side::debit), "Debet");
    EXPECT_EQ(title(Side::credit), "Kredit");
    EXPECT_EQ(title(Part::amount), "Hela beloppet");
    EXPECT_EQ(title(Part::amountExcludingVat), "Belopp exkl. moms");
    EXPECT_EQ(title(Part::vatIncluded), "Moms i beloppet");
    EXPECT_EQ(title(Part::vatOnTop), "Moms ovanpå beloppet");
    EXPECT_EQ(allCases<TemplateCategory>(),
              (std::array{TemplateCategory::purchase,
                          TemplateCategory::sale,
                          TemplateCategory::owner,
                          TemplateCategory::other}));
    EXPECT_EQ(title(TemplateCategory::purchase), "Inköp och kostnader");
    EXPECT_EQ(title(TemplateCategory::sale), "Försäljning");
    EXPECT_EQ(title(TemplateCategory::owner), "Ägare och skatt");
    EXPECT_EQ(title(TemplateCategory::other), "Övrigt");
    EXPECT_EQ(fromStoredText<Part>("vatOnTop"), Part::vatOnTop);
    // Stored texts are case-sensitive, and an unknown one gives an empty result.
    EXPECT_EQ(fromStoredText<Part>("VatOnTop"), std::nullopt);
}

TEST(BookingTemplateTest, CodedForm)
{
    const auto t = material();
    const Json json = toJson(t);
    // Enumerations are written as their stored texts and the rate as a plain integer.
    EXPECT_EQ(json.at("category"), "purchase");
    EXPECT_EQ(json.at("vatRate"), 2500);
    EXPECT_EQ(
        json.at("lines").at(0),
        Json::parse(
            R"({"account":4310,"side":"debit","part":"amountExcludingVat","isPayment":false})"));
    EXPECT_EQ(fromJson<BookingTemplate>(json), t);

    // Stored lines are read as the JSON text of the array of line objects.
    EXPECT_EQ(fromJsonText<std::vector<TemplateLine>>(toJson(t.lines).dump()), t.lines);
    // The same spelling rule applies inside a line, but here a wrong text throws, and a single bad
    // line makes the whole list unreadable.
    EXPECT_THROW(
        fromJsonText<std::vector<TemplateLine>>(
            R"([{"account":4310,"side":"debit","part":"AmountExcludingVat","isPayment":false}])"),
        DecodingError);
    // isPayment must be present; a missing flag is not read as false.
    EXPECT_THROW(fromJsonText<std::vector<TemplateLine>>(
                     R"([{"account":4310,"side":"debit","part":"amount"}])"),
                 DecodingError);
}

TEST(BookingTemplateTest, EqualityAndHashCoverEveryField)
{
    const auto t = material();
    auto other = t;
    EXPECT_EQ(other, t);
    EXPECT_EQ(std::hash<BookingTemplate>{}(other), std::hash<BookingTemplate>{}(t));
    // The change lies inside a nested line, so comparing only the number of lines would miss it.
    other.lines[2].isPayment = false;
    EXPECT_NE(other, t);
    // Resetting the copy makes the sort order the only difference in the last comparison.
    other = t;
    other.sortOrder = 1;
    EXPECT_NE(other, t);
}

} // namespace
} // namespace varnolt
