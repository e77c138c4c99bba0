/*
 * Turns a company, its accounts, balances and posted vouchers into an SIE type 4 file. FileWriter
 * gathers the records in m_text: its constructor writes the head, chart and balances, and the
 * caller then repeats beginVoucher(), line() for each row and endVoucher(), with finish() last. In
 * bytes mode flush() encodes the gathered text into m_out and empties m_text, while in text mode
 * m_text keeps the whole file. text() picks and sorts the vouchers and drives the writer in text
 * mode; data() encodes such a text afterwards, through the same appendData() that flush() uses.
 */
#include "core/formats/SIEExport.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>

#include <unicode/uchar.h>

#include "core/formats/CodePage437.h"
#include "core/formats/SIEFileWriter.h"
#include "core/formats/VatDeclarationFile.h"
#include "core/foundation/Text.h"

namespace varnolt::SIEExport {

namespace {

// The file is written straight into one string: a year of vouchers is a few hundred thousand
// records.
void appendNumber(std::string& out, std::int64_t number)
{
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    out.append(buffer, end);
}

// Money::decimalString
void appendAmount(std::string& out, Money amount)
{
    // The magnitude is taken as unsigned because the lowest signed 64-bit value has no positive
    // counterpart: negating it as signed would overflow, while 0 minus its unsigned form gives the
    // right magnitude.
    const std::uint64_t magnitude = amount.ore < 0 ? 0 - static_cast<std::uint64_t>(amount.ore)
                                                   : static_cast<std::uint64_t>(amount.ore);
    // The sign is written on its own since the whole part may be zero: -5 öre has magnitude 5,
    // whole part 0 and cents 05, which gives -0.05.
    if (amount.ore < 0)
        out += '-';
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, magnitude / 100).ptr;
    out.append(buffer, end);
    out += '.';
    const auto cents = static_cast<char>(magnitude % 100);
    out += static_cast<char>('0' + cents / 10);
    out += static_cast<char>('0' + cents % 10);
}

// A text field as quotedText writes it.
void appendQuoted(std::string& out, std::string_view input)
{
    out += '"';
    std::size_t index = 0;
    while (index < input.size()) {
        // Printable ASCII other than the two escaped characters passes as a run.
        std::size_t plain = index;
        // The stop condition has to cover each byte that the code below changes; a quote let
        // through in a run would end the field early in the file.
        while (plain < input.size()) {
            const auto c = static_cast<unsigned char>(input[plain]);
            if (c < 0x20 || c >= 0x7F || c == '\\' || c == '"')
                break;
            ++plain;
        }
        out.append(input.substr(index, plain - index));
        index = plain;
        if (index == input.size())
            break;
        const auto byte = static_cast<unsigned char>(input[index]);
        if (byte < 0x80) {
            // ASCII: only the controls (below space, and DELETE) are blanked.
            if (byte == '\\')
                out += "\\\\";
            else if (byte == '"')
                out += "\\\"";
            else if (byte < 0x20 || byte == 0x7F)
                out += ' ';
            else
                out += static_cast<char>(byte);
            ++index;
            continue;
        }
        const std::size_t start = index;
        // nextCodePoint moves index past the whole character, so start to index spans its bytes.
        // They are copied as they stand, or replaced by one blank for a control or format
        // character: the two bytes of a soft hyphen (U+00AD) become a single space.
        const char32_t c = text::nextCodePoint(input, index);
        const auto category = u_charType(static_cast<UChar32>(c));
        if (category == U_CONTROL_CHAR || category == U_FORMAT_CHAR)
            out += ' ';
        else
            out.append(input.substr(start, index - start));
    }
    out += '"';
}

// Type letter for #KTYP, from the number alone. Class 8 is split: 8310 falls in 8000-8399 and
// gives I, while 8410 gives K, as does a number that no range takes, including one with fewer or
// more than four digits.
std::string_view accountType(std::int64_t number)
{
    if (number >= 1000 && number <= 1999)
        return "T";
    if (number >= 2000 && number <= 2999)
        return "S";
    if ((number >= 3000 && number <= 3999) || (number >= 8000 && number <= 8399))
        return "I";
    return "K";
}

// Integer division leaves the leading digit of a four-digit number: 1930 gives 1 and counts, 3001
// gives 3 and does not. A five-digit 19300 gives 19 and does not count either.
bool isBalanceSheetAccount(std::int64_t number)
{
    const auto accountClass = number / 1000;
    return accountClass == 1 || accountClass == 2;
}

constexpr std::string_view lineEnd = "\r\n";

// data() appended to `out`: the writer encodes chunk by chunk into the file without a copy.
void appendData(std::string& out, std::string_view input);

// Writes one year's balances in two passes, so that the #IB and #UB pairs all stand before the
// first #RES. Balance sheet accounts get both records even when the amounts are zero; the other
// accounts state just their change over the year, and one without change is left out.
void writeBalances(std::string& out, std::string_view index, const YearBalances& year)
{
    for (const auto& balance : year.balances) {
        const auto number = balance.account.number;
        if (isBalanceSheetAccount(number)) {
            for (const auto& [record, amount] :
                 {std::pair{"#IB ", balance.opening}, std::pair{"#UB ", balance.closing()}}) {
                out += record;
                out += index;
                out += ' ';
                appendNumber(out, number);
                out += ' ';
                appendAmount(out, amount);
                out += lineEnd;
            }
        }
    }
    for (const auto& balance : year.balances) {
        if (!isBalanceSheetAccount(balance.account.number) && !balance.change.isZero()) {
            out += "#RES ";
            out += index;
            out += ' ';
            appendNumber(out, balance.account.number);
            out += ' ';
            appendAmount(out, balance.change);
            out += lineEnd;
        }
    }
}

void writeYear(std::string& out, std::string_view index, const FiscalYear& year)
{
    out += "#RAR ";
    out += index;
    out += ' ';
    out += year.start.compactString();
    out += ' ';
    out += year.end.compactString();
    out += lineEnd;
}

// The typographic characters that code page 437 lacks, spelled in ASCII. Each is three bytes
// starting with E2.
std::string_view asciiSpelling(std::string_view bytes)
{
    // The replacement for U+201D carries its own backslash: the encoding runs on finished text,
    // where the character stands inside a quoted field, and a bare quote would end that field.
    static constexpr std::pair<std::string_view, std::string_view> spellings[] = {
        {"\u2013", "-"},
        {"\u2014", "-"},
        {"\u2192", "->"},
        {"\u2019", "'"},
        {"\u201D", "\\\""},
    };
    for (const auto& [from, to] : spellings)
        if (bytes.starts_with(from))
            return to;
    return {};
}

} // namespace

