#include "core/formats/SIEExport.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>

#include <unicode/uchar.h>

#include "core/formats/CodePage437.h"
#include "core/formats/VatDeclarationFile.h"
#include "core/foundation/Text.h"

namespace varnolt::SIEExport {

namespace {

// The file is written straight into one string: a year of vouchers is a few hundred thousand
// records.
class Writer
{
public:
    explicit Writer(std::size_t expectedSize) { m_out.reserve(expectedSize); }

    Writer& operator<<(std::string_view text)
    {
        m_out.append(text);
        return *this;
    }

    Writer& operator<<(char c)
    {
        m_out += c;
        return *this;
    }

    Writer& operator<<(std::int64_t number)
    {
        char buffer[24];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
        m_out.append(buffer, end);
        return *this;
    }

    // Money::decimalString
    Writer& operator<<(Money amount)
    {
        const std::uint64_t magnitude = amount.ore < 0 ? 0 - static_cast<std::uint64_t>(amount.ore)
                                                       : static_cast<std::uint64_t>(amount.ore);
        if (amount.ore < 0)
            m_out += '-';
        char buffer[24];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, magnitude / 100).ptr;
        m_out.append(buffer, end);
        m_out += '.';
        const auto cents = static_cast<char>(magnitude % 100);
        m_out += static_cast<char>('0' + cents / 10);
        m_out += static_cast<char>('0' + cents % 10);
        return *this;
    }

    // A text field as quotedText writes it.
    Writer& quoted(std::string_view text)
    {
        appendQuoted(m_out, text);
        return *this;
    }

    void endLine() { m_out.append("\r\n"); }

    std::string take() { return std::move(m_out); }

