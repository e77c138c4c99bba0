/*
 * Turns a bank snapshot, or the text of a statement file, into the texts, rows and starting values
 * shown on screen. The functions keep no state between calls, and those given a snapshot read it
 * without changing it. The row pointers from filtered reach into the caller's snapshot, so they
 * last only as long as it does. For a statement, previewStatement parses the text, then has
 * lineTexts fetch the lines left out, and the StatementPreview methods word the outcome.
 */
#include "features/Bank/BankRules.h"

#include <algorithm>
#include <limits>

#include "core/books/BookkeepingError.h"
#include "core/foundation/Text.h"

namespace varnolt::BankRules {

// The order of the tests sets the precedence: an ignored transaction reads "Ignorerad" even when
// it has a voucher, and suggestions are worked out only when it is neither ignored nor linked.
// BankView::refreshDetail branches in the same order, so change both together.
std::unordered_map<Uuid, std::string> statuses(const BankSnapshot& snapshot)
{
    std::unordered_map<Uuid, std::string> references;
    // try_emplace keeps the first line of a voucher that has several, the same line
    // bookedReference stops at, so the table and the detail pane name a voucher alike.
    for (const LedgerLine& line : snapshot.bankLines)
        references.try_emplace(line.voucherId, line.reference());

    // The linked vouchers are the same for every transaction: gather them once.
    const auto linked = snapshot.linkedVoucherIds();
    std::unordered_map<Uuid, std::string> result;
    result.reserve(snapshot.transactions.size());
    for (const BankTransaction& transaction : snapshot.transactions) {
        std::string status;
        if (transaction.isIgnored) {
            status = "Ignorerad";
        } else if (transaction.voucherId) {
            const auto found = references.find(*transaction.voucherId);
            status = "Bokförd " + (found == references.end() ? std::string() : found->second);
        } else if (!BankMatch::suggestions(
                        transaction, snapshot.invoices, snapshot.bills, snapshot.bankLines, linked)
                        .empty()) {
            status = "Förslag finns";
        } else {
            status = "Att bokföra";
        }
        result.emplace(transaction.id, std::move(status));
    }
    return result;
}

// Gives pointers into the snapshot's own list instead of copies: replacing or freeing the snapshot
// leaves them dangling, so a holder must drop them first.
std::vector<const BankTransaction*> filtered(const BankSnapshot* snapshot, Filter filter)
{
    std::vector<const BankTransaction*> rows;
    if (!snapshot)
        return rows;
    for (const BankTransaction& transaction : snapshot->transactions) {
        if (filter == Filter::all || !transaction.isHandled())
            rows.push_back(&transaction);
    }
    return rows;
}

std::size_t openCount(const BankSnapshot* snapshot)
{
    if (!snapshot)
        return 0;
    return static_cast<std::size_t>(
        std::ranges::count_if(snapshot->transactions, [](const BankTransaction& transaction) {
            return !transaction.isHandled();
        }));
}

std::string BalanceCheck::text() const
{
    return "Saldo " + date.description() + ": banken " + bank.formatted() + ", bokföringen "
           + books.formatted();
}

std::optional<BalanceCheck> balanceCheck(const BankSnapshot* snapshot)
{
    if (!snapshot)
        return std::nullopt;
    const BankTransaction* pick = nullptr;
    for (const BankTransaction& transaction : snapshot->transactions) {
        if (!transaction.balance)
            continue;
        // The strict comparisons leave the earlier pick in place on a full tie. With balances
        // dated 3, 5 and 5 March, the second replaces the first by date, and the third replaces
        // the second only when its importedAt is later.
        if (!pick || pick->date < transaction.date
            || (pick->date == transaction.date && pick->importedAt < transaction.importedAt)) {
            pick = &transaction;
        }
    }
    if (!pick)
        return std::nullopt;
    // Asks the books for the picked row's account and date, so both amounts concern the same
    // account and day.
    return BalanceCheck{.date = pick->date,
                        .account = pick->account,
                        .bank = *pick->balance,
                        .books = snapshot->ledgerBalance(pick->account, pick->date)};
}

std::string bookedReference(const BankSnapshot& snapshot, const Uuid& voucherId)
{
    for (const LedgerLine& line : snapshot.bankLines) {
        if (line.voucherId == voucherId)
            return line.reference();
    }
    return {};
}

// A year that holds the day but is not open is passed over, so a date in a closed year ends in the
// same exception as a date outside the whole list.
FiscalYear bookingYear(const std::vector<FiscalYear>& years, Day day)
{
    for (const FiscalYear& year : years) {
        if (year.contains(day) && year.status == FiscalYearStatus::open)
            return year;
    }
    FiscalYear named = years.empty() ? FiscalYear::calendarYear(day.year()) : years.front();
    throw BookkeepingError(BookkeepingError::DateOutsideFiscalYear{std::move(named)});
}

VoucherDetail startingVoucher(const Booking& booking,
                              const std::unordered_map<Uuid, Attachment>& attachments,
                              Instant now)
{
    VoucherDetail detail;
    Voucher& voucher = detail.voucher;
    voucher.id = Uuid::random();
    voucher.fiscalYearId = booking.year.id;
    voucher.series = VoucherSeries::general;
    voucher.date = booking.transaction.date;
    voucher.text = booking.bill ? booking.bill->title() : booking.transaction.text;
    voucher.counterparty = booking.bill ? booking.bill->supplier : booking.transaction.text;
    voucher.status = VoucherStatus::draft;
    voucher.createdAt = now;
    if (booking.bill && booking.bill->attachmentId) {
        // An id missing from the map is no error: the voucher then starts without the document.
        const auto found = attachments.find(*booking.bill->attachmentId);
        if (found != attachments.end())
            detail.attachments.push_back(found->second);
    }
    return detail;
}

std::optional<Money> templateAmount(Money amount)
{
    // The smallest 64-bit value has no positive counterpart, so negating it would overflow. Other
    // amounts just lose their sign: an ore of -12550 gives 12550.
    if (amount.ore == std::numeric_limits<std::int64_t>::min())
        return std::nullopt;
    return amount.magnitude();
}

std::string importSummary(const BankStatementImport& result)
{
    std::string text = result.added == 1
                           ? std::string("1 transaktion importerad")
                           : std::to_string(result.added) + " transaktioner importerade";
    if (result.duplicates > 0)
        text += ", " + std::to_string(result.duplicates) + " fanns redan";
    return text;
}

std::string importMessage(const BankStatementImport& result)
{
    if (result.skippedNotice.empty())
        return importSummary(result);
    return importSummary(result) + ". " + result.skippedNotice;
}

// The result runs parallel to `numbers`: entry i belongs to numbers[i], in whatever order they
// come. A number past the last line leaves its entry empty. The numbers should be distinct, since
// emplace keeps the first index of a repeated one and the later entry stays empty.
std::vector<std::string> lineTexts(std::string_view text, const std::vector<std::size_t>& numbers)
{
    std::vector<std::string> result(numbers.size());
    std::unordered_map<std::size_t, std::size_t> wanted;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        wanted.emplace(numbers[i], i);
    auto keep = [&](std::size_t number, std::string_view piece) {
        if (const auto found = wanted.find(number); found != wanted.end())
            result[found->second] = text::trimmedWhiteSpace(piece);
    };
    std::size_t number = 1;
    std::size_t pieceStart = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = at;
        const char32_t c = text::nextCodePoint(text, at);
        if (!text::isLineBreak(c))
            continue;
        keep(number, text.substr(pieceStart, start - pieceStart));
        if (c == U'\r' && at < text.size() && text[at] == '\n')
            ++at;
        ++number;
        pieceStart = at;
    }
    // The last line has no break to end it, so it is kept here; when the text ends in a break,
    // this piece is empty.
    keep(number, text.substr(pieceStart));
    return result;
}

