/*
 * Offers the tool that creates a voucher draft and carries out its calls. createDraft() finds the
 * open fiscal year of the date, brings either a template with an amount or the given lines into
 * one list, attaches the underlag, validates the whole and then saves it. Amounts come in as JSON
 * integers, floating numbers or texts and go through money(), where a floating number is rounded
 * by its decimal form and not its binary value. The helpers in between word the refusals, in
 * Swedish and with the caller's own value in them.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/books/Account.h"
#include "core/books/BookingTemplate.h"
#include "core/books/BookkeepingError.h"
#include "core/books/Posting.h"
#include "core/foundation/Day.h"
#include "core/foundation/Error.h"
#include "core/foundation/Text.h"
#include "mcp/VarnoltTools.h"
#include "mcp/protocol/OutsideText.h"
#include "mcp/tools/ToolArguments.h"
#include "mcp/tools/ToolSchema.h"

namespace varnolt {

MCPTool VarnoltTools::createDraftTool()
{
    // The schema can require only what both forms share; that either a template or lines must be
    // there is checked in createDraft(). The run function holds a shared pointer to this object,
    // which keeps it alive as long as the tool, and shared_from_this() needs the object to be
    // owned by a shared pointer already.
    return MCPTool{
        .name = "create_voucher_draft",
        .description =
            "Creates a voucher draft (utkast) for the user to check and post in Varnolt. "
            "Give either a template and amount, or lines. Validated like a posting: "
            "balanced, active accounts, a date in an open fiscal year.",
        .inputSchema = detail::toolSchema(
            {
                {"date",
                 detail::schemaProperty("string", "Date of the business event, YYYY-MM-DD.")},
                {"text",
                 detail::schemaProperty("string", "What it concerns, e.g. \"Kontorsmaterial\".")},
                {"counterparty",
                 detail::schemaProperty("string",
                                        "Who the business was with, e.g. \"Kontorsbutiken\".")},
                {"template",
                 detail::schemaProperty("string",
                                        "Template id or exact name from list_templates.")},
                {"amount",
                 detail::schemaProperty("string",
                                        "With a template: the amount including VAT (excluding VAT "
                                        "for reverse charge templates).")},
                {"paid_with",
                 detail::schemaEnum({"business_account", "cash", "private_money"},
                                    "With a template: where the money came from or went. Default "
                                    "business_account.")},
                {"lines",
                 JSONValue::Object{
                     {"type", "array"},
                     {"description",
                      "Without a template: the lines. Debit positive, credit negative; they must "
                      "sum to zero."},
                     {"items",
                      detail::objectSchema(
                          {
                              {"account", detail::schemaProperty("integer")},
                              {"amount",
                               detail::schemaProperty("string",
                                                      "Signed: debit positive, credit negative.")},
                              {"note", detail::schemaProperty("string")},
                          },
                          {"account", "amount"})},
                 }},
                {"attachment_ids",
                 JSONValue::Object{
                     {"type", "array"},
                     {"items", detail::schemaProperty("string")},
                     {"description", "Underlag from the inbox to attach."},
                 }},
            },
            {"date", "text", "counterparty"}),
        .readOnly = false,
        .localOnly = false,
        .run =
            [self = shared_from_this()](const JSONValue& arguments, const AccessContext& access) {
                return self->createDraft(arguments, access);
            },
    };
}

namespace {

// The amount of a whole number of öre given as a decimal significand and a power of ten,
// rounded half away from zero; throws ArithmeticError beyond the 64-bit range.
Money oreOf(std::uint64_t significand, int exponent, bool negative)
{
    // The bound holds for the size without its sign, so the negation at the end cannot overflow.
    constexpr std::uint64_t limit = static_cast<std::uint64_t>(INT64_MAX);
    std::uint64_t ore = significand;
    if (exponent >= 0) {
        for (int i = 0; i < exponent; ++i) {
            // Checked before the multiplication, as an unsigned product would wrap around silently
            // and could look like a valid amount.
            if (ore > limit / 10)
                throw ArithmeticError();
            ore *= 10;
        }
    } else {
        // The loop stops at 10^19, the largest power of ten that fits in 64 bits; smaller
        // exponents are answered with zero below, before the divisor is used.
        std::uint64_t divisor = 1;
        for (int i = 0; i < -exponent && divisor <= UINT64_MAX / 10; ++i)
            divisor *= 10;
        if (-exponent > 19)
            return Money::zero; // far below half an öre
        std::uint64_t quotient = ore / divisor;
        std::uint64_t remainder = ore % divisor;
        // Asks whether twice the remainder reaches the divisor, written without the doubling,
        // which could overflow. For 12345 with exponent -1 the quotient is 1234 and the remainder
        // 5; 5 >= 10 - 5, so the result is 1235 öre.
        ore = quotient + (remainder >= divisor - remainder ? 1 : 0);
    }
    if (ore > limit)
        throw ArithmeticError();
    auto value = static_cast<std::int64_t>(ore);
    return Money(negative ? -value : value);
}

// Kronor as a double, read by its shortest decimal form ("12.345" rounds to 12.35 as typed,
// although the binary value lies just below).
Money kronorOf(double kronor)
{
    // Infinity and NaN have no digits for the parsing below to read.
    if (!std::isfinite(kronor))
        throw ArithmeticError();
    std::array<char, 64> buffer{};
    // Without a precision, to_chars() writes the shortest digits that read back as the same
    // double. That is at most 17 digits, so the significand below fits in 64 bits.
    auto [end, failure] = std::to_chars(
        buffer.data(), buffer.data() + buffer.size(), kronor, std::chars_format::scientific);
    if (failure != std::errc())
        throw ArithmeticError();
    std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    // The scientific form has an exponent for every finite number, zero included, so "e" is found.
    // 12.345 is written as "1.2345e+01": significand 12345, four fraction digits and exponent 1,
    // which makes 1 - 4 + 2 = -1 for oreOf().
    std::size_t e = text.find('e');
    std::string_view mantissa = text.substr(0, e);
    int exponent = std::stoi(std::string(text.substr(e + 1)));
    std::uint64_t significand = 0;
    int fractionDigits = 0;
    bool afterPoint = false;
    for (char c : mantissa) {
        if (c == '.') {
            afterPoint = true;
            continue;
        }
        significand = significand * 10 + static_cast<std::uint64_t>(c - '0');
        if (afterPoint)
            ++fractionDigits;
    }
    // Kronor to öre: two more powers of ten.
    return oreOf(significand, exponent - fractionDigits + 2, negative);
}

// Whether `given` is an amount the caller wrote (a text or a number) that money() cannot read.
bool unreadable(const JSONValue* given)
{
    // An absent amount is not unreadable. Like a null or a list, it is left to the callers'
    // refusal for a missing amount.
    if (given == nullptr)
        return false;
    // The kinds listed are those money() tries to read. A floating number is either converted or
    // ends in an ArithmeticError, which passes through here.
    const JSONValue::Kind kind = given->kind();
    return (kind == JSONValue::Kind::string || kind == JSONValue::Kind::integer
            || kind == JSONValue::Kind::floating)
           && !VarnoltTools::money(given);
}

// The refusal of such an amount, naming it as the caller wrote it.
ToolError unreadableAmount(const JSONValue& given, std::string_view where)
{
    const std::string* text = given.string();
    // A number has no text of its own, so its JSON form is shown.
    std::string shown = text != nullptr ? *text : given.encoded();
    return ToolError("Beloppet \"" + OutsideText::clipped(shown) + "\"" + std::string(where)
                     + " kan inte läsas. Skriv det i kronor med punkt som decimaltecken, högst två "
                       "decimaler och utan tusentalsavgränsare, som \"1234.50\" eller \"-80.00\".");
}

// The refusal of a date that is not a day: one written as YYYY-MM-DD that the calendar lacks is
// told as such, anything else is asked for in that form.
ToolError dateRefusal(const std::string* given)
{
    const auto form = [] {
        return ToolError("Ange date som ÅÅÅÅ-MM-DD.");
    };
    if (given == nullptr)
        return form();
    // Splits at the dashes and drops empty pieces: "2025-02-30" gives "2025", "02" and "30".
    // Without a dash left, substr() takes the remainder and the loop ends.
    std::vector<std::string_view> pieces;
    for (std::string_view rest = *given; !rest.empty();) {
        const std::size_t dash = rest.find('-');
        if (dash != 0)
            pieces.push_back(rest.substr(0, dash));
        rest = dash == std::string_view::npos ? std::string_view() : rest.substr(dash + 1);
    }
    // A year of another length, as in "25-02-30", is answered with the expected form and not with
    // a calendar fault.
    if (pieces.size() != 3 || pieces[0].size() != 4)
        return form();
    const std::optional<std::int64_t> year = text::decimalInteger(pieces[0]);
    const std::optional<std::int64_t> month = text::decimalInteger(pieces[1]);
    const std::optional<std::int64_t> day = text::decimalInteger(pieces[2]);
    if (!year || !month || !day || *year < 1)
        return form();
    const std::string shown = "Datumet " + OutsideText::clipped(*given) + " finns inte: ";
    // Comes before the month's name and length are looked up, as both need a month from 1 to 12.
    if (*month < 1 || *month > 12)
        return ToolError(shown + "det finns ingen månad " + std::to_string(*month)
                         + ". Ange date som ÅÅÅÅ-MM-DD.");
    static constexpr std::array<const char*, 12> months{"januari",
                                                        "februari",
                                                        "mars",
                                                        "april",
                                                        "maj",
                                                        "juni",
                                                        "juli",
                                                        "augusti",
                                                        "september",
                                                        "oktober",
                                                        "november",
                                                        "december"};
    // Day::parse() has already failed when this is reached, so with a valid month the day is what
    // is left to explain: for 2025-02-30 the answer tells how many days februari 2025 has.
    const int days = Day::daysInMonth(*year, static_cast<int>(*month));
    return ToolError(shown + months[static_cast<std::size_t>(*month - 1)] + " "
                     + std::to_string(*year) + " har " + std::to_string(days)
                     + " dagar. Ange date som ÅÅÅÅ-MM-DD.");
}

// The refusal of a line's account given in a form that is not an account number.
ToolError unreadableAccount(const JSONValue& given, std::size_t line)
{
    // A text is shown in quotation marks, so that the caller can tell "5010 " sent as a text from
    // a number; other values appear as JSON.
    const std::string* text = given.string();
    const std::string shown = text != nullptr ? "\"" + OutsideText::clipped(*text) + "\""
                                              : OutsideText::clipped(given.encoded());
    return ToolError("Kontot " + shown + " på rad " + std::to_string(line)
                     + " kan inte läsas. Ange kontonumret som ett heltal utan mellanslag eller "
                       "andra tecken, som 5010.");
}

const std::string_view draftMessage =
    "Utkastet finns under Verifikationer i Varnolt. Användaren granskar och bokför det där.";

} // namespace

std::optional<Money> VarnoltTools::money(const JSONValue* value)
{
    // Absent stands for "no amount here" as well as for a text that cannot be parsed; unreadable()
    // tells the two apart for the refusals.
    if (value == nullptr)
        return std::nullopt;
    switch (value->kind()) {
    case JSONValue::Kind::integer:
        // An integer counts whole kronor, not öre.
        return Money::kronor(*value->integer());
    case JSONValue::Kind::floating:
        return kronorOf(*value->floatingValue());
    case JSONValue::Kind::string:
        return Money::parsing(*value->string());
    default:
        return std::nullopt;
    }
}

JSONValue::Array VarnoltTools::createDraft(const JSONValue& arguments, const AccessContext& access)
{
    // The refusals below all come before the save near the end, so a call that throws on the way
    // leaves no draft behind.
    CallContext call = context(arguments, access);

    const std::string* givenDate = detail::stringArgument(arguments, "date");
    std::optional<Day> date = givenDate != nullptr ? Day::parse(*givenDate) : std::nullopt;
    // The pointer goes along even when null: a missing date is asked for, while a written one is
    // explained.
    if (!date)
        throw dateRefusal(givenDate);

    // The year is looked up by the date and not taken from the caller. A date outside the known
    // years and a date in a closed one end in different errors.
    std::vector<FiscalYear> years = call.database.observeFiscalYears().current();
    auto year = std::find_if(
        years.begin(), years.end(), [&](const FiscalYear& y) { return y.contains(*date); });
    if (year == years.end())
        throw BookkeepingError(BookkeepingError::NoFiscalYear{*date});
    if (year->status == FiscalYearStatus::closed)
        throw BookkeepingError(BookkeepingError::FiscalYearClosed{});

    VoucherDetail draft;
    Voucher& voucher = draft.voucher;
    // The id is made here because the lines refer to it before anything is saved.
    voucher.id = Uuid::random();
    voucher.fiscalYearId = year->id;
    voucher.series = VoucherSeries::general;
    voucher.date = *date;
    const std::string* givenText =
        detail::boundedStringArgument(arguments, "text", detail::longestText);
    voucher.text = givenText != nullptr ? *givenText : "";
    const std::string* givenCounterparty =
        detail::boundedStringArgument(arguments, "counterparty", detail::longestText);
    voucher.counterparty = givenCounterparty != nullptr ? *givenCounterparty : "";
    voucher.status = VoucherStatus::draft;
    voucher.createdAt = m_clock->now();

    // Both ways of giving the amounts end in this form, so that numbering, validation and saving
    // below need not know which one was used.
    struct Line
    {
        std::int64_t account = 0;
        Money amount;
        std::string note;
    };

    std::vector<Line> lines;
    const JSONValue* givenLines = arguments["lines"];
    // The template goes first: when a call gives both a template and lines, the lines are not
    // read.
    if (const std::string* name = detail::stringArgument(arguments, "template")) {
        std::vector<BookingTemplate> templates = call.database.observeTemplates().current();
        std::string lowerName = text::lowercased(*name);
        auto chosen =
            std::find_if(templates.begin(), templates.end(), [&](const BookingTemplate& t) {
                // The id must match exactly, the name regardless of case. If several templates
                // fit, the first in the list is taken.
                return t.id.text() == *name || text::lowercased(t.name) == lowerName;
            });
        if (chosen == templates.end())
            throw ToolError("Hittade ingen mall \"" + OutsideText::clipped(*name)
                            + "\". Se list_templates.");
        const JSONValue* givenAmount = arguments["amount"];
        std::optional<Money> amount = money(givenAmount);
        // Comes before the general refusal, so that "1 234,50 kr" is quoted back when it cannot be
        // read, while a missing or zero amount is simply asked for.
        if (unreadable(givenAmount))
            throw unreadableAmount(*givenAmount, " för mallen");
        if (!amount || amount->isZero())
            throw ToolError("Ange amount för mallen.");
        // Stays absent for a template without a payment line, and apply() is told so.
        std::optional<std::int64_t> paymentAccount;
        if (chosen->hasPaymentLine()) {
            const std::string* paidWith = detail::stringArgument(arguments, "paid_with");
            // What a missing paid_with means, as the schema says.
            PaymentSource source = PaymentSource::businessAccount;
            if (paidWith != nullptr && *paidWith == "cash")
                source = PaymentSource::cash;
            else if (paidWith != nullptr && *paidWith == "private_money")
                source = PaymentSource::privateMoney;
            // The company's legal form takes part in the choice of account, so the same source
            // need not give the same number for two companies.
            paymentAccount = account(source, call.company.legalForm);
        }
        // The sign is dropped before the template is applied: "-500" and "500" give the same
        // lines.
        for (const auto& [account, share] : chosen->apply(amount->magnitude(), paymentAccount))
            lines.push_back(Line{account, share, ""});
    } else if (givenLines != nullptr && givenLines->array() != nullptr) {
        for (const JSONValue& element : *givenLines->array()) {
            // A plain number and a flag rather than an optional: GCC's Release build reads the
            // optional's payload as possibly uninitialised in the refusal below.
            const JSONValue* account = element["account"];
            std::int64_t number = 0;
            // Tells a missing account from the number 0, which `number` alone could not.
            bool hasNumber = false;
            if (account != nullptr)
                if (const std::optional<std::int64_t> given = account->integer()) {
                    number = *given;
                    hasNumber = true;
                }
            const JSONValue* givenAmount = element["amount"];
            std::optional<Money> amount = money(givenAmount);
            // The refusals run from the precise to the general: an account in the wrong form, an
            // amount that cannot be read, then whatever is missing. A null account counts as
            // missing. Since the earlier elements have all been appended, lines.size() + 1 is the
            // row as the caller counts it, from 1.
            if (element.object() != nullptr && account != nullptr && !hasNumber
                && account->kind() != JSONValue::Kind::null)
                throw unreadableAccount(*account, lines.size() + 1);
            // Needs the number, as the refusal names the row by its account.
            if (element.object() != nullptr && hasNumber && unreadable(givenAmount))
                throw unreadableAmount(*givenAmount,
                                       " på raden för konto " + std::to_string(number));
            if (element.object() == nullptr || !hasNumber || !amount)
                throw ToolError("Varje rad behöver account och amount.");
            const std::string* note =
                detail::boundedStringArgument(element, "note", detail::longestText);
            lines.push_back(Line{number, *amount, note != nullptr ? *note : ""});
        }
    } else {
        throw ToolError("Ange template och amount, eller lines.");
    }

    if (const JSONValue* ids = arguments["attachment_ids"]; ids != nullptr && ids->array()) {
        for (const JSONValue& element : *ids->array()) {
            const std::string* text = element.string();
            // Kept for the refusal. An id that is no text, is malformed or is unknown ends in the
            // same answer; for one that is no text the shown id is empty.
            std::string given = text != nullptr ? OutsideText::clipped(*text) : "";
            std::optional<Uuid> id = text != nullptr ? Uuid::parse(*text) : std::nullopt;
            std::optional<Attachment> attachment =
                id ? call.database.attachment(*id) : std::nullopt;
            if (!attachment)
                throw ToolError("Hittade inget underlag med id " + given + ".");
            // An underlag that already belongs to a voucher is refused rather than moved to this
            // one.
            if (attachment->voucherId)
                throw ToolError(attachment->originalFilename + " hör redan till en verifikation.");
            draft.attachments.push_back(std::move(*attachment));
        }
    }

    for (Line& line : lines) {
        VoucherLine voucherLine;
        voucherLine.id = Uuid::random();
        voucherLine.voucherId = voucher.id;
        // The size before the append, so positions count from 0 in the order given: the third line
        // gets 2.
        voucherLine.position = static_cast<std::int64_t>(draft.lines.size());
        voucherLine.account = line.account;
        voucherLine.amount = line.amount;
        // Moved out, as `lines` is not read after this loop.
        voucherLine.note = std::move(line.note);
        draft.lines.push_back(std::move(voucherLine));
    }

    // The accounts keyed by number, the form in which validate() takes them.
    AccountChart chart;
    for (Account& account : call.database.observeAccounts().current())
        chart.emplace(account.number, std::move(account));
    // Works on the finished draft, so the date, lines and attachments must be in place by now. Its
    // objections have to arrive as exceptions, as nothing is returned to look at here.
    Posting::validate(draft, *year, chart);

    std::string summary = access.client + ": skapade utkast: " + voucher.text + ", "
                          + voucher.counterparty + ", " + voucher.date.description() + ", "
                          + draft.total().decimalString() + " kr";
    // The draft and the log text about it go in together, so that no draft from a client is saved
    // here without its entry.
    call.database.saveDraftLoggingAIAccess(draft, summary);
    // After the save, so that whoever reads again on the announcement can find the draft.
    AppDatabase::announceExternalChange();

    JSONValue answer = json(draft);
    // A copy, since the answer gets one more member than the draft's own JSON has.
    JSONValue::Object object = *answer.object();
    object.emplace("message", draftMessage);
    return MCPTool::text(object);
}

} // namespace varnolt
