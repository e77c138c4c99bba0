#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/bank/BankTransaction.h"
#include "core/books/Account.h"
#include "core/books/Attachment.h"
#include "core/books/FiscalYear.h"
#include "core/books/Voucher.h"
#include "core/formats/BankStatementParser.h"
#include "core/foundation/Day.h"
#include "core/foundation/Instant.h"
#include "core/foundation/Money.h"
#include "core/foundation/Uuid.h"
#include "core/invoicing/SupplierBill.h"
#include "database/BankImport.h"
#include "database/BankSnapshot.h"

// What the bank screen shows, worked out from a snapshot without widgets.
namespace varnolt::BankRules {

enum class Filter { open, all };

// The table's "Status" text of every transaction: "Ignorerad", "Bokförd A12", "Förslag finns" or
// "Att bokföra". Needs the suggestions of every open transaction, so it runs once per snapshot.
std::unordered_map<Uuid, std::string> statuses(const BankSnapshot& snapshot);

// The rows the filter lists, in the snapshot's order; none without a snapshot.
std::vector<const BankTransaction*> filtered(const BankSnapshot* snapshot, Filter filter);
// The transactions not handled yet; 0 without a snapshot.
std::size_t openCount(const BankSnapshot* snapshot);

// The latest statement balance against the books.
struct BalanceCheck
{
    Day date;
    std::int64_t account = 0;
    Money bank;
    Money books;

    bool agrees() const { return bank == books; }

    // "Saldo 2025-03-05: banken 9 250,00 kr, bokföringen 9 250,00 kr"
    std::string text() const;
};

// Absent without a snapshot or without a transaction that carries a balance. Of the rows with a
// balance, the latest date wins, then the later import; on a full tie the first listed.
std::optional<BalanceCheck> balanceCheck(const BankSnapshot* snapshot);

// The reference ("A12") of the voucher in the snapshot's bank lines; empty when it has no line
// there.
std::string bookedReference(const BankSnapshot& snapshot, const Uuid& voucherId);

// The first open year of `years` (given newest first) that holds the day. Throws
// BookkeepingError::DateOutsideFiscalYear naming the first year of the list, or the calendar year
// of the day when there are none.
FiscalYear bookingYear(const std::vector<FiscalYear>& years, Day day);

// What the booking sheet of one transaction starts from.
struct Booking
{
    Uuid id;
    BankTransaction transaction;
    FiscalYear year;
    std::optional<SupplierBill> bill;
};

// A new voucher in series A without lines, on the transaction's date: the bill's title and
// supplier when a bill is paid, else the transaction's text as both; the bill's document when it
// is among `attachments`.
VoucherDetail startingVoucher(const Booking& booking,
                              const std::unordered_map<Uuid, Attachment>& attachments,
                              Instant now);

// The template panel's starting amount: the magnitude of the amount. The most negative amount has
// no magnitude; the panel then starts empty.
std::optional<Money> templateAmount(Money amount);

// The result of an import: "3 transaktioner importerade, 2 fanns redan", "1 transaktion
// importerad".
std::string importSummary(const BankStatementImport& result);
// The same, followed by the notice of unreadable lines when there were any.
std::string importMessage(const BankStatementImport& result);

// The texts of the given 1-based lines of `text`, counted as the statement reader counts them (CR
// LF is one break).
std::vector<std::string> lineTexts(std::string_view text, const std::vector<std::size_t>& numbers);

// A statement read under one layout, for the import sheet.
struct StatementPreview
{
    std::vector<BankStatementParser::Row> rows;
    // 1-based line numbers of the lines left out, and their texts.
    std::vector<std::size_t> skippedLines;
    std::vector<std::string> skippedTexts;
    // Why lines are missing: the reader's notice, or its error when no row could be read.
    std::string notice;
    // The last row, when the file may end inside it and nothing vouches for it: imported only when
    // the user takes it.
    std::optional<BankStatementParser::Row> unconfirmedRow;
    std::optional<std::size_t> unconfirmedLine;

    // "Ta med rad 9: 2025-06-18 Ränta 37,00, saldo 1 368,73"; empty without an unconfirmed row.
    std::string unconfirmedChoice() const;

    // "3 transaktioner, 2024-01-31 – 2024-02-02"; "Inga transaktioner" without rows.
    std::string heading() const;
    // The notice followed by one line per skipped line: "Rad 7: 2024-13-01;Okänt;x".
    std::string noticeWithLines() const;
};

// Never throws for an unreadable statement: no rows and the reader's message instead.
StatementPreview previewStatement(std::string_view text, const BankStatementLayout& layout);

// The bank accounts offered for an import: active, 1900-1999, in the given order.
std::vector<Account> bankAccounts(const std::vector<Account>& accounts);

} // namespace varnolt::BankRules
