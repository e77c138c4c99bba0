/*
 * Turns each invoicing error case into the Swedish sentence shown to the user. Constructing an
 * InvoiceError runs messageFor on the case and hands both the case and the finished text to the
 * CasedError base, so the message is fixed from then on. messageFor picks the sentence by the type
 * held in the variant and fills in payload such as a VAT code or a day. Only the incomplete-seller
 * case needs a helper, which joins the missing details into a list.
 */
#include "core/invoicing/InvoiceError.h"

#include <string>
#include <type_traits>
#include <vector>

namespace varnolt {

namespace {

// "namn, adress och organisationsnummer", only what is missing.
std::string missingParts(const InvoiceErrorCases::SellerIncomplete& missing)
{
    // The parts are collected in a fixed order, so the sentence reads the same way whichever flags
    // are set.
    std::vector<std::string> parts;
    if (missing.name)
        parts.emplace_back("namn");
    if (missing.address)
        parts.emplace_back("adress");
    if (missing.organizationNumber)
        parts.emplace_back("organisationsnummer");
    // With no flag set, all three parts are named. Otherwise the list would be empty and leave a
    // hole in the middle of the sentence that messageFor builds around it.
    if (parts.empty())
        parts = {"namn", "adress", "organisationsnummer"};
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The last part is joined with " och " and earlier ones with a comma: two parts give "namn
        // och adress", three give "namn, adress och organisationsnummer". A single part gets no
        // separator.
        if (i > 0)
            text += i + 1 == parts.size() ? " och " : ", ";
        text += parts[i];
    }
    return text;
}

} // namespace

// The case is used for both base arguments, whose evaluation order is unspecified, so moving it
// into the first could leave messageFor reading an emptied payload. messageFor can run before the
// base exists because it is static. The constructor is not explicit, so a case converts to an
// InvoiceError by itself.
InvoiceError::InvoiceError(InvoiceErrorCase errorCase)
    : CasedError(errorCase, messageFor(errorCase))
{}

std::string InvoiceError::messageFor(const InvoiceErrorCase& errorCase)
{
    // The lambda states its return type because std::visit needs the same type from every
    // alternative, while some branches return a literal and others a built string.
    return std::visit(
        [](const auto& c) -> std::string {
            using C = std::decay_t<decltype(c)>;
            // Branches are chosen at compile time, so a payload member such as c.vatCodeId is only
            // compiled for a case that has it. Their order need not follow the variant. A new
            // alternative without a branch here reaches the final static_assert and stops the
            // build; its condition depends on C so that it fires only then. For an incomplete
            // buyer the flags mean missing: a false address flag asks for the name, a false name
            // flag asks for the address, and both set ask for both.
            if constexpr (std::is_same_v<C, SellerIncomplete>)
                return "Fyll i företagets " + missingParts(c)
                       + " under Inställningar \u2192 Företag.";
            else if constexpr (std::is_same_v<C, RegisteredOfficeMissing>)
                return "Ett aktiebolag ska ange styrelsens säte på fakturan. Fyll i det under "
                       "Inställningar \u2192 Företag.";
            else if constexpr (std::is_same_v<C, BuyerIncomplete>)
                return !c.address ? "Kunden behöver ett namn."
                       : !c.name  ? "Kunden behöver en adress."
                                  : "Kunden behöver namn och adress.";
            else if constexpr (std::is_same_v<C, NoLines>)
                return "Fakturan har inga rader.";
            else if constexpr (std::is_same_v<C, DueBeforeIssue>)
                return "Förfallodagen ligger före fakturadatum.";
            else if constexpr (std::is_same_v<C, LineWithoutDescription>)
                return "Alla rader behöver en beskrivning av varan eller tjänsten.";
            else if constexpr (std::is_same_v<C, UnknownVatCode>)
                return "Momskoden " + c.vatCodeId + " finns inte.";
            else if constexpr (std::is_same_v<C, NotASalesCode>)
                return "Momskoden " + c.vatCodeId + " är ingen försäljningskod.";
            else if constexpr (std::is_same_v<C, VatCodeNotValid>)
                return c.name + " gäller inte för leveransdatum " + c.deliveryDate.description()
                       + ".";
            else if constexpr (std::is_same_v<C, VatWithoutRegistration>)
                return "Företaget är inte momsregistrerat och får inte ta ut moms. Använd en "
                       "momsfri kod eller ange momsregistreringsnumret under Inställningar \u2192 "
                       "Företag.";
            else if constexpr (std::is_same_v<C, BuyerVatNumberRequired>)
                return c.name + " kräver kundens momsregistreringsnummer på fakturan.";
            else if constexpr (std::is_same_v<C, CreditedInvoiceMissing>)
                return "Kreditfakturan måste hänvisa till en utfärdad faktura.";
            else if constexpr (std::is_same_v<C, CreditNoteMustBeNegative>)
                return "En kreditfaktura ska ha ett negativt belopp.";
            else if constexpr (std::is_same_v<C, InvoiceMustBePositive>)
                return "Fakturans belopp måste vara större än noll. Använd en kreditfaktura för "
                       "att kreditera.";
            else if constexpr (std::is_same_v<C, AlreadyIssued>)
                return "Fakturan är redan utfärdad och kan inte ändras. Kreditera den i stället.";
            else if constexpr (std::is_same_v<C, NotIssued>)
                return "Fakturan är inte utfärdad än.";
            else if constexpr (std::is_same_v<C, PaymentExceedsBalance>)
                return "Beloppet är större än det som återstår att betala.";
            else if constexpr (std::is_same_v<C, PaymentHasWrongSign>)
                return "En betalning ska ha samma tecken som fakturan (negativ för återbetalning "
                       "på kreditfaktura).";
            else if constexpr (std::is_same_v<C, CreditExceedsInvoice>)
                return "Kreditfakturan krediterar mer än vad som återstår av fakturan.";
            else if constexpr (std::is_same_v<C, BookedAtYearEnd>)
                return "Obetalda poster per " + c.day.description()
                       + " är redan bokförda i bokslutet. Rätta bokslutsposten först, eller "
                         "datera betalningen efter årsskiftet.";
            else if constexpr (std::is_same_v<C, NegativeInterestRate>)
                return "Räntesatsen kan inte vara negativ.";
            else if constexpr (std::is_same_v<C, NegativeReminderAmount>)
                return "Ränta och påminnelseavgift kan inte vara negativa.";
            else if constexpr (std::is_same_v<C, NoPaymentAccount>)
                return "Fakturan behöver tala om vart kunden ska betala. Fyll i bankgiro, "
                       "plusgiro eller IBAN under Inställningar \u2192 Företag.";
            else
                static_assert(!sizeof(C), "every case has a message");
        },
        errorCase);
}

} // namespace varnolt
