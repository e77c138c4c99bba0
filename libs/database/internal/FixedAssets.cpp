/*
 * Keeps the register of fixed assets and books their depreciation. Saving and deleting ask
 * validDepreciations whether booked depreciation still stands, and refuse changes that would pull
 * the ground from under it. bookDepreciation feeds assetStatuses to YearEnd::depreciationLines,
 * posts the result as one closing voucher and records the amount per asset; those rows are what
 * the later checks and the next booking read. Each operation that changes anything runs in a
 * single write transaction, so a throw undoes all its steps.
 */
#include "database/internal/FixedAssets.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/books/AuditEvent.h"
#include "core/books/BookkeepingError.h"
#include "core/yearend/FixedAsset.h"
#include "core/yearend/YearEndLines.h"
#include "database/AppDatabase.h"
#include "database/internal/Frame.h"
#include "database/internal/Vouchers.h"
#include "database/internal/tables/BooksTables.h"
#include "database/internal/tables/YearEndTables.h"

namespace varnolt {

namespace {

std::string addedSummary(const FixedAsset& asset)
{
    return "Lade till inventarien " + asset.name + ", " + asset.cost.decimalString()
           + " kr, anskaffad " + asset.acquisitionDate.description();
}

std::string changedSummary(const FixedAsset& stored, const FixedAsset& asset)
{
    // Only a save that sets the disposal day for the first time is told as a disposal, even if
    // other fields changed with it. Moving or clearing a day already set is told as an ordinary
    // change.
    if (!stored.disposedDate && asset.disposedDate) {
        return "Avyttrade inventarien " + asset.name + " " + asset.disposedDate->description();
    }
    return "Ändrade inventarien " + asset.name;
}

// The figures a booked depreciation rests on.
bool sameDepreciationBasis(const FixedAsset& a, const FixedAsset& b)
{
    // Fields left out here, such as the name and the disposal day, can still be changed after
    // depreciation has been booked.
    return a.cost == b.cost && a.account == b.account && a.acquisitionDate == b.acquisitionDate
           && a.usefulLifeYears == b.usefulLifeYears;
}

} // namespace

std::vector<AssetDepreciation> validDepreciations(sqlite::Connection& db,
                                                  const std::optional<Uuid>& assetId)
{
    // The id is bound twice: a null makes the first test true and lets every asset through. A
    // correction counts only once posted, so a draft reversal leaves the depreciation valid.
    return fetchAll<AssetDepreciation>(
        db,
        "SELECT d.* FROM assetDepreciation d\n"
        "WHERE (? IS NULL OR d.assetId = ?)\n"
        "  AND NOT EXISTS (SELECT 1 FROM voucher r WHERE r.reversesVoucherId = d.voucherId AND "
        "r.status = 'posted')",
        assetId,
        assetId);
}

std::vector<FixedAssetStatus> assetStatuses(sqlite::Connection& db)
{
    // All depreciations are read in one query and grouped by asset, which spares a query for each
    // asset in the loop below.
    std::map<Uuid, std::vector<AssetDepreciation>> byAsset;
    for (auto& depreciation : validDepreciations(db, std::nullopt)) {
        byAsset[depreciation.assetId].push_back(std::move(depreciation));
    }
    std::vector<FixedAssetStatus> statuses;
    for (auto& asset :
         fetchAll<FixedAsset>(db, "SELECT * FROM fixedAsset ORDER BY acquisitionDate")) {
        auto found = byAsset.find(asset.id);
        std::vector<AssetDepreciation> depreciations;
        // An asset with no valid depreciation is still listed, with an empty list.
        if (found != byAsset.end()) {
            depreciations = std::move(found->second);
        }
        statuses.push_back(FixedAssetStatus{std::move(asset), std::move(depreciations)});
    }
    return statuses;
}

// Adds the asset or changes the stored one with the same id.
void AppDatabase::save(const FixedAsset& asset) const
{
    // A negative cost or life would book depreciation the wrong way round; refused before any
    // reading, as no stored state can make them right.
    if (asset.cost < Money{}) {
        throw BookkeepingError(BookkeepingError::NegativeAssetFigure{
            BookkeepingError::NegativeAssetFigure::Figure::cost});
    }
    // Its depreciation is booked: the cost lies within what the books sum, as any amount.
    if (!asset.cost.fitsInBooks()) {
        throw BookkeepingError(BookkeepingError::AmountTooLarge{});
    }
    // Zero passes, for the life as for the cost; only negative figures are refused.
    if (asset.usefulLifeYears < 0) {
        throw BookkeepingError(BookkeepingError::NegativeAssetFigure{
            BookkeepingError::NegativeAssetFigure::Figure::usefulLife});
    }
    varnolt::write(*this, [&](sqlite::Connection& db) {
        const auto stored = fetchByKey<FixedAsset>(db, asset.id);
        if (stored) {
            // Both conditions are needed. With depreciation standing, raising the cost from 10 000
            // to 12 000 kr is refused while a new name is accepted; once the voucher is reversed
            // by a posted correction, the cost is free to change again.
            if (!sameDepreciationBasis(*stored, asset)
                && !validDepreciations(db, asset.id).empty()) {
                throw BookkeepingError(
                    BookkeepingError::AlreadyBooked{"Avskrivningar på inventarien"});
            }
            // Saving an unchanged asset writes nothing, so the audit log gets no row for a change
            // that never was.
            if (*stored == asset) {
                return;
            }
        }
        // The qualifier is needed: inside this member a plain `save` would find AppDatabase::save
        // and hide the namespace's function.
        varnolt::save(db, asset);
        appendAudit(*this,
                    db,
                    AuditKind::assetRegisterChanged,
                    stored ? changedSummary(*stored, asset) : addedSummary(asset),
                    entityId(asset.id));
    });
}

void AppDatabase::deleteAsset(const Uuid& id) const
{
    varnolt::write(*this, [&](sqlite::Connection& db) {
        // Depreciation still standing gives AlreadyBooked; the check further down catches assets
        // whose depreciations are all reversed and gives another error.
        if (!validDepreciations(db, id).empty()) {
            throw BookkeepingError(BookkeepingError::AlreadyBooked{"Avskrivningar"});
        }
        const auto stored = fetchByKey<FixedAsset>(db, id);
        // An unknown id is no error: deleting twice leaves the register as it is and logs nothing
        // the second time.
        if (!stored) {
            return;
        }
        // Rows of reversed depreciations still refer to the asset, and the books keep them.
        if (db.fetchOne<std::int64_t>("SELECT 1 FROM assetDepreciation WHERE assetId = ? LIMIT 1",
                                      id))
            throw BookkeepingError(BookkeepingError::AssetHasDepreciations{});
        deleteRecord(db, *stored);
        appendAudit(*this,
                    db,
                    AuditKind::assetRegisterChanged,
                    "Tog bort inventarien " + stored->name,
                    entityId(id));
    });
}

DatabaseObservation<std::vector<FixedAssetStatus>> AppDatabase::observeAssets() const
{
    // The last argument drops duplicates, so a change that leaves the list equal to the one before
    // does not reach the observer.
    return observe<std::vector<FixedAssetStatus>>(
        *this, [](sqlite::Connection& db) { return assetStatuses(db); }, true);
}

Voucher AppDatabase::bookDepreciation(const Uuid& fiscalYearId) const
{
    return varnolt::write(*this, [&](sqlite::Connection& db) {
        const auto year = fetchByKey<FiscalYear>(db, fiscalYearId);
        if (!year) {
            throw BookkeepingError(BookkeepingError::NotFound{});
        }
        const auto lines = YearEnd::depreciationLines(assetStatuses(db), *year);
        // Refused before a voucher is made, so no empty one enters the closing series.
        if (lines.empty()) {
            throw BookkeepingError(BookkeepingError::NothingToBook{});
        }

        VoucherDetail detail;
        detail.voucher.id = Uuid::random();
        detail.voucher.fiscalYearId = year->id;
        detail.voucher.series = VoucherSeries::closing;
        detail.voucher.date = year->end;
        detail.voucher.text = "Avskrivningar inventarier " + year->title();
        detail.voucher.counterparty = "Anläggningsregistret";
        detail.voucher.createdAt = clock().now();
        for (const auto& line : lines) {
            // The position is the number of lines already added, read before this one goes in, so
            // lines are numbered 0, 1, 2 in the order they were worked out.
            detail.lines.push_back(VoucherLine{Uuid::random(),
                                               detail.voucher.id,
                                               static_cast<std::int64_t>(detail.lines.size()),
                                               line.account,
                                               line.amount,
                                               line.note});
        }
        // Saved as a draft and then posted through inner steps on the same connection, so a failed
        // posting leaves no draft behind.
        varnolt::saveDraft(*this, db, detail);
        Voucher posted = varnolt::post(*this, db, detail.voucher.id);
        // One row per asset: its debit line carries the amount.
        for (const auto& line : lines) {
            // An asset with one line of 2 000 kr and one of -2 000 kr gets a single row of 2 000
            // kr.
            if (line.amount > Money{}) {
                // Inserted after posting because the row carries the voucher's id, by which
                // validDepreciations leaves it out once a posted correction reverses that voucher.
                insert(db, AssetDepreciation{line.assetId, year->id, line.amount, posted.id});
            }
        }
        return posted;
    });
}

} // namespace varnolt
