#include "database/internal/Vouchers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/books/BookkeepingError.h"
#include "core/books/Posting.h"
#include "core/foundation/Text.h"
#include "database/AppDatabase.h"
#include "database/AttachmentLinks.h"
#include "database/internal/Frame.h"
#include "database/internal/OpeningBalances.h"
#include "database/internal/PostingHistory.h"
#include "database/internal/tables/BooksTables.h"

namespace varnolt {

namespace {

// "Bokförde A12 (2025-03-01) Hyra mars [5010 10000.00, 1930 -10000.00] underlag: hyra.pdf", in the
// one form the books check reads back (internal/PostingHistory). Posted: the voucher has its
// number.
std::string postingSummary(const VoucherDetail& detail)
{
    const Voucher& voucher = detail.voucher;
    std::string summary;
    postinghistory::appendHead(summary,
                               letter(voucher.series),
                               voucher.number.value_or(0),
                               voucher.date.description(),
                               voucher.text);
    for (std::size_t i = 0; i < detail.lines.size(); ++i) {
        if (i > 0) {
            summary += ", ";
        }
        postinghistory::appendLine(summary, detail.lines[i].account, detail.lines[i].amount.ore);
    }
    summary += "]";
    if (!detail.attachments.empty()) {
        summary += " underlag: ";
        for (std::size_t i = 0; i < detail.attachments.size(); ++i) {
            if (i > 0) {
                summary += ", ";
            }
            summary += detail.attachments[i].originalFilename;
        }
    }
    return summary;
}

std::optional<std::int64_t>
highestPostedNumber(sqlite::Connection& connection, const Uuid& fiscalYearId, VoucherSeries series)
{
    return connection
        .fetchOne<std::optional<std::int64_t>>(
            "SELECT MAX(number) FROM voucher "
            "WHERE fiscalYearId = ? AND series = ? AND status = 'posted'",
            fiscalYearId,
            series)
        .value_or(std::nullopt);
}

// A LIKE pattern that matches `text` literally, with '\' as the escape character.
std::string escapedForLike(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '%' || c == '_' || c == '\\') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

__extension__ using Wide = __int128;

// SQL's sums of the two halves of 32 bits of `column`, which no number of rows a file can hold
// makes overflow; wideSum() puts them together.
std::string halvesOf(std::string_view column)
{
    const std::string c(column);
    return "coalesce(sum(" + c + " >> 32), 0), coalesce(sum(" + c + " & 4294967295), 0)";
}

Wide wideSum(const sqlite::Statement& row, int first)
{
    return static_cast<Wide>(row.int64At(first)) * 4294967296 + row.int64At(first + 1);
}

// The sum of the year's posted lines on `account` (on `date` only, when given), exactly.
Wide linesSum(sqlite::Connection& connection,
              const Uuid& fiscalYearId,
              std::int64_t account,
              const std::optional<Day>& date)
{
    auto statement =
        connection.prepare("SELECT " + halvesOf("l.amount")
                           + " FROM voucher v JOIN voucherLine l ON l.voucherId = v.id "
                             "WHERE v.status = 'posted' AND v.fiscalYearId = ? AND l.account = ?"
                           + (date ? " AND v.date = ?" : ""));
    statement.bind(1, fiscalYearId);
    statement.bind(2, account);
    if (date) {
        statement.bind(3, *date);
    }
    statement.step();
    return wideSum(statement, 0);
}

// A sum may end beyond the books' bound only by coming nearer to zero: a correction of an amount
// an earlier version let past the bound takes it out again.
bool staysInBooks(Wide before, Wide after)
{
    constexpr Wide bound = Money::largestInBooks.ore;
    const auto magnitude = [](Wide value) {
        return value < 0 ? -value : value;
    };
    return magnitude(after) <= bound || magnitude(after) <= magnitude(before);
}

// Refuses (sumTooLarge) a voucher that would take a sum the books keep or show beyond what they
// sum: an account's sum on the voucher's day (the kept sum posting adds to) or its balance for
// the year. Read from the kept sums; where an earlier version left one unkept, from the lines.
void requireSumsInBooks(sqlite::Connection& connection, const VoucherDetail& detail)
{
    const Voucher& voucher = detail.voucher;
    std::map<std::int64_t, Wide> nets;
    for (const auto& line : detail.lines) {
        nets[line.account] += line.amount.ore;
    }
    const AccountAmounts opening = openingBalances(connection, voucher.fiscalYearId);
    auto daySum = connection.prepare("SELECT amount FROM ledgerDaySum "
                                     "WHERE fiscalYearId = ? AND date = ? AND account = ?");
    auto yearSum = connection.prepare("SELECT count(*) - count(amount), " + halvesOf("amount")
                                      + " FROM ledgerDaySum "
                                        "WHERE fiscalYearId = ? AND account = ?");
    for (const auto& [account, net] : nets) {
        if (net == 0) {
            continue;
        }
        daySum.reset();
        daySum.bind(1, voucher.fiscalYearId);
        daySum.bind(2, voucher.date);
        daySum.bind(3, account);
        Wide day = 0;
        if (daySum.step()) {
            day = daySum.isNull(0)
                      ? linesSum(connection, voucher.fiscalYearId, account, voucher.date)
                      : Wide{daySum.int64At(0)};
        }

        yearSum.reset();
        yearSum.bind(1, voucher.fiscalYearId);
        yearSum.bind(2, account);
        yearSum.step();
        Wide year = yearSum.int64At(0) == 0
                        ? wideSum(yearSum, 1)
                        : linesSum(connection, voucher.fiscalYearId, account, std::nullopt);
        if (const auto found = opening.find(account); found != opening.end()) {
            year += found->second.ore;
        }
        if (!staysInBooks(day, day + net) || !staysInBooks(year, year + net)) {
            throw BookkeepingError(BookkeepingError::SumTooLarge{account});
        }
    }
}

} // namespace

VoucherDetail saveDraft(const AppDatabase&, sqlite::Connection& connection, VoucherDetail detail)
{
    Voucher& voucher = detail.voucher;
    const auto existing = fetchByKey<Voucher>(connection, voucher.id);
    if (existing && existing->isPosted()) {
        throw BookkeepingError(BookkeepingError::AlreadyPosted{});
    }
    const auto year = fetchByKey<FiscalYear>(connection, voucher.fiscalYearId);
    if (year && year->status == FiscalYearStatus::closed) {
        throw BookkeepingError(BookkeepingError::FiscalYearClosed{});
    }

    // Not in the books yet, but never stored beyond what they could take: no door stores one.
    if (!voucher.reversesVoucherId) {
        for (const auto& line : detail.lines) {
            if (!line.amount.fitsInBooks()) {
                throw BookkeepingError(BookkeepingError::AmountTooLarge{});
            }
        }
    }

    voucher.status = VoucherStatus::draft;
    voucher.number.reset();
    save(connection, voucher);

    // The schema would refuse such a line with a bare foreign-key error; say which account it is.
    for (const auto& line : detail.lines) {
        if (!connection.fetchOne<std::int64_t>("SELECT 1 FROM account WHERE number = ?",
                                               line.account)) {
            throw BookkeepingError(BookkeepingError::UnknownAccount{line.account});
        }
    }
    connection.execute("DELETE FROM voucherLine WHERE voucherId = ?", voucher.id);
    for (std::size_t i = 0; i < detail.lines.size(); ++i) {
        VoucherLine& line = detail.lines[i];
        line.voucherId = voucher.id;
        line.position = static_cast<std::int64_t>(i);
        insert(connection, line);
    }

    std::set<Uuid> listed;
    for (const auto& attachment : detail.attachments) {
        listed.insert(attachment.id);
    }
    const auto linked =
        connection.fetchAll<Uuid>("SELECT id FROM attachment WHERE voucherId = ?", voucher.id);
    for (const auto& id : linked) {
        if (!listed.contains(id)) {
            connection.execute("UPDATE attachment SET voucherId = NULL WHERE id = ?", id);
        }
    }
    for (auto& attachment : detail.attachments) {
        // Decided here, not by what the caller read: another program may have taken it since.
        auto stored = fetchByKey<Attachment>(connection, attachment.id);
        if (!stored) {
            throw BookkeepingError(BookkeepingError::NotFound{});
        }
        requireAttachmentFree(connection, *stored, voucher.id);
        // Only real moves are written: an update of a posted voucher's document is refused.
        if (stored->voucherId != voucher.id) {
            stored->voucherId = voucher.id;
            update(connection, *stored);
        }
        attachment = std::move(*stored);
    }
    return detail;
}

void requireAttachmentFree(sqlite::Connection& connection,
                           const Attachment& stored,
                           const Uuid& to,
                           const std::optional<Uuid>& seenOn)
{
    if (!stored.voucherId || stored.voucherId == to || stored.voucherId == seenOn) {
        return;
    }
    const auto holder = fetchByKey<Voucher>(connection, *stored.voucherId);
    if (holder && !holder->isPosted()) {
        throw AttachmentTakenError(stored.originalFilename);
    }
}

Voucher post(const AppDatabase& database, sqlite::Connection& connection, const Uuid& id)
{
    auto detail = fetchVoucherDetail(connection, id);
    if (!detail) {
        throw BookkeepingError(BookkeepingError::NotFound{});
    }
    const auto year = fetchByKey<FiscalYear>(connection, detail->voucher.fiscalYearId);
    if (!year) {
        throw BookkeepingError(BookkeepingError::NotFound{});
    }
    // Validation looks up the lines' accounts and no other, so only those are read.
    AccountChart chart;
    for (const auto& line : detail->lines) {
        if (!chart.contains(line.account)) {
            if (auto account = fetchByKey<Account>(connection, line.account)) {
                chart.emplace(line.account, std::move(*account));
            }
        }
    }
    Posting::validate(*detail, *year, chart);
    requireSumsInBooks(connection, *detail);

    Voucher& voucher = detail->voucher;
    voucher.number =
        highestPostedNumber(connection, voucher.fiscalYearId, voucher.series).value_or(0) + 1;
    voucher.status = VoucherStatus::posted;
    voucher.postedAt = AppDatabaseAccess::clock(database).now();
    update(connection, voucher);

    appendAudit(database,
                connection,
                voucher.reversesVoucherId ? AuditKind::voucherCorrected : AuditKind::voucherPosted,
                postingSummary(*detail),
                entityId(voucher.id));
    return voucher;
}

void AppDatabase::saveDraft(const VoucherDetail& detail) const
{
    write(*this,
          [&](sqlite::Connection& connection) { varnolt::saveDraft(*this, connection, detail); });
}

void AppDatabase::deleteDraft(const Uuid& id) const
{
    write(*this, [&](sqlite::Connection& connection) {
        const auto voucher = fetchByKey<Voucher>(connection, id);
        if (!voucher) {
            return;
        }
        if (voucher->isPosted()) {
            throw BookkeepingError(BookkeepingError::AlreadyPosted{});
        }
        // The lines go with the row; its documents stay and return to the inbox.
        deleteByKey<Voucher>(connection, id);
    });
}

Voucher AppDatabase::post(const VoucherDetail& detail) const
{
    return write(*this, [&](sqlite::Connection& connection) {
        varnolt::saveDraft(*this, connection, detail);
        return varnolt::post(*this, connection, detail.voucher.id);
    });
}

Voucher AppDatabase::post(const Uuid& id) const
{
    return write(*this, [&](sqlite::Connection& connection) {
        return varnolt::post(*this, connection, id);
    });
}

void AppDatabase::addAttachment(const Uuid& id, const Uuid& to) const
{
    write(*this, [&](sqlite::Connection& connection) {
        auto attachment = fetchByKey<Attachment>(connection, id);
        if (!attachment) {
            throw BookkeepingError(BookkeepingError::NotFound{});
        }
        const auto voucher = fetchByKey<Voucher>(connection, to);
        if (!voucher) {
            throw BookkeepingError(BookkeepingError::NotFound{});
        }
        if (attachment->voucherId == to) {
            return;
        }
        requireAttachmentFree(connection, *attachment, to);
        attachment->voucherId = to;
        update(connection, *attachment);
        if (voucher->isPosted()) {
            appendAudit(*this,
                        connection,
                        AuditKind::attachmentAdded,
                        "La till underlaget " + attachment->originalFilename + " på "
                            + voucher->reference().value_or("") + " i efterhand",
                        entityId(voucher->id));
        }
    });
}

std::optional<std::int64_t> AppDatabase::lastUsedAccount(std::string_view counterparty,
                                                         bool debit) const
{
    const std::string name = text::trimmedSpacesAndTabs(counterparty);
    if (name.empty()) {
        return std::nullopt;
    }
    // The name is matched literally: a % or _ in it is no wildcard.
    const std::string sql =
        std::string("SELECT l.account FROM voucherLine l JOIN voucher v ON v.id = l.voucherId\n"
                    "WHERE v.status = 'posted' AND v.reversesVoucherId IS NULL\n"
                    "  AND (lower(v.counterparty) = lower(?) OR lower(v.counterparty) LIKE "
                    "lower(?) || ' %' ESCAPE '\\')\n"
                    "  AND l.amount")
        + (debit ? " > 0" : " < 0")
        + "\n"
          "  AND l.account NOT BETWEEN 1500 AND 1999\n"
          "  AND l.account NOT BETWEEN 2400 AND 2699\n"
          "ORDER BY v.postedAt DESC, l.amount DESC\n"
          "LIMIT 1";
    return read(*this, [&](sqlite::Connection& connection) {
        return connection.fetchOne<std::int64_t>(sql, name, escapedForLike(name));
    });
}

} // namespace varnolt
