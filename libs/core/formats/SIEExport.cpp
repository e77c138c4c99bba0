#include "core/formats/SIEExport.h"

#include <algorithm>

#include <unicode/uchar.h>

#include "core/formats/CodePage437.h"
#include "core/formats/VatDeclarationFile.h"
#include "core/foundation/Text.h"

namespace varnolt::SIEExport {

namespace {

std::string accountType(std::int64_t number)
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

void appendBalances(std::vector<std::string>& lines,
                    const std::string& index,
                    const LedgerSnapshot& ledger)
{
    for (const auto& balance : ledger.balances()) {
        const auto number = std::to_string(balance.account.number);
        if (isBalanceSheetAccount(balance.account.number)) {
            lines.push_back("#IB " + index + " " + number + " " + balance.opening.decimalString());
            lines.push_back("#UB " + index + " " + number + " "
                            + balance.closing().decimalString());
        }
    }
    for (const auto& balance : ledger.balances())
        if (!isBalanceSheetAccount(balance.account.number) && !balance.change.isZero())
            lines.push_back("#RES " + index + " " + std::to_string(balance.account.number) + " "
                            + balance.change.decimalString());
}

std::string yearRecord(const std::string& index, const FiscalYear& year)
{
    return "#RAR " + index + " " + year.start.compactString() + " " + year.end.compactString();
}

} // namespace

std::string quotedText(std::string_view input)
{
    std::string out = "\"";
    std::size_t index = 0;
    while (index < input.size()) {
        const std::size_t start = index;
        const char32_t c = text::nextCodePoint(input, index);
        const auto category = u_charType(static_cast<UChar32>(c));
        if (c == U'\\')
            out += "\\\\";
        else if (c == U'"')
            out += "\\\"";
        else if (category == U_CONTROL_CHAR || category == U_FORMAT_CHAR)
            out += ' ';
        else
            out.append(input.substr(start, index - start));
    }
    return out + "\"";
}

std::string text(const Company& company,
                 const Year& current,
                 const std::optional<Year>& previous,
                 const std::vector<VoucherDetail>& vouchers,
                 Day generated,
                 std::string_view programVersion)
{
    std::vector<std::string> lines;
    lines.push_back("#FLAGGA 0");
    lines.push_back("#PROGRAM " + quotedText("Varnolt") + " " + quotedText(programVersion));
    lines.push_back("#FORMAT PC8");
    lines.push_back("#GEN " + generated.compactString());
    lines.push_back("#SIETYP 4");
    lines.push_back("#FNAMN " + quotedText(company.name));
    if (auto number = VatDeclarationFile::formattedOrganizationNumber(company.organizationNumber))
        lines.push_back("#ORGNR " + *number);
    lines.push_back(std::string("#FTYP ")
                    + (company.legalForm == LegalForm::limitedCompany ? "AB" : "E"));
    lines.push_back("#ADRESS " + quotedText("") + " " + quotedText(company.streetAddress) + " "
                    + quotedText(company.postalCode + " " + company.city) + " "
                    + quotedText(company.phone));
    lines.push_back(yearRecord("0", current.fiscalYear));
    if (previous)
        lines.push_back(yearRecord("-1", previous->fiscalYear));
    lines.push_back("#KPTYP EUBAS97");
    lines.push_back("#VALUTA SEK");
    for (const auto& account : current.ledger.accounts())
        lines.push_back("#KONTO " + std::to_string(account.number) + " "
                        + quotedText(account.name));
    for (const auto& account : current.ledger.accounts())
        lines.push_back("#KTYP " + std::to_string(account.number) + " "
                        + accountType(account.number));

    appendBalances(lines, "0", current.ledger);
    if (previous)
        appendBalances(lines, "-1", previous->ledger);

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
        lines.push_back("#VER " + std::string(letter(voucher.series)) + " "
                        + std::to_string(voucher.number.value_or(0)) + " " + date + " "
                        + quotedText(voucher.text) + " " + registered.compactString());
        lines.push_back("{");
        for (const auto& line : detail->lines) {
            std::string record = "#TRANS " + std::to_string(line.account) + " {} "
                                 + line.amount.decimalString() + " " + date;
            if (!line.note.empty())
                record += " " + quotedText(line.note);
            lines.push_back(std::move(record));
        }
        lines.push_back("}");
    }

    std::string result;
    for (const auto& line : lines) {
        result += line;
        result += "\r\n";
    }
    return result;
}

std::string data(std::string_view input)
{
    std::string replaced = text::replacingAll(input, "\u2013", "-");
    replaced = text::replacingAll(replaced, "\u2014", "-");
    replaced = text::replacingAll(replaced, "\u2192", "->");
    replaced = text::replacingAll(replaced, "\u2019", "'");
    replaced = text::replacingAll(replaced, "\u201D", "\\\"");
    return cp437::encode(replaced);
}

} // namespace varnolt::SIEExport
