/*
 * Renders each bookkeeping error case as the Swedish sentence shown to the user. The constructor
 * passes its case to messageFor, which visits the variant with one lambda per case and hands the
 * finished text to the base class along with the case. Payloads such as accounts, differences and
 * years are formatted here, so the code that throws supplies plain values and no wording, except
 * for the cases that carry a ready text.
 */
#include "core/books/BookkeepingError.h"

#include <type_traits>

namespace varnolt {

namespace {

// Merges a set of lambdas into one visitor by inheriting from them all. The using declaration is
// needed because call operators from different bases would otherwise hide behind an ambiguous name
// lookup.
template <typename... Fs>
struct Overloaded : Fs...
{
    using Fs::operator()...;
};

// Lets the template arguments be deduced from the lambdas, whose types cannot be written out by
// hand.
template <typename... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

using C = BookkeepingErrorCases;

} // namespace

// Being static, messageFor can be called here before the base class exists. The case is not moved,
// since the two arguments are evaluated in unspecified order and both need the payload.
BookkeepingError::BookkeepingError(BookkeepingErrorCase errorCase)
    : CasedError(errorCase, messageFor(errorCase))
{}

std::string BookkeepingError::messageFor(const BookkeepingErrorCase& errorCase)
{
    using std::to_string;
    // The visitor must accept every alternative and return the same type for each, or std::visit
    // does not compile. A new case in the variant therefore needs a lambda here.
    return std::visit(
        Overloaded{
            [](const C::DateOutsideFiscalYear& c) {
                return "Datumet ligger utanför räkenskapsåret " + c.fiscalYear.title() + ".";
            },
            [](const C::UnknownAccount& c) {
                return "Konto " + to_string(c.account) + " finns inte i kontoplanen.";
            },
            [](const C::InactiveAccount& c) {
                return "Konto " + to_string(c.account) + " är inaktiverat.";
            },
            [](const C::ZeroLine& c) {
                return "Raden på konto " + to_string(c.account) + " saknar belopp.";
            },
            [](const C::Unbalanced& c) {
                // The Swedish money form, as the opening balances' message writes it.
                return "Debet och kredit går inte jämnt ut (diff " + c.difference.formatted()
                       + ").";
            },
            [](const C::OpeningBalancesUnbalanced& c) {
                return "Ingående balanser går inte jämnt ut (diff " + c.difference.formatted()
                       + ").";
            },
            [](const C::LegalFormNotAvailable& c) {
                // The title is turned into a std::string first so that the + that follows appends
                // to a string.
                return std::string(title(c.legalForm)) + " stöds inte ännu.";
            },
            [](const C::AccountingMethodNotAvailable& c) {
                return std::string(title(c.accountingMethod)) + " stöds inte ännu.";
            },
            [](const C::InvalidAccountNumber& c) {
                // The range is fixed text here and is repeated in the template error for invalid
                // accounts, so a change of the permitted numbers touches both.
                return to_string(c.number) + " är inget giltigt kontonummer (1000\u20138999).";
            },
            [](const C::DraftsRemain& c) {
                return "Det finns " + to_string(c.count)
                       + " utkast i räkenskapsåret. Bokför eller ta bort dem först.";
            },
            [](const C::EarlierYearOpen& c) {
                // Asks for the earlier year by its title; with the title 2023 it reads "Stäng
                // räkenskapsåret 2023 först."
                return "Stäng räkenskapsåret " + c.title + " först. Åren stängs i tur och ordning.";
            },
            [](const C::CannotReverse& c) { return c.text; },
            [](const C::NoFiscalYear& c) {
                return "Det finns inget räkenskapsår för " + c.day.description()
                       + ". Lägg till det under Inställningar \u2192 Räkenskapsår.";
            },
            [](const C::VatNotSettled& c) {
                // The unit is written out after formattedAmount, whereas the messages that use
                // formatted add none.
                return "Momskontona har ett saldo på " + c.balance.formattedAmount()
                       + " kr vid årets slut. Bokför momsavräkningen för årets sista period först.";
            },
            [](const C::AlreadyBooked& c) { return c.text + " är redan bokförda för året."; },
            [](const C::AllocationTooLarge& c) {
                // The 25 % is fixed text and the limit comes from the payload, so the code that
                // computes the maximum must use the same share for the sentence to be true.
                return "Avsättningen till periodiseringsfond får vara högst "
                       + c.maximum.formattedAmount() + " kr (25 % av överskottet).";
            },
            [](const C::AlreadyPosted&) -> std::string {
                // The explicit return type is required: a lambda returning a bare literal would
                // deduce const char*, which differs from the std::string of the others.
                return "Verifikationen är redan bokförd och kan inte ändras. Gör en rättelse i "
                       "stället.";
            },
            [](const C::FiscalYearClosed&) -> std::string { return "Räkenskapsåret är stängt."; },
            [](const C::MissingText&) -> std::string {
                return "Beskriv vad affärshändelsen avser.";
            },
            [](const C::MissingCounterparty&) -> std::string { return "Ange motpart."; },
            [](const C::TooFewLines&) -> std::string {
                return "En verifikation behöver minst två konteringsrader.";
            },
            [](const C::NotCalendarYear&) -> std::string {
                return "En enskild firma måste ha kalenderår som räkenskapsår.";
            },
            [](const C::InvalidFiscalYear&) -> std::string {
                // The limit of 18 months is only stated here, not checked; the code that throws
                // decides when it is broken.
                return "Ett räkenskapsår ska sluta sista dagen i en månad och vara högst 18 "
                       "månader "
                       "(bokföringslagen 3 kap).";
            },
            [](const C::OverlappingFiscalYear&) -> std::string {
                return "Räkenskapsåret överlappar ett befintligt år.";
            },
            [](const C::LegalFormFixed&) -> std::string {
                return "Företagsformen kan inte ändras efter att bokföringen har startat. Lägg "
                       "till "
                       "ett nytt företag i stället.";
            },
            [](const C::NotFound&) -> std::string { return "Hittades inte."; },
            [](const C::OpeningBalancesFromClosing&) -> std::string {
                return "Ingående balanser för året kommer från bokslutet för föregående år och kan "
                       "inte ändras här.";
            },
            [](const C::NothingToBook&) -> std::string { return "Det finns inget att bokföra."; },
            [](const C::TaxNotBooked&) -> std::string {
                return "Beräkna och bokför årets skatt under Bokslut först.";
            },
            [](const C::TaxOutOfDate&) -> std::string {
                return "Resultatet har ändrats sedan skatten bokfördes. Rätta skatteverifikationen "
                       "och bokför skatten igen.";
            },
            [](const C::NegativeAssetFigure& c) -> std::string {
                // Only cost is tested, so a figure added to the enum would get the text about the
                // useful life until this is extended.
                return c.figure == C::NegativeAssetFigure::Figure::cost
                           ? "Inventariens anskaffningsvärde kan inte vara negativt."
                           : "Inventariens nyttjandeperiod kan inte vara negativ.";
            },
            [](const C::AssetHasDepreciations&) -> std::string {
                return "Inventarien kan inte tas bort: den har avskrivningar i bokföringen, även "
                       "om "
                       "de har rättats. Markera den som \"Såld eller utrangerad\" i stället.";
            },
            [](const C::BankTransactionHandled& c) -> std::string {
                // The flag separates two situations with different remedies: an ignored
                // transaction can be restored by the user first, while a booked one is only
                // reported as such.
                return c.ignored ? "Banktransaktionen är ignorerad. Ångra ignoreringen först."
                                 : "Banktransaktionen är redan bokförd.";
            },
            [](const C::AmountTooLarge&) -> std::string {
                // The limit is read from Money::largestInBooks, so the sentence follows if that
                // constant changes.
                return "Beloppet är för stort. Ett belopp i bokföringen får vara högst "
                       + Money::largestInBooks.formatted() + ".";
            },
            [](const C::SumTooLarge& c) -> std::string {
                // The parentheses are needed because + binds tighter than the conditional; without
                // them the rest of the sentence would join only the second branch. With account
                // 1930 it starts "Summan på konto 1930 blir för stor", and without an account
                // "Verifikationens summa blir för stor".
                return (c.account ? "Summan på konto " + to_string(*c.account)
                                  : std::string("Verifikationens summa"))
                       + " blir för stor. Bokföringen räknar med belopp på högst "
                       + Money::largestInBooks.formatted() + ".";
            },
        },
        errorCase);
}

} // namespace varnolt