std::string StatementPreview::heading() const
{
    // Without rows there are no dates to join: "0 transaktioner,  – " would read as a fault.
    if (rows.empty())
        return "Inga transaktioner";
    return std::to_string(rows.size()) + " transaktioner, " + rows.front().date.description()
           + " – " + rows.back().date.description();
}

std::string StatementPreview::noticeWithLines() const
{
    std::string result = notice;
    for (std::size_t i = 0; i < skippedLines.size(); ++i) {
        result += "\nRad " + std::to_string(skippedLines[i]) + ": ";
        result += i < skippedTexts.size() ? skippedTexts[i] : std::string();
    }
    return result;
}

std::string StatementPreview::unconfirmedChoice() const
{
    if (!unconfirmedRow || !unconfirmedLine)
        return {};
    std::string choice = "Ta med rad " + std::to_string(*unconfirmedLine) + ": "
                         + unconfirmedRow->date.description() + " " + unconfirmedRow->text + " "
                         + unconfirmedRow->amount.formattedAmount();
    if (unconfirmedRow->balance)
        choice += ", saldo " + unconfirmedRow->balance->formattedAmount();
    return choice;
}

StatementPreview previewStatement(std::string_view text, const BankStatementLayout& layout)
{
    StatementPreview preview;
    try {
        auto parsed = BankStatementParser::parse(text, layout);
        // Asked for before the moves below, which take away members of `parsed` that the notice
        // may be worded from.
        preview.notice = parsed.skippedNotice();
        preview.rows = std::move(parsed.rows);
        preview.skippedLines = std::move(parsed.skippedLines);
        preview.unconfirmedRow = std::move(parsed.unconfirmedRow);
        preview.unconfirmedLine = parsed.unconfirmedLine;
    } catch (const BankStatementError& error) {
        // The rows are still empty here when parse itself threw. Only NoReadableRows brings line
        // numbers along; for other cases the message stands alone.
        preview.notice = error.what();
        if (const auto* unreadable =
                std::get_if<BankStatementError::NoReadableRows>(&error.errorCase()))
            preview.skippedLines = unreadable->lines;
    }
    // Placed after both outcomes, so the lines of a failed read are quoted too.
    preview.skippedTexts = lineTexts(text, preview.skippedLines);
    return preview;
}

std::vector<Account> bankAccounts(const std::vector<Account>& accounts)
{
    std::vector<Account> result;
    for (const Account& account : accounts) {
        if (account.isActive && account.number >= 1900 && account.number <= 1999)
            result.push_back(account);
    }
    return result;
}

} // namespace varnolt::BankRules