std::string quotedText(std::string_view input)
{
    std::string out;
    out.reserve(input.size() + 2);
    appendQuoted(out, input);
    return out;
}

FileWriter::FileWriter(const Company& company,
                       const std::vector<Account>& accounts,
                       const YearBalances& current,
                       const std::optional<YearBalances>& previous,
                       Day generated,
                       std::string_view programVersion,
                       Output output,
                       std::size_t expectedSize)
    : m_output(output)
{
    // Bytes are encoded a chunk at a time (see flush()), so the text never grows much beyond one.
    (m_output == Output::bytes ? m_out : m_text).reserve(expectedSize + 4096);
    auto& out = m_text;
    out += "#FLAGGA 0\r\n#PROGRAM ";
    appendQuoted(out, "Varnolt");
    out += ' ';
    appendQuoted(out, programVersion);
    out += "\r\n#FORMAT PC8\r\n#GEN ";
    out += generated.compactString();
    out += "\r\n#SIETYP 4\r\n#FNAMN ";
    appendQuoted(out, company.name);
    out += lineEnd;
    // Without a number that can be formatted the record is left out whole, rather than written
    // empty.
    if (auto number = VatDeclarationFile::formattedOrganizationNumber(company.organizationNumber)) {
        out += "#ORGNR ";
        out += *number;
        out += lineEnd;
    }
    out += "#FTYP ";
    out += company.legalForm == LegalForm::limitedCompany ? "AB" : "E";
    out += "\r\n#ADRESS ";
    appendQuoted(out, "");
    out += ' ';
    appendQuoted(out, company.streetAddress);
    out += ' ';
    appendQuoted(out, company.postalCode + " " + company.city);
    out += ' ';
    appendQuoted(out, company.phone);
    out += lineEnd;
    writeYear(out, "0", current.fiscalYear);
    if (previous)
        writeYear(out, "-1", previous->fiscalYear);
    out += "#KPTYP EUBAS97\r\n#VALUTA SEK\r\n";
    for (const auto& account : accounts) {
        out += "#KONTO ";
        appendNumber(out, account.number);
        out += ' ';
        appendQuoted(out, account.name);
        out += lineEnd;
    }
    for (const auto& account : accounts) {
        out += "#KTYP ";
        appendNumber(out, account.number);
        out += ' ';
        out += accountType(account.number);
        out += lineEnd;
    }
    writeBalances(out, "0", current);
    if (previous)
        writeBalances(out, "-1", *previous);
    flush();
}

void FileWriter::beginVoucher(
    VoucherSeries series, std::int64_t number, Day date, std::string_view text, Day registered)
{
    // Kept for line(), which repeats the voucher's date on each #TRANS; line() therefore has to
    // come after beginVoucher(), or it writes the date of an earlier voucher or none.
    m_date = date.compactString();
    auto& out = m_text;
    out += "#VER ";
    out += letter(series);
    out += ' ';
    appendNumber(out, number);
    out += ' ';
    out += m_date;
    out += ' ';
    appendQuoted(out, text);
    out += ' ';
    out += registered.compactString();
    out += "\r\n{\r\n";
}

