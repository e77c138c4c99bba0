/*
 * Turns posted voucher lines into the figures VAT reporting needs, books the settlement of a
 * period, and keeps the VAT codes and declared returns. vatLines() supplies amounts per day and
 * account with settlement vouchers held apart, and vatSnapshot() joins them with the settlements,
 * codes and returns read over the same connection. bookVatSettlement() computes its voucher from
 * such a snapshot inside the write that posts it. Changes of codes and returns add their audit
 * entry within the same write as the change itself.
 */
#include "database/internal/Vat.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/books/AuditEvent.h"
#include "core/books/BookkeepingError.h"
#include "core/foundation/Error.h"
#include "core/vat/VatBox.h"
#include "core/vat/VatCode.h"
#include "core/vat/VatReturn.h"
#include "database/AppDatabase.h"
#include "database/internal/Access.h"
#include "database/internal/BooksTrust.h"
#include "database/internal/Frame.h"
#include "database/internal/Ledger.h"
#include "database/internal/RowMapper.h"
#include "database/internal/StepSums.h"
#include "database/internal/Vouchers.h"
#include "database/internal/tables/BooksTables.h"
#include "database/internal/tables/VatTables.h"

namespace varnolt {

namespace {

// Both days are written out, as in "2024-01-01 – 2024-03-31".
std::string periodText(const DayInterval& period)
{
    return period.start.description() + " \u2013 " + period.end.description();
}

// A switch of the active flag outranks other differences: a code renamed and deactivated in one
// save is logged as deactivated. The texts end in a space because the caller appends the code's
// id.
std::string auditPrefix(const std::optional<VatCode>& stored, const VatCode& code)
{
    if (!stored) {
        return "Lade till momskoden ";
    }
    if (!stored->isActive && code.isActive) {
        return "Aktiverade momskoden ";
    }
    if (stored->isActive && !code.isActive) {
        return "Inaktiverade momskoden ";
    }
    return "Ändrade momskoden ";
}

} // namespace

// Splits each day and account into one line for ordinary vouchers and one per settlement voucher.
// The settlement sums are read first, then subtracted from the day's total. If an account totals
// -1000 over 3 lines on a day, and a settlement holds 400 of it in 1 line, the result is -1400
// without a voucher id and 400 with the settlement's id.
std::vector<LedgerLine> vatLines(sqlite::Connection& db, const Uuid& fiscalYearId)
{
    // The settlement vouchers' lines, few, read from the lines themselves per day, account and
    // voucher; everything else is the kept sums less these.
    struct SettlementSum
    {
        Day date;
        Uuid voucherId;
        Money amount;
        std::int64_t lineCount = 0;
    };

    // Keyed by the date's column text and the account. The lookup further down uses the text of
    // its own date column, so a match needs the same spelling of the day in both queries.
    std::map<std::pair<std::string, std::int64_t>, std::vector<SettlementSum>> settlements;
    {
        // CROSS JOIN keeps the order written: from the few settlements to their vouchers and
        // lines. Left to itself SQLite, knowing no table's size, walks every voucher of the year
        // and its lines instead (0.3 s for 100,000 vouchers).
        auto statement =
            db.prepare("WITH settlement(id) AS (\n"
                       "  SELECT voucherId FROM vatSettlement\n"
                       "  UNION SELECT c.id FROM vatSettlement s CROSS JOIN voucher c\n"
                       "  ON c.reversesVoucherId = s.voucherId WHERE c.status = 'posted')\n"
                       "SELECT v.date, l.account, s.id, sum(l.amount), count(*)\n"
                       "FROM settlement s CROSS JOIN voucher v ON v.id = s.id\n"
                       "CROSS JOIN voucherLine l ON l.voucherId = v.id\n"
                       "WHERE v.fiscalYearId = ? AND v.status = 'posted'\n"
                       "GROUP BY v.date, l.account, s.id ORDER BY v.date, l.account, s.id");
        // The UNION also takes in posted vouchers that reverse a settlement, and holds an id found
        // in both halves once, so no line is subtracted twice.
        statement.bind(1, fiscalYearId);
        stepSums(statement, [&](const sqlite::Statement& row) {
            settlements[{row.column<std::string>(0), sqlite::integerAt(row, 1)}].push_back(
                SettlementSum{sqlite::decodeColumn<Day>(row, 0),
                              sqlite::decodeColumn<Uuid>(row, 2),
                              sqlite::moneyAt(row, 3),
                              sqlite::integerAt(row, 4)});
        });
    }

    // The kept sums only once a check has compared them with the lines (see keptDaySums()).
    auto statement = db.prepare(bookstrust::keptSumsTrusted(db)
                                    ? "SELECT date, account, amount, lineCount FROM ledgerDaySum "
                                      "WHERE fiscalYearId = ? ORDER BY date, account"
                                    : "SELECT v.date, l.account, sum(l.amount), count(*) "
                                      "FROM voucher v JOIN voucherLine l ON l.voucherId = v.id "
                                      "WHERE v.fiscalYearId = ? AND v.status = 'posted' "
                                      "GROUP BY v.date, l.account ORDER BY v.date, l.account");
    // Both forms of the query yield the same four columns and take the year as their single
    // parameter, so the binding and the loop below serve either.
    statement.bind(1, fiscalYearId);
    std::vector<LedgerLine> lines;
    // A null voucherId leaves the line's own at its default, which tells the ordinary remainder
    // from a settlement's line.
    const auto add = [&](Day date, std::int64_t account, Money amount, const Uuid* voucherId) {
        LedgerLine line;
        line.date = date;
        line.account = account;
        if (voucherId) {
            line.voucherId = *voucherId;
        }
        line.amount = amount;
        lines.push_back(std::move(line));
    };
    // Summing the lines overflows where a kept sum would be out of range.
    stepSums(statement, [&](const sqlite::Statement&) {
        const Day date = sqlite::decodeColumn<Day>(statement, 0);
        const std::int64_t account = sqlite::integerAt(statement, 1);
        // Tested before the amount is read, because moneyAt() would report NULL as a decoding
        // error of the column instead.
        if (statement.isNull(2)) {
            refuseSumsBeyondTheBooks(db, fiscalYearId);
        }
        Money amount = sqlite::moneyAt(statement, 2);
        std::int64_t lineCount = sqlite::integerAt(statement, 3);
        const auto settled = settlements.find({statement.column<std::string>(0), account});
        if (settled != settlements.end()) {
            // All settlements of the day and account are taken off before the remainder is added,
            // since several vouchers can share one key.
            for (const auto& settlement : settled->second) {
                amount -= settlement.amount;
                lineCount -= settlement.lineCount;
            }
        }
        // The line count decides, not the amount. Ordinary lines of 500 and -500 sum to zero but
        // still give a line, while a day whose lines all belong to settlements gives none here.
        if (lineCount > 0) {
            add(date, account, amount, nullptr);
        }
        if (settled != settlements.end()) {
            for (const auto& settlement : settled->second) {
                add(date, account, settlement.amount, &settlement.voucherId);
            }
            // What stays in the map is what no row matched. Without the erase, the loop after this
            // one would add these settlements a second time.
            settlements.erase(settled);
        }
    });
    // Only where the kept sums miss a settlement's lines, which checkLedgerSums() reports.
    for (const auto& [key, sums] : settlements) {
        // These lines follow all the others, so the result is in order of date and account only
        // when nothing is left over here.
        for (const auto& settlement : sums) {
            add(settlement.date, key.second, settlement.amount, &settlement.voucherId);
        }
    }
    return lines;
}

// Only the lines are limited to the fiscal year. Settlements, codes and returns are read for all
// years.
VatSnapshot vatSnapshot(sqlite::Connection& db, const Uuid& fiscalYearId)
{
    VatSnapshot snapshot;
    snapshot.lines = vatLines(db, fiscalYearId);
    snapshot.settlements = fetchAll<VatSettlement>(db);
    // A posted correction of a settlement voucher settles the same period once more, with the
    // opposite amounts, so the period is open to be settled again.
    // From the settlements to their corrections through the unique index, not every voucher.
    auto corrections = fetchAll<VatSettlement>(db,
                                               "SELECT v.id AS voucherId, s.start, s.\"end\"\n"
                                               "FROM vatSettlement s CROSS JOIN voucher v\n"
                                               "ON v.reversesVoucherId = s.voucherId\n"
                                               "WHERE v.status = 'posted'");
    // A correction carries the reversing voucher's id with the original's period, so a period
    // settled and then corrected appears twice in the list.
    snapshot.settlements.insert(snapshot.settlements.end(),
                                std::make_move_iterator(corrections.begin()),
                                std::make_move_iterator(corrections.end()));
    snapshot.codes = fetchAll<VatCode>(db, "SELECT * FROM vatCode ORDER BY sortOrder");
    snapshot.returns = fetchAll<VatReturn>(db, "SELECT * FROM vatReturn ORDER BY start");
    return snapshot;
}

void AppDatabase::save(const VatCode& code) const
{
    varnolt::write(*this, [&](sqlite::Connection& db) {
        const auto stored = fetchByKey<VatCode>(db, code.id);
        // Saving an unchanged code writes nothing and leaves no audit entry.
        if (stored && *stored == code) {
            return;
        }
        // The check needs the whole set as it would stand after the save. The stored form of this
        // code is left out, so that the new form replaces it rather than being compared with it.
        std::vector<VatCode> codes;
        for (auto& other : fetchAll<VatCode>(db)) {
            if (other.id != code.id) {
                codes.push_back(std::move(other));
            }
        }
        codes.push_back(code);
        // Throws VatMappingError when the codes would no longer give each account one box.
        (void)VatMapping::fromCodes(codes);

        varnolt::save(db, code);
        appendAudit(*this,
                    db,
                    AuditKind::vatCodeChanged,
                    auditPrefix(stored, code) + code.id + " " + code.name,
                    code.id);
    });
}

DatabaseObservation<std::vector<VatCode>> AppDatabase::observeVatCodes() const
{
    return observe<std::vector<VatCode>>(
        *this,
        [](sqlite::Connection& db) {
            return fetchAll<VatCode>(db, "SELECT * FROM vatCode ORDER BY sortOrder");
        },
        true);
}

DatabaseObservation<VatSnapshot> AppDatabase::observeVat(const Uuid& fiscalYearId) const
{
    // The id is captured by value, so the function does not depend on the caller's Uuid still
    // existing when it runs.
    return observe<VatSnapshot>(
        *this,
        [fiscalYearId](sqlite::Connection& db) { return vatSnapshot(db, fiscalYearId); },
        true);
}

DatabaseObservation<std::vector<VatReturn>> AppDatabase::observeVatReturns() const
{
    return observe<std::vector<VatReturn>>(
        *this,
        [](sqlite::Connection& db) {
            return fetchAll<VatReturn>(db, "SELECT * FROM vatReturn ORDER BY start");
        },
        true);
}

Voucher AppDatabase::bookVatSettlement(const DayInterval& period) const
{
    return varnolt::write(*this, [&](sqlite::Connection& db) {
        // The year is the one that holds the period's last day, hence the same date for both
        // parameters. A period that began in an earlier year is still settled here, from this
        // year's lines alone.
        const auto year =
            fetchOne<FiscalYear>(db,
                                 "SELECT * FROM fiscalYear WHERE start <= ? AND \"end\" >= ?",
                                 period.end,
                                 period.end);
        if (!year) {
            throw BookkeepingError(BookkeepingError::NoFiscalYear{period.end});
        }
        const auto pairs = vatSnapshot(db, year->id).settlementLines(period);
        // Refused before a draft exists, so an empty voucher is never saved.
        if (pairs.empty()) {
            throw VatError(VatError::NothingToSettle{});
        }

        VoucherDetail detail;
        // The id is chosen up front because the lines, the settlement record and the posting all
        // refer to it.
        detail.voucher.id = Uuid::random();
        detail.voucher.fiscalYearId = year->id;
        detail.voucher.series = VoucherSeries::vat;
        detail.voucher.date = period.end;
        detail.voucher.text = "Momsredovisning " + periodText(period);
        detail.voucher.counterparty = "Skatteverket";
        detail.voucher.createdAt = clock().now();
        for (const auto& [account, amount] : pairs) {
            // The third value is the line's position, taken from the size before the line is
            // added: 0, 1, 2 and so on.
            detail.lines.push_back(VoucherLine{Uuid::random(),
                                               detail.voucher.id,
                                               static_cast<std::int64_t>(detail.lines.size()),
                                               account,
                                               amount,
                                               {}});
        }
        varnolt::saveDraft(*this, db, detail);
        // Recorded before the posting, so that a refused posting takes it back with the voucher.
        insert(db, VatSettlement{detail.voucher.id, period.start, period.end});
        return varnolt::post(*this, db, detail.voucher.id);
    });
}

// Records what was declared without booking anything. A return is recognised by the period's first
// day alone, so declaring again from the same start replaces the end, boxes and time of the stored
// one.
void AppDatabase::markVatDeclared(const DayInterval& period,
                                  const std::map<VatBox, std::int64_t>& boxes) const
{
    varnolt::write(*this, [&](sqlite::Connection& db) {
        std::map<std::int64_t, std::int64_t> declared;
        for (const auto& [box, amount] : boxes) {
            declared[rawValue(box)] = amount;
        }
        const auto existing =
            fetchOne<VatReturn>(db, "SELECT * FROM vatReturn WHERE start = ?", period.start);
        // Keeping the existing id makes save() update that row; a fresh id leads to an insert.
        const VatReturn stored{existing ? existing->id : Uuid::random(),
                               period.start,
                               period.end,
                               declared,
                               clock().now()};
        varnolt::save(db, stored);

        std::string boxList;
        for (const auto& [box, amount] : boxes) {
            if (!boxList.empty()) {
                boxList += ", ";
            }
            boxList += "ruta " + number(box) + ": " + std::to_string(amount);
        }
        // With no boxes the audit text says so in words instead of showing empty brackets.
        if (boxList.empty()) {
            boxList = "inga belopp";
        }
        // The wording depends on whether a return was found before the save, since afterwards one
        // exists either way.
        appendAudit(*this,
                    db,
                    AuditKind::vatDeclared,
                    std::string(existing ? "Rättade deklarationen för" : "Deklarerade") + " moms "
                        + periodText(period) + " [" + boxList + "]",
                    entityId(stored.id));
    });
}

} // namespace varnolt
