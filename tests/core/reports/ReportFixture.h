/*
 * Supplies the books that the report tests share, and a check of a finished report against its
 * golden file. voucher() builds a single voucher, vouchers() lists four of them, ledgerLines()
 * flattens the posted ones into ledger lines, and snapshot() joins those with the chart and the
 * opening balances. Ids are derived from small numbers, so the same books come out on every call.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/books/Account.h"
#include "core/books/Attachment.h"
#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "core/books/Ledger.h"
#include "core/books/Voucher.h"
#include "core/reports/ReportDocument.h"
#include "support/TestSupport.h"

// One small limited company with a calendar year 2025: share capital in the bank, a sale, rent with
// a receipt, a phone bill with a noted line, and a draft that no report shows.
namespace varnolt::testing {

// The number is padded with zeros to the twelve digits of the last group: 1102 ends in
// 000000001102. The text takes 36 characters and a terminator, which fits the buffer. Keep n at
// zero or above, since a minus sign is no hex digit and the parse result is used without a check.
inline Uuid numberedId(int n)
{
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-0000-0000-%012d", n);
    return *Uuid::parse(text);
}

inline Company verkstad()
{
    Company company;
    company.id = numberedId(1);
    company.name = "Verkstad AB";
    company.organizationNumber = "556677-8899";
    company.legalForm = LegalForm::limitedCompany;
    company.accountingMethod = AccountingMethod::cash;
    company.vatPeriod = VatPeriod::quarter;
    return company;
}

// voucher() writes the same id 2 as its fiscal year, so change both together.
inline FiscalYear year2025()
{
    return FiscalYear{numberedId(2), day("2025-01-01"), day("2025-12-31"), FiscalYearStatus::open};
}

// 6570 is the one account with false, and of the vouchers below just the draft uses it.
inline std::vector<Account> chart()
{
    return {
        {1510, "Kundfordringar", true},
        {1930, "Företagskonto / affärskonto", true},
        {2081, "Aktiekapital", true},
        {2440, "Leverantörsskulder", true},
        {2611, "Utgående moms på försäljning inom Sverige, 25 %", true},
        {2641, "Debiterad ingående moms", true},
        {3001, "Försäljning inom Sverige, 25 % moms", true},
        {5010, "Lokalhyra", true},
        {6212, "Mobiltelefon", true},
        {6570, "Bankkostnader", false},
    };
}

inline AccountAmounts openingBalances()
{
    return {{1930, Money::kronor(50'000)}, {2081, Money::kronor(-50'000)}};
}

// One voucher line in short form, with the amount in öre: positive is debit, negative is credit.
struct FixtureLine
{
    std::int64_t account;
    std::int64_t ore;
    std::string note;
};

inline VoucherDetail voucher(int id,
                             std::int64_t number,
                             const char* date,
                             std::string text,
                             std::string counterparty,
                             std::optional<Instant> postedAt,
                             std::vector<FixtureLine> lines,
                             std::vector<std::string> attachments = {})
{
    VoucherDetail detail;
    detail.voucher.id = numberedId(id);
    detail.voucher.fiscalYearId = numberedId(2);
    detail.voucher.series = VoucherSeries::general;
    detail.voucher.number = number;
    detail.voucher.date = day(date);
    detail.voucher.text = std::move(text);
    detail.voucher.counterparty = std::move(counterparty);
    detail.voucher.status = postedAt ? VoucherStatus::posted : VoucherStatus::draft;
    // A draft has no number, so whatever the caller passed is dropped again.
    if (!postedAt)
        detail.voucher.number.reset();
    detail.voucher.createdAt = utc("2025-01-01 00:00:00");
    detail.voucher.postedAt = postedAt;
    std::int64_t position = 0;
    for (FixtureLine& line : lines) {
        VoucherLine voucherLine;
        // Uses the position before it is counted up two lines below, so the first line gets id *
        // 100 and position 0.
        voucherLine.id = numberedId(id * 100 + static_cast<int>(position));
        voucherLine.voucherId = detail.voucher.id;
        voucherLine.position = position++;
        voucherLine.account = line.account;
        voucherLine.amount = Money(line.ore);
        voucherLine.note = std::move(line.note);
        detail.lines.push_back(std::move(voucherLine));
    }
    int n = 0;
    for (std::string& filename : attachments) {
        Attachment attachment;
        attachment.id = numberedId(id * 1000 + ++n);
        // Hash, type, size and import time are the same for every attachment; within a voucher,
        // the id and the filename tell them apart.
        attachment.sha256 = std::string(64, 'a');
        attachment.originalFilename = std::move(filename);
        attachment.contentType = "com.adobe.pdf";
        attachment.byteSize = 1024;
        attachment.importedAt = utc("2025-01-01 00:00:00");
        attachment.voucherId = detail.voucher.id;
        detail.attachments.push_back(std::move(attachment));
    }
    return detail;
}

// Given in an order that is not the posting order.
inline std::vector<VoucherDetail> vouchers()
{
    // ReportsTest picks the draft by its index 2, so keep it third. The posted vouchers each sum
    // to zero, while the draft has a single line of 5'000 öre and would upset the totals if a
    // report counted it.
    return {
        voucher(12,
                2,
                "2025-02-03",
                "Hyra februari",
                "Fastighets AB",
                utc("2025-02-04 07:30:00"),
                {{5010, 800'000, ""}, {2641, 200'000, ""}, {1930, -1'000'000, ""}},
                {"hyra-februari.pdf", "avi.jpg"}),
        voucher(11,
                1,
                "2025-01-15",
                "Konsulttjänst",
                "Kund AB",
                utc("2025-01-16 08:14:00"),
                {{1930, 1'250'000, ""}, {3001, -1'000'000, ""}, {2611, -250'000, ""}}),
        voucher(14, 0, "2025-04-01", "Utkast", "Någon", std::nullopt, {{6570, 5'000, ""}}),
        voucher(13,
                3,
                "2025-03-10",
                "Telefon",
                "",
                utc("2025-03-11 12:00:00"),
                {{6212, 40'000, "mars"}, {2641, 10'000, ""}, {1930, -50'000, ""}}),
    };
}

// The posted lines of vouchers() as the ledger query reads them.
inline std::vector<LedgerLine> ledgerLines(const std::vector<VoucherDetail>& details)
{
    std::vector<LedgerLine> lines;
    for (const VoucherDetail& detail : details) {
        // Drafts must be skipped before the number is read below, because theirs is empty.
        if (detail.voucher.status != VoucherStatus::posted)
            continue;
        for (const VoucherLine& line : detail.lines)
            lines.push_back(LedgerLine{line.id,
                                       detail.voucher.id,
                                       detail.voucher.series,
                                       *detail.voucher.number,
                                       detail.voucher.date,
                                       detail.voucher.text,
                                       line.account,
                                       line.amount,
                                       line.note});
    }
    return lines;
}

inline LedgerSnapshot snapshot()
{
    // The bank ends at 50 000 + 12 500 - 10 000 - 500 = 52 000 kronor, and the result is 10 000 -
    // 8 000 - 400 = 1 600.
    return LedgerSnapshot(chart(), openingBalances(), ledgerLines(vouchers()));
}

// A document made at `generatedAt`, with a cell per column in every row, whose text is the golden
// file reports/<golden>.
inline void
expectGoldenDocument(const ReportDocument& document, Instant generatedAt, const std::string& golden)
{
    SCOPED_TRACE(golden);
    EXPECT_EQ(document.generatedAt, generatedAt);
    for (const ReportDocument::Block& block : document.blocks) {
        if (const auto* table = std::get_if<ReportTable>(&block)) {
            // The dump prints short rows as they are, so the width of each row is checked apart
            // from the golden text.
            for (const ReportTable::Row& row : table->rows) {
                EXPECT_EQ(row.cells.size(), table->columns.size());
            }
        }
    }
    EXPECT_TRUE(matchesGolden(document.dump(), "reports/" + golden));
}

} // namespace varnolt::testing