// The empty braces hold the place of the object list before the amount. An empty note is left off
// together with its separating blank, so the record then ends with the date.
void FileWriter::line(std::int64_t account, Money amount, std::string_view note)
{
    auto& out = m_text;
    out += "#TRANS ";
    appendNumber(out, account);
    out += " {} ";
    appendAmount(out, amount);
    out += ' ';
    out += m_date;
    if (!note.empty()) {
        out += ' ';
        appendQuoted(out, note);
    }
    out += lineEnd;
}

void FileWriter::endVoucher()
{
    m_text += "}\r\n";
    // Flushing after a closing brace keeps a voucher whole in its chunk and, in bytes mode, holds
    // m_text to 64 KiB plus one voucher. In text mode flush() returns at once and the text goes on
    // growing.
    if (m_text.size() >= std::size_t{64} * 1024)
        flush();
}

void FileWriter::flush()
{
    // A chunk ends with a line, and a line end is ASCII, so encoding chunk by chunk gives the
    // bytes data() gives for the whole text.
    if (m_output == Output::text)
        return;
    appendData(m_out, m_text);
    m_text.clear();
}

std::string FileWriter::finish()
{
    flush();
    return std::move(m_output == Output::bytes ? m_out : m_text);
}

std::string text(const Company& company,
                 const Year& current,
                 const std::optional<Year>& previous,
                 const std::vector<VoucherDetail>& vouchers,
                 Day generated,
                 std::string_view programVersion)
{
    std::vector<const VoucherDetail*> exported;
    std::size_t lineCount = 0;
    for (const auto& detail : vouchers) {
        if (detail.voucher.status == VoucherStatus::posted
            && detail.voucher.fiscalYearId == current.fiscalYear.id) {
            exported.push_back(&detail);
            // The 3 stands for the #VER line and the two brace lines; the total only feeds the
            // size reserved further down.
            lineCount += detail.lines.size() + 3;
        }
    }
    // Series letter first, then number, which is the order FileWriter expects its vouchers in. A
    // voucher without a number sorts as 0, and stable_sort keeps equal ones in the order given.
    std::stable_sort(
        exported.begin(), exported.end(), [](const VoucherDetail* a, const VoucherDetail* b) {
            const auto letterA = letter(a->voucher.series);
            const auto letterB = letter(b->voucher.series);
            if (letterA != letterB)
                return letterA < letterB;
            return a->voucher.number.value_or(0) < b->voucher.number.value_or(0);
        });

    std::optional<YearBalances> previousBalances;
    if (previous)
        previousBalances = YearBalances{previous->fiscalYear, previous->ledger.balances()};
    FileWriter out(company,
                   current.ledger.accounts(),
                   YearBalances{current.fiscalYear, current.ledger.balances()},
                   previousBalances,
                   generated,
                   programVersion,
                   FileWriter::Output::text,
                   current.ledger.accounts().size() * 64 + lineCount * 48);
    for (const VoucherDetail* detail : exported) {
        const auto& voucher = detail->voucher;
        out.beginVoucher(voucher.series,
                         voucher.number.value_or(0),
                         voucher.date,
                         voucher.text,
                         voucher.postedAt ? Day::fromInstant(*voucher.postedAt) : voucher.date);
        for (const auto& line : detail->lines)
            out.line(line.account, line.amount, line.note);
        out.endVoucher();
    }
    return out.finish();
}

std::string data(std::string_view input)
{
    std::string out;
    // Enough for the whole result: a spelled character goes from three bytes to one or two, and an
    // encoded one becomes a single byte.
    out.reserve(input.size());
    appendData(out, input);
    return out;
}

namespace {

void appendData(std::string& out, std::string_view input)
{
    // ASCII passes unchanged, a run at a time; each other character is spelled or encoded where
    // it stands, without a string of its own (a year's file has a few hundred thousand).
    std::size_t index = 0;
    while (index < input.size()) {
        std::size_t end = index;
        while (end < input.size() && static_cast<unsigned char>(input[end]) < 0x80)
            ++end;
        out.append(input.substr(index, end - index));
        index = end;
        if (index == input.size())
            break;
        // The spelling is tried before the code page, which would turn such a character into a
        // question mark. The step of 3 is the UTF-8 length of each listed character.
        if (const auto spelling = asciiSpelling(input.substr(index)); !spelling.empty()) {
            out.append(spelling);
            index += 3;
        } else {
            out += cp437::encodedCharacter(text::nextCodePoint(input, index));
        }
    }
}

} // namespace

} // namespace varnolt::SIEExport
