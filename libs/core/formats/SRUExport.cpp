/*
 * Builds the two texts of an SRU delivery, one describing the filer and one holding the forms with
 * their figures. files() drives it: it settles the identity, then checks the company's name,
 * postal code and city, and only after that derives figures from the ledger, so unusable details
 * throw before any record is built. formsOf() picks the forms by the company's legal form, and
 * each record is held as one string in a list. The text stays Unicode until encoded() joins the
 * list and converts it as the last step. Identity and time stamp are worked out once and shared by
 * both texts, so they agree.
 */
#include "core/formats/SRUExport.h"

#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include <unicode/uchar.h>

#include "core/books/LegalFormRules.h"
#include "core/formats/Latin1.h"
#include "core/foundation/SwedishFormat.h"
#include "core/foundation/Text.h"
#include "core/yearend/TaxForms.h"

namespace varnolt::SRUExport {

namespace {

// One form block of the delivery: the name goes before the period in "#BLANKETT", and the figures
// become "#UPPGIFT" lines in the order they are held here.
struct Form
{
    std::string name;
    std::vector<NEForm::Field> figures;
};

// The decimal digits of the text as ASCII digits; every other character is dropped. Digits of other
// scripts count by their value, so the identity is always written in ASCII.
std::string digitsOf(std::string_view text)
{
    std::string digits;
    std::size_t index = 0;
    while (index < text.size()) {
        const char32_t c = text::nextCodePoint(text, index);
        if (u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER) {
            const auto value = u_charDigitValue(static_cast<UChar32>(c));
            // ICU gives -1 for a character without a digit value; the range check keeps '0' +
            // value a single ASCII digit.
            if (value >= 0 && value <= 9)
                digits.push_back(static_cast<char>('0' + value));
        }
    }
    return digits;
}

// A field on one line: a line break would end the record, so each becomes a blank (CR LF as one).
std::string oneLine(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t index = 0;
    while (index < text.size()) {
        const std::size_t start = index;
        const char32_t c = text::nextCodePoint(text, index);
        if (text::isLineBreak(c)) {
            // The index already stands past the CR, so skipping the LF here makes "A\r\nB" into "A
            // B" with one blank, not two. Comparing a single byte is enough, since in UTF-8 the LF
            // byte never occurs inside a longer character.
            if (c == U'\r' && index < text.size() && text[index] == '\n')
                ++index;
            out.push_back(' ');
        } else {
            // Copies the character's own bytes instead of encoding it anew; what Latin-1 cannot
            // hold is replaced later, in encoded().
            out.append(text.substr(start, index - start));
        }
    }
    return out;
}

// Date and time as fixed-width "YYYYMMDD HHMMSS", each part padded with zeros: 7 March 2025 at
// 09:05:02 gives "20250307 090502".
std::string timestamp(Instant instant)
{
    const auto [ymd, time] = swedishDateTime(instant);
    char buffer[48];
    std::snprintf(buffer,
                  sizeof buffer,
                  "%04d%02u%02u %02d%02d%02d",
                  static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return buffer;
}

// Lines joined by CRLF with a final CRLF, in ISO 8859-1: composed first, so letters typed with
// combining accents keep their Latin-1 form; what Latin-1 cannot hold becomes "?".
std::string encoded(const std::vector<std::string>& lines)
{
    // No lines give an empty text, not a lone CRLF. Composing has to come before the replacement
    // below: "a" with a combining ring becomes "å" (U+00E5) and is kept, where uncomposed it would
    // come out as "a?".
    const std::string composed =
        text::composed(lines.empty() ? std::string() : text::joined(lines, "\r\n") + "\r\n");
    std::string latin1Only;
    latin1Only.reserve(composed.size());
    std::size_t index = 0;
    while (index < composed.size()) {
        const std::size_t start = index;
        const char32_t c = text::nextCodePoint(composed, index);
        // Malformed bytes read as U+FFFD, which Latin-1 cannot hold either.
        if (c > 0xFF)
            latin1Only.push_back('?');
        else
            latin1Only.append(composed, start, index - start);
    }
    return encodeLatin1(latin1Only).value_or(std::string());
}

// The forms in the order they are written. `tax` plays no part for the NE form, whose figures are
// the balance fields followed by the result fields.
std::vector<Form>
formsOf(const LedgerSnapshot& ledger, const std::optional<YearEndTax>& tax, const Company& company)
{
    if (rules(company.legalForm).taxForm() == TaxForm::ne) {
        NEForm form(ledger);
        std::vector<NEForm::Field> figures = form.balance;
        figures.insert(figures.end(), form.result.begin(), form.result.end());
        return {Form{"NE", std::move(figures)}};
    }

    INK2Form form(ledger, tax);
    std::vector<NEForm::Field> accounts = form.balance;
    accounts.insert(accounts.end(), form.result.begin(), form.result.end());
    std::vector<NEForm::Field> income;
    // Carries the result from INK2S over to INK2: the first 4.15 or 4.16 found decides, so INK2
    // gets at most one figure, and with 4.15 at 120000 it is field 1.1, code 7104, 120000. With
    // neither, INK2 is still returned, without figures. The loop must run before the adjustments
    // are moved out below, since it would find nothing in the emptied list.
    for (const NEForm::Field& field : form.adjustments) {
        if (field.code == "4.15") {
            income.push_back(
                {"1.1", "Överskott av näringsverksamhet", field.amount, 7104, std::nullopt});
            break;
        }
        if (field.code == "4.16") {
            income.push_back(
                {"1.2", "Underskott av näringsverksamhet", field.amount, 7114, std::nullopt});
            break;
        }
    }
    return {Form{"INK2R", std::move(accounts)},
            Form{"INK2S", std::move(form.adjustments)},
            Form{"INK2", std::move(income)}};
}

} // namespace

ExportError::ExportError(ExportErrorCase errorCase)
    : CasedError(errorCase, messageFor(errorCase))
{}

std::string ExportError::messageFor(const ExportErrorCase& errorCase)
{
    if (const auto* missing = std::get_if<MissingCompanyDetails>(&errorCase)) {
        const std::vector<std::string>& fields = missing->fields;
        std::string names;
        // Testing for the first name before the last keeps " och " away from a single field:
        // "ort", "namn och ort", "namn, postnummer och ort".
        for (std::size_t i = 0; i < fields.size(); ++i)
            names += (i == 0 ? "" : i + 1 == fields.size() ? " och " : ", ") + fields[i];
        // "ort" is common gender; "namn" and "postnummer" neuter.
        const std::string it = fields.size() > 1                           ? "dem"
                               : fields == std::vector<std::string>{"ort"} ? "den"
                                                                           : "det";
        return "Företagets " + names + " saknas. Fyll i " + it
               + " under Inställningar → Företag och exportera igen.";
    }
    if (std::holds_alternative<InvalidPostalCode>(errorCase))
        return "Företagets postnummer ska ha fem siffror och inte börja med 0, som 123 45. "
               "Rätta det under "
               "Inställningar → Företag och exportera igen.";
    // Reached for InvalidIdentity, the one case not handled above; a case added to the variant
    // needs its own branch, or it would get this text.
    return "Person- eller organisationsnumret behöver tio siffror för att SRU-filen ska kunna "
           "skapas. Kontrollera det under Inställningar → Företag.";
}

std::optional<std::string> identity(std::string_view number, LegalForm legalForm, Day today)
{
    const std::string digits = digitsOf(number);
    // Twelve digits are an organisation number behind "16" or a personal identity number with its
    // century. Any other twelve (a VAT number such as SE556677889901) would file the return under
    // an identity nobody has, so they are refused rather than guessed at.
    if (digits.size() == 12) {
        const std::string_view prefix = std::string_view(digits).substr(0, 2);
        if (prefix == "16" || prefix == "19" || prefix == "20")
            return digits;
        return std::nullopt;
    }
    if (digits.size() != 10)
        return std::nullopt;
    if (legalForm == LegalForm::limitedCompany)
        return "16" + digits;
    // A personal identity number without its century: born at most 99 years before today.
    const int birthYear = (digits[0] - '0') * 10 + (digits[1] - '0');
    // The leading two digits of the year, not the ordinal century. With today in 2025, "85" is
    // above 25 and gives 19, while "12" and "25" give 20. Only the years are compared, not month
    // and day.
    int century = today.year() / 100;
    if (today.year() % 100 < birthYear)
        --century;
    return std::to_string(century) + digits;
}

bool isPostalCode(std::string_view text)
{
    // Anything but blanks between the digits ("SE-", a letter) would be dropped unseen as the
    // file is written; the agency takes 10000-99999 only.
    std::size_t index = 0;
    while (index < text.size()) {
        const auto c = static_cast<UChar32>(text::nextCodePoint(text, index));
        if (u_charType(c) != U_DECIMAL_DIGIT_NUMBER && !u_isUWhiteSpace(c))
            return false;
    }
    // The length is tested first, so front() is never called on an empty string, which passes the
    // loop above. "123 45" gives "12345" and is taken; "012 34" is refused for its leading zero.
    const std::string digits = digitsOf(text);
    return digits.size() == 5 && digits.front() != '0';
}

std::string period(const FiscalYear& year)
{
    // Only the end date counts: a year from 1 July 2024 to 30 June 2025 gives "2025P2".
    const int month = year.end.month();
    const int part = month <= 4 ? 1 : month <= 6 ? 2 : month <= 8 ? 3 : 4;
    return std::to_string(year.end.year()) + "P" + std::to_string(part);
}

Files files(const LedgerSnapshot& ledger,
            const std::optional<YearEndTax>& tax,
            const Company& company,
            const FiscalYear& year,
            Instant created,
            std::string_view program)
{
    // Comes first, so a company lacking both a usable number and a city is told about the number.
    // The century is judged from the creation day, not from the fiscal year.
    const auto id =
        identity(company.organizationNumber, company.legalForm, Day::fromInstant(created));
    if (!id)
        throw ExportError(ExportError::InvalidIdentity{});
    const std::string name = oneLine(company.name);
    const std::string postalCode = digitsOf(company.postalCode);
    const std::string city = oneLine(company.city);
    std::vector<std::string> missing;
    if (text::isBlank(name))
        missing.emplace_back("namn");
    // Tests the text as entered, not its digits: a code of letters alone is not missing but fails
    // isPostalCode() below.
    if (text::isBlank(company.postalCode))
        missing.emplace_back("postnummer");
    if (text::isBlank(city))
        missing.emplace_back("ort");
    if (!missing.empty())
        throw ExportError(ExportError::MissingCompanyDetails{std::move(missing)});
    // Must follow the check for missing fields, because isPostalCode() also refuses an empty code,
    // which would then be reported as invalid instead of missing.
    if (!isPostalCode(company.postalCode))
        throw ExportError(ExportError::InvalidPostalCode{});
    const std::string stamp = timestamp(created);
    const std::string yearPeriod = period(year);

    std::vector<std::string> forms;
    // Each form is a complete block that repeats identity, name and the year's first and last day.
    // A figure whose sruValue() is absent gets no line.
    for (const Form& form : formsOf(ledger, tax, company)) {
        forms.push_back("#BLANKETT " + form.name + "-" + yearPeriod);
        forms.push_back("#IDENTITET " + *id + " " + stamp);
        forms.push_back("#NAMN " + name);
        forms.push_back("#UPPGIFT 7011 " + year.start.compactString());
        forms.push_back("#UPPGIFT 7012 " + year.end.compactString());
        for (const NEForm::Field& figure : form.figures)
            if (const auto value = figure.sruValue())
                forms.push_back("#UPPGIFT " + std::to_string(value->code) + " "
                                + std::to_string(value->amount));
        forms.push_back("#BLANKETTSLUT");
    }
    // Ends the whole file, so it is added once after the last block and not per form.
    forms.push_back("#FIL_SLUT");

    const std::vector<std::string> info{
        "#DATABESKRIVNING_START",
        "#PRODUKT SRU",
        "#SKAPAD " + stamp,
        "#PROGRAM " + oneLine(program),
        "#FILNAMN BLANKETTER.SRU",
        "#DATABESKRIVNING_SLUT",
        "#MEDIELEV_START",
        "#ORGNR " + *id,
        "#NAMN " + name,
        "#POSTNR " + postalCode,
        "#POSTORT " + city,
        "#MEDIELEV_SLUT",
    };
    // The members are filled by position and both are strings, so swapping the two would still
    // compile.
    return Files{encoded(info), encoded(forms)};
}

} // namespace varnolt::SRUExport
