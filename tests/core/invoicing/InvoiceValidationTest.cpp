/*
 * Checks which invoices and credit notes InvoiceValidation::validate accepts, which error it
 * reports first, and the exact Swedish text of the errors. Most tests start from an invoice known
 * to pass, change one thing and expect one InvoiceErrorCase, so the change is what causes the
 * failure. Cases with several faults at once fix the order of the checks: seller, then buyer, then
 * lines one at a time, then the sign of the total. Credit notes go through the common checks first
 * and are then compared, per VAT code, with the credited invoice and its earlier credit notes.
 */
#include "core/invoicing/InvoiceValidation.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/invoicing/InvoiceFixtures.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using testing::invoiceDetail;
using testing::invoiceLine;
using testing::starterCodes;
using testing::ThrowsCase;
using E = InvoiceError;

TEST(InvoiceValidationTest, EveryMessageExactly)
{
    struct Case
    {
        InvoiceErrorCase errorCase;
        const char* message;
    };

    // The flags of SellerIncomplete stand for name, address and organisation number, those of
    // BuyerIncomplete for name and address. Default-constructed they are all set, so the message
    // asks for everything. With some flags off the parts are joined with "och" as needed, and "en
    // adress" or "ett namn" takes its own article.
    const Case cases[] = {
        {E::SellerIncomplete{},
         "Fyll i företagets namn, adress och organisationsnummer under Inställningar → Företag."},
        // Only what is missing is asked for.
        {E::SellerIncomplete{false, true, false},
         "Fyll i företagets adress under Inställningar → Företag."},
        {E::SellerIncomplete{true, false, true},
         "Fyll i företagets namn och organisationsnummer under Inställningar → Företag."},
        {E::SellerIncomplete{false, false, true},
         "Fyll i företagets organisationsnummer under Inställningar → Företag."},
        {E::RegisteredOfficeMissing{},
         "Ett aktiebolag ska ange styrelsens säte på fakturan. Fyll i det under Inställningar → "
         "Företag."},
        {E::BuyerIncomplete{}, "Kunden behöver namn och adress."},
        {E::BuyerIncomplete{false, true}, "Kunden behöver en adress."},
        {E::BuyerIncomplete{true, false}, "Kunden behöver ett namn."},
        {E::NoLines{}, "Fakturan har inga rader."},
        {E::DueBeforeIssue{}, "Förfallodagen ligger före fakturadatum."},
        {E::LineWithoutDescription{}, "Alla rader behöver en beskrivning av varan eller tjänsten."},
        {E::UnknownVatCode{"XYZ"}, "Momskoden XYZ finns inte."},
        {E::NotASalesCode{"IP1"}, "Momskoden IP1 är ingen försäljningskod."},
        {E::VatCodeNotValid{"Försäljning 25 %", day("2024-12-31")},
         "Försäljning 25 % gäller inte för leveransdatum 2024-12-31."},
        {E::VatWithoutRegistration{},
         "Företaget är inte momsregistrerat och får inte ta ut moms. Använd en momsfri kod eller "
         "ange momsregistreringsnumret under Inställningar → Företag."},
        {E::BuyerVatNumberRequired{"Tjänst till företag i annat EU-land"},
         "Tjänst till företag i annat EU-land kräver kundens momsregistreringsnummer på "
         "fakturan."},
        {E::CreditedInvoiceMissing{}, "Kreditfakturan måste hänvisa till en utfärdad faktura."},
        {E::CreditNoteMustBeNegative{}, "En kreditfaktura ska ha ett negativt belopp."},
        {E::InvoiceMustBePositive{},
         "Fakturans belopp måste vara större än noll. Använd en kreditfaktura för att kreditera."},
        {E::AlreadyIssued{},
         "Fakturan är redan utfärdad och kan inte ändras. Kreditera den i stället."},
        {E::NotIssued{}, "Fakturan är inte utfärdad än."},
        {E::PaymentExceedsBalance{}, "Beloppet är större än det som återstår att betala."},
        {E::PaymentHasWrongSign{},
         "En betalning ska ha samma tecken som fakturan (negativ för återbetalning på "
         "kreditfaktura)."},
        {E::CreditExceedsInvoice{},
         "Kreditfakturan krediterar mer än vad som återstår av fakturan."},
        {E::BookedAtYearEnd{day("2024-12-31")},
         "Obetalda poster per 2024-12-31 är redan bokförda i bokslutet. Rätta bokslutsposten "
         "först, eller datera betalningen efter årsskiftet."},
        {E::NegativeInterestRate{}, "Räntesatsen kan inte vara negativ."},
        {E::NegativeReminderAmount{}, "Ränta och påminnelseavgift kan inte vara negativa."},
        {E::NoPaymentAccount{},
         "Fakturan behöver tala om vart kunden ska betala. Fyll i bankgiro, plusgiro eller IBAN "
         "under Inställningar → Företag."},
    };
    // Adding or removing an alternative in the variant stops the build here, as a reminder to
    // adjust the table. It counts the alternatives, not the rows above, several of which share a
    // kind.
    static_assert(std::variant_size_v<InvoiceErrorCase> == 23);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const InvoiceError error(c.errorCase);
        // The text is available both through the std::exception interface and through
        // errorDescription(), and the two must agree.
        EXPECT_STREQ(error.what(), c.message);
        EXPECT_EQ(error.errorDescription(), c.message);
    }
    // Equality looks at the kind and at its payload, which ThrowsCase relies on to tell one
    // unknown code from another.
    EXPECT_EQ(InvoiceError(E::UnknownVatCode{"A"}), InvoiceError(E::UnknownVatCode{"A"}));
    EXPECT_FALSE(InvoiceError(E::UnknownVatCode{"A"}) == InvoiceError(E::UnknownVatCode{"B"}));
    EXPECT_FALSE(InvoiceError(E::NotIssued{}) == InvoiceError(E::AlreadyIssued{}));
}