    static void appendQuoted(std::string& out, std::string_view input)
    {
        out += '"';
        std::size_t index = 0;
        while (index < input.size()) {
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
            const char32_t c = text::nextCodePoint(input, index);
            const auto category = u_charType(static_cast<UChar32>(c));
            if (category == U_CONTROL_CHAR || category == U_FORMAT_CHAR)
                out += ' ';
            else
                out.append(input.substr(start, index - start));
        }
        out += '"';
    }

private:
    std::string m_out;
};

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

bool isBalanceSheetAccount(std::int64_t number)
{
    const auto accountClass = number / 1000;
    return accountClass == 1 || accountClass == 2;
}

void writeBalances(Writer& out, std::string_view index, const LedgerSnapshot& ledger)
{
    for (const auto& balance : ledger.balances()) {
        const auto number = balance.account.number;
        if (isBalanceSheetAccount(number)) {
            out << "#IB " << index << ' ' << number << ' ' << balance.opening;
            out.endLine();
            out << "#UB " << index << ' ' << number << ' ' << balance.closing();
            out.endLine();
        }
    }
    for (const auto& balance : ledger.balances()) {
        if (!isBalanceSheetAccount(balance.account.number) && !balance.change.isZero()) {
            out << "#RES " << index << ' ' << balance.account.number << ' ' << balance.change;
            out.endLine();
        }
    }
}

void writeYear(Writer& out, std::string_view index, const FiscalYear& year)
{
    out << "#RAR " << index << ' ' << year.start.compactString() << ' ' << year.end.compactString();
    out.endLine();
}

// The typographic characters that code page 437 lacks, spelled in ASCII. Each is three bytes
// starting with E2.
std::string_view asciiSpelling(std::string_view bytes)
{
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
    Writer::appendQuoted(out, input);
    return out;
}

std::string text(const Company& company,
                 const Year& current,
                 const std::optional<Year>& previous,
                 const std::vector<VoucherDetail>& vouchers,
                 Day generated,
                 std::string_view programVersion)
{
    std::size_t lineCount = 0;
    for (const auto& detail : vouchers)
        lineCount += detail.lines.size() + 3;
    Writer out(4096 + current.ledger.accounts().size() * 64 + lineCount * 48);

    out << "#FLAGGA 0";
    out.endLine();
    out << "#PROGRAM ";
    out.quoted("Varnolt") << ' ';
    out.quoted(programVersion);
    out.endLine();
    out << "#FORMAT PC8";
    out.endLine();
    out << "#GEN " << generated.compactString();
    out.endLine();
    out << "#SIETYP 4";
    out.endLine();
    out << "#FNAMN ";
    out.quoted(company.name);
    out.endLine();
    if (auto number = VatDeclarationFile::formattedOrganizationNumber(company.organizationNumber)) {
        out << "#ORGNR " << *number;
        out.endLine();
    }
    out << "#FTYP " << (company.legalForm == LegalForm::limitedCompany ? "AB" : "E");
    out.endLine();
    out << "#ADRESS ";
    out.quoted("") << ' ';
    out.quoted(company.streetAddress) << ' ';
    out.quoted(company.postalCode + " " + company.city) << ' ';
    out.quoted(company.phone);
    out.endLine();
    writeYear(out, "0", current.fiscalYear);
    if (previous)
        writeYear(out, "-1", previous->fiscalYear);
    out << "#KPTYP EUBAS97";
    out.endLine();
    out << "#VALUTA SEK";
    out.endLine();
    for (const auto& account : current.ledger.accounts()) {
        out << "#KONTO " << account.number << ' ';
        out.quoted(account.name);
        out.endLine();
    }
    for (const auto& account : current.ledger.accounts()) {
        out << "#KTYP " << account.number << ' ' << accountType(account.number);
        out.endLine();
    }

    writeBalances(out, "0", current.ledger);
    if (previous)
        writeBalances(out, "-1", previous->ledger);

    std::vector<const VoucherDetail*> exported;
    for (const auto& detail : vouchers)
        if (detail.voucher.status == VoucherStatus::posted
            && detail.voucher.fiscalYearId == current.fiscalYear.id)
            exported.push_back(&detail);
    std::stable_sort(
        exported.begin(), exported.end(), [](const VoucherDetail* a, const VoucherDetail* b) {
            const auto letterA = letter(a->voucher.series);
            const auto letterB = letter(b->voucher.series);
            if (letterA != letterB)
                return letterA < letterB;
            return a->voucher.number.value_or(0) < b->voucher.number.value_or(0);
        });

    for (const VoucherDetail* detail : exported) {
        const auto& voucher = detail->voucher;
        const Day registered =
            voucher.postedAt ? Day::fromInstant(*voucher.postedAt) : voucher.date;
        const auto date = voucher.date.compactString();
        out << "#VER " << letter(voucher.series) << ' ' << voucher.number.value_or(0) << ' ' << date
            << ' ';
        out.quoted(voucher.text) << ' ' << registered.compactString();
        out.endLine();
        out << '{';
        out.endLine();
        for (const auto& line : detail->lines) {
            out << "#TRANS " << line.account << " {} " << line.amount << ' ' << date;
            if (!line.note.empty()) {
                out << ' ';
                out.quoted(line.note);
            }
            out.endLine();
        }
        out << '}';
        out.endLine();
    }
    return out.take();
}

std::string data(std::string_view input)
{
    // ASCII passes unchanged; each run of other bytes is spelled and encoded on its own (a code
    // point never spans a run's end, as an ASCII byte is never part of one).
    std::string out;
    out.reserve(input.size());
    std::size_t index = 0;
    while (index < input.size()) {
        std::size_t end = index;
        while (end < input.size() && static_cast<unsigned char>(input[end]) < 0x80)
            ++end;
        out.append(input.substr(index, end - index));
        index = end;
        while (end < input.size() && static_cast<unsigned char>(input[end]) >= 0x80)
            ++end;
        if (end == index)
            continue;
        std::string run;
        for (std::size_t at = index; at < end;) {
            const auto spelling = asciiSpelling(input.substr(at, end - at));
            if (!spelling.empty()) {
                run.append(spelling);
                at += 3;
            } else {
                run += input[at++];
            }
        }
        out += cp437::encode(run);
        index = end;
    }
    return out;
}

} // namespace varnolt::SIEExport
