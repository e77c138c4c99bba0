/*
 * Builds the built-in booking templates as fixed lists and hands them out by reference. Small
 * helpers turn a name, accounts and a VAT rate into a template, the build functions gather these
 * into lists, and each public accessor keeps its list in a function-local static. The lists are
 * created on first use, and all() copies from the other accessors' lists so that a template has
 * the same id wherever it appears. Nothing here depends on the legal form: the limited-company
 * list is simply kept apart.
 */
#include "core/books/TemplateCatalog.h"

#include <initializer_list>
#include <string>

namespace varnolt::TemplateCatalog {

namespace {

using Side = TemplateLine::Side;
using Part = TemplateLine::Part;

constexpr auto debit = Side::debit;
constexpr auto credit = Side::credit;
constexpr auto amount = Part::amount;
constexpr auto excludingVat = Part::amountExcludingVat;
constexpr auto vatIncluded = Part::vatIncluded;
constexpr auto vatOnTop = Part::vatOnTop;

// An ordinary line, with the last TemplateLine field false. Also used for 1930 in the cash deposit
// template, where both sides are the company's own money accounts.
TemplateLine line(std::int64_t account, Side side, Part part)
{
    return TemplateLine{account, side, part, false};
}

// Same as line() but with the last field true. The templates here use it only for account 1930,
// and at most once per template.
TemplateLine payment(std::int64_t account, Side side, Part part)
{
    return TemplateLine{account, side, part, true};
}

// The rate is in hundredths of a percent: 2500 is 25 %, 600 is 6 %. The id is random, so calling
// this twice with the same arguments gives two different templates. The final true makes the
// template active and the 0 is its sortOrder, which only buildStarter() replaces.
BookingTemplate make(std::string name,
                     TemplateCategory category,
                     std::int64_t rate,
                     std::vector<TemplateLine> lines)
{
    return BookingTemplate{
        Uuid::random(), std::move(name), category, VatRate{rate}, std::move(lines), true, 0};
}

// A cost or purchase at a rate: the cost without VAT, the input VAT, paid from the business
// account.
BookingTemplate purchase(std::string name, std::int64_t costAccount, std::int64_t rate)
{
    // The two debits must add up to the credited amount for the voucher to balance: 1 250,00 paid
    // at 25 % is 1 000,00 cost and 250,00 VAT.
    return make(std::move(name),
                TemplateCategory::purchase,
                rate,
                {line(costAccount, debit, excludingVat),
                 line(2641, debit, vatIncluded),
                 payment(1930, credit, amount)});
}

// A cost without VAT, paid from the business account.
BookingTemplate purchaseWithoutVat(std::string name, std::int64_t costAccount)
{
    // With rate 0 there is nothing to split, so both lines carry the full amount.
    return make(std::move(name),
                TemplateCategory::purchase,
                0,
                {line(costAccount, debit, amount), payment(1930, credit, amount)});
}

// The mirror of purchase(): the full amount is debited to 1930 and split between revenue and VAT
// on the credit side. The VAT account is a parameter because it follows the rate: 2611 for 25 %,
// 2621 for 12 % and 2631 for 6 %.
BookingTemplate
sale(std::string name, std::int64_t revenueAccount, std::int64_t rate, std::int64_t vatAccount)
{
    return make(std::move(name),
                TemplateCategory::sale,
                rate,
                {payment(1930, debit, amount),
                 line(revenueAccount, credit, excludingVat),
                 line(vatAccount, credit, vatIncluded)});
}

// Money received on the business account, credited in full to one account.
BookingTemplate received(std::string name, TemplateCategory category, std::int64_t account)
{
    // The rate is 0 even for the reverse-charge and EU sales that use this helper, as no VAT line
    // is booked for them.
    return make(std::move(name),
                category,
                0,
                {payment(1930, debit, amount), line(account, credit, amount)});
}

// List order is significant here, because it becomes the sortOrder. Inserting an entry in the
// middle shifts the position of those after it.
std::vector<BookingTemplate> buildStarter()
{
    // The two purchases with "omvänd betalningsskyldighet" keep rate 2500 although the supplier is
    // paid without VAT. Their VAT part is debited to 2647 or 2645 and credited to 2614, so it
    // cancels out and the cost line alone balances the payment.
    std::vector<BookingTemplate> list{
        purchase("Material 25 %", 4310, 2500),
        purchase("Varor för vidareförsäljning 25 %", 4010, 2500),
        purchase("Förbrukningsmaterial 25 %", 5460, 2500),
        purchase("Verktyg och inventarier (under halvt prisbasbelopp) 25 %", 5410, 2500),
        purchase("Arbetskläder och skyddsutrustning 25 %", 5480, 2500),
        purchase("Kontorsmaterial 25 %", 6110, 2500),
        purchase("Programvara och appar 25 %", 5420, 2500),
        purchase("Mobiltelefon och abonnemang 25 %", 6212, 2500),
        purchase("Drivmedel 25 %", 5611, 2500),
        purchase("Reparation och underhåll 25 %", 5500, 2500),
        purchase("Reklam och annonsering 25 %", 5910, 2500),
        purchase("Redovisningstjänster 25 %", 6530, 2500),
        purchase("Resor (tåg, flyg, buss) 6 %", 5810, 600),
        purchase("Facklitteratur och tidningar 6 %", 6970, 600),
        purchaseWithoutVat("Lokalhyra (utan moms)", 5010),
        purchaseWithoutVat("Försäkring (utan moms)", 6310),
        purchaseWithoutVat("Bankavgifter (utan moms)", 6570),
        purchaseWithoutVat("Föreningsavgift, avdragsgill (utan moms)", 6981),
        make("Underentreprenör bygg, omvänd betalningsskyldighet",
             TemplateCategory::purchase,
             2500,
             {line(4425, debit, amount),
              line(2647, debit, vatOnTop),
              line(2614, credit, vatOnTop),
              payment(1930, credit, amount)}),
        make("Tjänst från EU-land, omvänd betalningsskyldighet 25 %",
             TemplateCategory::purchase,
             2500,
             {line(4535, debit, amount),
              line(2645, debit, vatOnTop),
              line(2614, credit, vatOnTop),
              payment(1930, credit, amount)}),
        sale("Försäljning 25 %", 3001, 2500, 2611),
        sale("Försäljning 12 %", 3002, 1200, 2621),
        sale("Försäljning 6 %", 3003, 600, 2631),
        received("Försäljning momsfri", TemplateCategory::sale, 3004),
        received(
            "Försäljning byggtjänst, omvänd betalningsskyldighet", TemplateCategory::sale, 3231),
        received("Tjänst till företag i annat EU-land", TemplateCategory::sale, 3308),
        make("Eget uttag",
             TemplateCategory::owner,
             0,
             {line(2013, debit, amount), payment(1930, credit, amount)}),
        received("Egen insättning", TemplateCategory::owner, 2018),
        make("Insättning till skattekontot",
             TemplateCategory::owner,
             0,
             {line(1630, debit, amount), payment(1930, credit, amount)}),
        make("Debiterad preliminärskatt (privat skatt)",
             TemplateCategory::owner,
             0,
             {line(2013, debit, amount), line(1630, credit, amount)}),
        received("Ränteintäkt på företagskontot", TemplateCategory::other, 8310),
        make("Insättning av kontanter på banken",
             TemplateCategory::other,
             0,
             {line(1930, debit, amount), line(1910, credit, amount)}),
    };
    // Positions are assigned from the finished list, so they stay consecutive from 0 when entries
    // are added or removed.
    for (std::size_t i = 0; i < list.size(); ++i)
        list[i].sortOrder = static_cast<std::int64_t>(i);
    return list;
}

// A mirrored pair between 2650 and the tax account 1630: paying debits 2650, a refund credits it.
// The bank account is not involved, so neither has a payment() line.
std::vector<BookingTemplate> buildVatPayments()
{
    return {
        make("Moms att betala dras på skattekontot",
             TemplateCategory::owner,
             0,
             {line(2650, debit, amount), line(1630, credit, amount)}),
        make("Moms att få tillbaka sätts in på skattekontot",
             TemplateCategory::owner,
             0,
             {line(1630, debit, amount), line(2650, credit, amount)}),
    };
}

// Built like an ordinary purchase, but the debit goes to a class 1 account instead of a cost
// account, so the value belongs to the balances that are carried over between years.
std::vector<BookingTemplate> buildFixedAssets()
{
    return {
        purchase("Inventarie som skrivs av (över halvt prisbasbelopp) 25 %", 1220, 2500),
        purchase("Dator som skrivs av (över halvt prisbasbelopp) 25 %", 1224, 2500),
    };
}

// Both are filed under sales but carry no VAT: the full amount goes to a single account.
std::vector<BookingTemplate> buildLatePayments()
{
    return {
        received("Dröjsmålsränta från kund", TemplateCategory::sale, 8313),
        received("Påminnelseavgift från kund", TemplateCategory::sale, 3999),
    };
}

// The preliminary tax here debits 2518, while the starter template for the owner's private tax
// debits 2013. Both credit the tax account 1630.
std::vector<BookingTemplate> buildLimitedCompany()
{
    return {
        received("Inbetalning av aktiekapital", TemplateCategory::owner, 2081),
        received("Aktieägartillskott", TemplateCategory::owner, 2093),
        received("Lån från ägaren", TemplateCategory::owner, 2893),
        make("Återbetalning av lån till ägaren",
             TemplateCategory::owner,
             0,
             {line(2893, debit, amount), payment(1930, credit, amount)}),
        make("Debiterad preliminärskatt (bolagets F-skatt)",
             TemplateCategory::owner,
             0,
             {line(2518, debit, amount), line(1630, credit, amount)}),
    };
}

// Goes through the accessors and not the build functions: calling buildStarter() again would
// produce new random ids that no longer match starter(). The pointers refer to static lists, so
// they outlive the loop.
std::vector<BookingTemplate> buildAll()
{
    std::vector<BookingTemplate> list;
    for (const auto* part : {&starter(), &vatPayments(), &fixedAssets(), &latePayments()})
        list.insert(list.end(), part->begin(), part->end());
    return list;
}

} // namespace

// The static is initialised once, on the first call, even with concurrent callers. The reference
// stays valid for the rest of the run, and the same holds for the accessors below.
const std::vector<BookingTemplate>& starter()
{
    static const std::vector<BookingTemplate> list = buildStarter();
    return list;
}

const std::vector<BookingTemplate>& vatPayments()
{
    static const std::vector<BookingTemplate> list = buildVatPayments();
    return list;
}

const std::vector<BookingTemplate>& fixedAssets()
{
    static const std::vector<BookingTemplate> list = buildFixedAssets();
    return list;
}

const std::vector<BookingTemplate>& latePayments()
{
    static const std::vector<BookingTemplate> list = buildLatePayments();
    return list;
}

const std::vector<BookingTemplate>& limitedCompany()
{
    static const std::vector<BookingTemplate> list = buildLimitedCompany();
    return list;
}

// The first call also builds the four lists it copies. None of them may call all() in turn, as
// that would re-enter this static's initialisation.
const std::vector<BookingTemplate>& all()
{
    static const std::vector<BookingTemplate> list = buildAll();
    return list;
}

} // namespace varnolt::TemplateCatalog