// The baseline for the tests below: one MP1 line of 1'000 kronor. The fixture's status counts as
// issued, so the same invoice can also be the one a credit note refers to.
InvoiceDetail validInvoice()
{
    return invoiceDetail({invoiceLine("MP1", 1000, 100'000)});
}

// Shortens the calls by supplying the starter codes. With the defaults, no credited invoice and no
// earlier credit notes are passed, which is what an ordinary invoice needs.
void validate(const InvoiceDetail& detail,
              const std::optional<InvoiceDetail>& credited = std::nullopt,
              const std::vector<InvoiceDetail>& earlier = {})
{
    InvoiceValidation::validate(detail, starterCodes(), credited, earlier);
}

TEST(InvoiceValidationTest, ChecksInOrderFirstFailureWins)
{
    struct Case
    {
        const char* name;
        // Edits a fresh valid invoice in place before it is validated.
        std::function<void(InvoiceDetail&)> change;
        // Empty when the changed invoice must still pass.
        std::optional<InvoiceErrorCase> expected;
    };

    // Passing cases stand next to failing ones to mark the exact limit of a rule, such as a due
    // date on the issue day beside one the day before. Blank text is not treated alike everywhere:
    // a single space is accepted as the seller's name, but counts as missing for the buyer's name,
    // the bankgiro and the seller's VAT number.
    const Case cases[] = {
        {"valid", [](InvoiceDetail&) {}, std::nullopt},
        {"seller name of one blank is not trimmed",
         [](InvoiceDetail& d) { d.invoice.seller.name = " "; },
         std::nullopt},
        {"seller without name",
         [](InvoiceDetail& d) { d.invoice.seller.name = ""; },
         E::SellerIncomplete{true, false, false}},
        {"seller without address",
         [](InvoiceDetail& d) {
             // The name and organisation number stay filled in, so only the address flag may be
             // set in the error.
             d.invoice.seller.streetAddress = "";
             d.invoice.seller.postalCode = "";
             d.invoice.seller.city = "";
         },
         E::SellerIncomplete{false, true, false}},
        {"seller without organisation number, before everything else",
         [](InvoiceDetail& d) {
             // Three faults at once. The seller's is the one reported, so the seller is checked
             // before the buyer and the lines.
             d.invoice.seller.organizationNumber = "";
             d.invoice.buyer.name = "";
             d.lines.clear();
         },
         E::SellerIncomplete{false, false, true}},
        {"limited company without registered office",
         [](InvoiceDetail& d) { d.invoice.seller.legalForm = LegalForm::limitedCompany; },
         E::RegisteredOfficeMissing{}},
        {"limited company with a registered office of blanks",
         [](InvoiceDetail& d) {
             // The office is trimmed before it is judged, so spaces and tabs count as empty,
             // unlike the seller's name above.
             d.invoice.seller.legalForm = LegalForm::limitedCompany;
             d.invoice.seller.registeredOffice = " \t ";
         },
         E::RegisteredOfficeMissing{}},
        {"limited company with a registered office",
         [](InvoiceDetail& d) {
             // The office is asked of limited companies only. The fixture's seller has another
             // legal form, since changing the form alone makes the invoice fail.
             d.invoice.seller.legalForm = LegalForm::limitedCompany;
             d.invoice.seller.registeredOffice = "Uppsala";
         },
         std::nullopt},
        {"no bankgiro, plusgiro or IBAN to pay to",
         [](InvoiceDetail& d) { d.invoice.seller.bankgiro = " "; },
         E::NoPaymentAccount{}},
        {"a plusgiro alone",
         [](InvoiceDetail& d) {
             // The bankgiro is the only payment account the fixture's seller has. It is emptied
             // here so that the plusgiro alone has to satisfy the check.
             d.invoice.seller.bankgiro = "";
             d.invoice.seller.plusgiro = "1234-5";
         },
         std::nullopt},
        {"an IBAN alone",
         [](InvoiceDetail& d) {
             d.invoice.seller.bankgiro = "";
             d.invoice.seller.iban = "SE45 5000 0000 0583 9825 7466";
         },
         std::nullopt},
        {"buyer name of one blank",
         [](InvoiceDetail& d) { d.invoice.buyer.name = " "; },
         E::BuyerIncomplete{true, false}},
        {"buyer without address",
         [](InvoiceDetail& d) {
             // The country is emptied along with the rest of the address. The name is kept, so the
             // error must set the address flag only.
             d.invoice.buyer.streetAddress = "";
             d.invoice.buyer.postalCode = "";
             d.invoice.buyer.city = "";
             d.invoice.buyer.country = "";
         },
         E::BuyerIncomplete{false, true}},
        {"no lines", [](InvoiceDetail& d) { d.lines.clear(); }, E::NoLines{}},
        {"due before issue",
         [](InvoiceDetail& d) { d.invoice.dueDate = day("2025-03-02"); },
         E::DueBeforeIssue{}},
        {"due on the issue day",
         [](InvoiceDetail& d) { d.invoice.dueDate = day("2025-03-03"); },
         std::nullopt},
        {"blank description before an unknown code",
         [](InvoiceDetail& d) {
             // Both faults sit on the same line, and the description is examined before the code
             // is looked up.
             d.lines[0].description = " \t";
             d.lines[0].vatCodeId = "XYZ";
         },
         E::LineWithoutDescription{}},
        {"unknown code",
         [](InvoiceDetail& d) { d.lines[0].vatCodeId = "XYZ"; },
         E::UnknownVatCode{"XYZ"}},
        {"a later line is not examined after an earlier one fails",
         [](InvoiceDetail& d) {
             // The second line lacks a description, a fault that is tested earlier within a line.
             // The error still concerns IP1 on the first line, so each line goes through all its
             // checks before the next one is looked at.
             d.lines.push_back(invoiceLine("XYZ", 1000, 100, ""));
             d.lines[0].vatCodeId = "IP1";
         },
         E::NotASalesCode{"IP1"}},
        {"purchase code at 0 %",
         [](InvoiceDetail& d) { d.lines[0].vatCodeId = "IOBS"; },
         E::NotASalesCode{"IOBS"}},
        {"code not yet valid on the delivery date",
         [](InvoiceDetail& d) {
             // The error carries the name of the code rather than its id, together with the
             // delivery date that was tested.
             d.lines[0].vatCodeId = "MPL";
             d.invoice.deliveryDate = day("2026-03-31");
         },
         E::VatCodeNotValid{"Försäljning livsmedel 6 % (tillfälligt sänkt)", day("2026-03-31")}},
        {"inactive code valid on its last day passes",
         [](InvoiceDetail& d) {
             // The last day is included in the period. The issue date of 2025-03-03 lies before
             // the code becomes valid, so it is the delivery date that decides.
             d.lines[0].vatCodeId = "MPL";
             d.invoice.deliveryDate = day("2027-12-31");
         },
         std::nullopt},
        {"VAT without registration",
         [](InvoiceDetail& d) { d.invoice.seller.vatNumber = " "; },
         E::VatWithoutRegistration{}},
        {"0 % without registration",
         [](InvoiceDetail& d) {
             // Registration is needed only for charging VAT. A line at 0 % passes without a VAT
             // number.
             d.invoice.seller.vatNumber.reset();
             d.lines[0].vatCodeId = "MF";
         },
         std::nullopt},
        {"EU service without the buyer's VAT number",
         [](InvoiceDetail& d) { d.lines[0].vatCodeId = "EUT"; },
         E::BuyerVatNumberRequired{"Tjänst till företag i annat EU-land"}},
        {"EU service with the buyer's VAT number",
         [](InvoiceDetail& d) {
             // The number belongs to the buyer here. The seller's own VAT number does not meet
             // this requirement.
             d.lines[0].vatCodeId = "EUT";
             d.invoice.buyer.vatNumber = "DE123456789";
         },
         std::nullopt},
        {"lines summing to zero",
         [](InvoiceDetail& d) { d.lines.push_back(invoiceLine("MP1", -1000, 100'000)); },
         E::InvoiceMustBePositive{}},
        {"negative invoice",
         [](InvoiceDetail& d) { d.lines[0].quantity = Quantity{-1}; },
         E::InvoiceMustBePositive{}},
        {"whole-krona rounding lifts 0.40 kr to zero",
         [](InvoiceDetail& d) {
             // 40 öre is a positive amount, but the rounding of -40 brings the total to 0. The
             // sign is thus judged on the rounded total, and zero is not enough.
             d.lines[0] = invoiceLine("MF", 1000, 40);
             d.invoice.roundsToWholeKronor = true;
         },
         E::InvoiceMustBePositive{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that no change leaks into the next one.
        InvoiceDetail detail = validInvoice();
        c.change(detail);
        if (c.expected)
            EXPECT_THAT([&] { validate(detail); }, ThrowsCase<InvoiceError>(*c.expected));
        else
            EXPECT_NO_THROW(validate(detail));
    }
}

TEST(InvoiceValidationTest, SaleCodeWithoutBaseAccountIsNoSalesCode)
{
    // Removes the base account from a code that otherwise passes as a sales code. Without an
    // account to book the sale on, it is refused like a purchase code.
    std::vector<VatCode> codes = starterCodes();
    for (auto& code : codes)
        if (code.id == "MF")
            code.baseAccount.reset();
    InvoiceDetail detail = invoiceDetail({invoiceLine("MF", 1000, 100'000)});
    EXPECT_THAT([&] { InvoiceValidation::validate(detail, codes, std::nullopt, {}); },
                ThrowsCase<InvoiceError>(E::NotASalesCode{"MF"}));
}

// Makes a draft that refers to the given invoice. The lines need negative quantities to be a real
// credit, and the tests pass positive ones on purpose to provoke errors.
InvoiceDetail creditNote(const InvoiceDetail& credited, std::vector<InvoiceLine> lines)
{
    return testing::creditNoteDetail(credited, std::move(lines), InvoiceStatus::draft);
}

TEST(InvoiceValidationTest, CreditNoteNeedsAnIssuedInvoiceAndANegativeTotal)
{
    const InvoiceDetail invoice = validInvoice();
    // Same content as the valid invoice, but not issued and therefore nothing that can be
    // credited.
    InvoiceDetail draft = invoice;
    draft.invoice.status = InvoiceStatus::draft;
    // A credit note cannot itself be credited, which the third check below shows.
    InvoiceDetail earlierCreditNote =
        testing::creditNoteDetail(invoice, {invoiceLine("MP1", -1000, 100)});

    // The positive amount is a second fault. While the credited invoice is absent, a draft or a
    // credit note, that error comes first; only with a proper invoice does the sign matter.
    const InvoiceDetail positive = creditNote(invoice, {invoiceLine("MP1", 1000, 100)});
    EXPECT_THAT([&] { validate(positive, std::nullopt); },
                ThrowsCase<InvoiceError>(E::CreditedInvoiceMissing{}));
    EXPECT_THAT([&] { validate(positive, draft); },
                ThrowsCase<InvoiceError>(E::CreditedInvoiceMissing{}));
    EXPECT_THAT([&] { validate(positive, earlierCreditNote); },
                ThrowsCase<InvoiceError>(E::CreditedInvoiceMissing{}));
    EXPECT_THAT([&] { validate(positive, invoice); },
                ThrowsCase<InvoiceError>(E::CreditNoteMustBeNegative{}));

    // The two lines cancel to exactly zero, which is refused too: the total must be below zero.
    const InvoiceDetail zero =
        creditNote(invoice, {invoiceLine("MP1", 1000, 100), invoiceLine("MP1", -1000, 100)});
    EXPECT_THAT([&] { validate(zero, invoice); },
                ThrowsCase<InvoiceError>(E::CreditNoteMustBeNegative{}));

    // The common checks come first for a credit note too.
    InvoiceDetail noLines = creditNote(invoice, {});
    EXPECT_THAT([&] { validate(noLines, std::nullopt); }, ThrowsCase<InvoiceError>(E::NoLines{}));
}

TEST(InvoiceValidationTest, CreditNotesCreditAtMostWhatIsLeftPerCode)
{
    // The limit used throughout this test: 100'000 öre on MP1 and nothing on other codes.
    const InvoiceDetail invoice = invoiceDetail({invoiceLine("MP1", 1000, 100'000)});
    // Takes 60'000 of the 100'000, so 40'000 remain whenever this note is passed as an earlier
    // one. A further 50'000 is too much, while exactly 40'000 passes.
    const InvoiceDetail first =
        testing::creditNoteDetail(invoice, {invoiceLine("MP1", -1000, 60'000)});
    EXPECT_NO_THROW(validate(creditNote(invoice, {invoiceLine("MP1", -1000, 60'000)}), invoice));
    // A credit note asks for no payment: it needs no account to pay to.
    InvoiceDetail unpaid = creditNote(invoice, {invoiceLine("MP1", -1000, 60'000)});
    unpaid.invoice.seller.bankgiro.clear();
    EXPECT_NO_THROW(validate(unpaid, invoice));
    EXPECT_THAT(
        [&] {
            validate(creditNote(invoice, {invoiceLine("MP1", -1000, 50'000)}), invoice, {first});
        },
        ThrowsCase<InvoiceError>(E::CreditExceedsInvoice{}));
    EXPECT_NO_THROW(
        validate(creditNote(invoice, {invoiceLine("MP1", -1000, 40'000)}), invoice, {first}));

    // A code the invoice does not use cannot be credited, even within its total.
    EXPECT_THAT(
        [&] { validate(creditNote(invoice, {invoiceLine("MP2", -1000, 10'000)}), invoice); },
        ThrowsCase<InvoiceError>(E::CreditExceedsInvoice{}));
    // A positive line on one code does not make room on another.
    EXPECT_THAT(
        [&] {
            // The note nets to -90'000 before VAT, which is within the invoice's 100'000. It still
            // fails because each code is compared on its own, and MP1 is exceeded by 10'000.
            validate(
                creditNote(invoice,
                           {invoiceLine("MP1", -1000, 110'000), invoiceLine("MP2", 1000, 20'000)}),
                invoice);
        },
        ThrowsCase<InvoiceError>(E::CreditExceedsInvoice{}));
}

TEST(InvoiceValidationTest, RoundingTakesNoPartInTheCreditCheck)
{
    // 9'950 öre rounds to 10'000, so the amount to pay is 50 öre above what the line itself holds.
    InvoiceDetail invoice = invoiceDetail({invoiceLine("MF", 1000, 9'950)});
    invoice.invoice.roundsToWholeKronor = true;
    // Mirrors the line exactly. Its own total also rounds to -10'000, and it passes because the
    // unrounded 9'950 is compared with 9'950.
    InvoiceDetail exact = creditNote(invoice, {invoiceLine("MF", -1000, 9'950)});
    exact.invoice.roundsToWholeKronor = true;
    EXPECT_NO_THROW(validate(exact, invoice));
    // Equals the rounded amount to pay but exceeds the line by 50 öre, so it is refused. To credit
    // a rounded invoice in full, repeat its lines and let the rounding follow.
    InvoiceDetail rounded = creditNote(invoice, {invoiceLine("MF", -1000, 10'000)});
    rounded.invoice.roundsToWholeKronor = true;
    EXPECT_THAT([&] { validate(rounded, invoice); },
                ThrowsCase<InvoiceError>(E::CreditExceedsInvoice{}));
}

} // namespace
} // namespace varnolt
