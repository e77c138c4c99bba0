/*
 * Runs the register of fixed assets against a database and checks the yearly write-offs booked
 * from it. Assets are saved through the year-end fixture, bookDepreciation turns what is due into
 * a single voucher for the fiscal year, and the results are read back as voucher lines, as
 * depreciation rows on the asset and as audit events. The tests also pin what may still change
 * once a depreciation is booked, and that a refused call leaves the audit log as it was. Several
 * take an audit count first and compare against it, so where that count is taken decides which
 * events are seen.
 */
#include <functional>
#include <string>
#include <vector>

#include "core/books/BookkeepingError.h"
#include "core/yearend/FixedAsset.h"
#include "database/AppDatabase.h"
#include "database/DatabaseError.h"
#include "database/YearEndFixture.h"
#include "support/CompanyFixture.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using testing::kr;
using testing::Pairs;
using testing::ThrowsCase;
using testing::ThrowsMessage;
using E = BookkeepingError;
using Figure = BookkeepingError::NegativeAssetFigure::Figure;

// The year-end fixture supplies the database, the fiscal year and the helpers that save assets and
// read vouchers back. This class adds a lookup by id on top.
class FixedAssetsTest : public ::testing::Test, protected testing::YearEndFixture
{
protected:
    // Reads the register afresh on each call, so a result reflects what was stored just before it.
    // A missing id is reported with ADD_FAILURE, which doesn't leave the function; the empty
    // status returned then makes later comparisons fail too instead of stopping the run.
    FixedAssetStatus status(const Uuid& id) const
    {
        for (const auto& status : db.observeAssets().current()) {
            if (status.asset.id == id) {
                return status;
            }
        }
        ADD_FAILURE() << "no asset " << id.text();
        return {};
    }
};

// Two assets on different accounts must share one voucher while keeping separate line pairs. Asset
// account 1220 books to 7832 against 1229, and 1210 books to 7831 against 1219. The machine gives
// 50000 / 5 = 10000 and the building 30000 / 7 = 4285.71, rounded to 4286, so each pair sums to
// zero by itself.
TEST_F(FixedAssetsTest, DepreciationBooksOneVoucherInSeriesBAndRecordsEachAsset)
{
    db.save(Account{1210, "Maskiner", true});
    db.save(Account{1219, "Ackumulerade avskrivningar på maskiner", true});
    db.save(Account{7831, "Avskrivningar på maskiner", true});
    const auto machine = saveAsset("Fräsmaskin", 1220, kr(50000), 5);
    const auto building = saveAsset("Förråd", 1210, kr(30000), 7, day("2025-12-31"));
    // Taken after the accounts and assets are saved, so the events those saves log stay out of the
    // summaries compared below.
    const auto before = auditCount();

    const Voucher booked = db.bookDepreciation(year.id);

    EXPECT_EQ(booked.series, VoucherSeries::closing);
    EXPECT_EQ(booked.number, 1);
    EXPECT_EQ(booked.date, day("2025-12-31"));
    EXPECT_EQ(booked.text, "Avskrivningar inventarier 2025");
    EXPECT_EQ(booked.counterparty, "Anläggningsregistret");
    // Register order is by acquisition day; an asset bought on the last day gets a whole year.
    EXPECT_EQ(linesOf(booked.id),
              (Pairs{{7832, kr(10000)}, {1229, kr(-10000)}, {7831, kr(4286)}, {1219, kr(-4286)}}));
    // Both lines of a pair carry the asset's name as their note, which is how lines from different
    // assets can be told apart within one voucher.
    EXPECT_EQ(notesOf(booked.id),
              (std::vector<std::string>{"Fräsmaskin", "Fräsmaskin", "Förråd", "Förråd"}));
    // The whole booking is a single audit event, however many assets it covers.
    EXPECT_EQ(summariesSince(before),
              std::vector<std::string>{"Bokförde B1 (2025-12-31) Avskrivningar inventarier 2025 "
                                       "[7832 10000.00, 1229 -10000.00, 7831 4286.00, 1219 "
                                       "-4286.00]"});
    // The stored row ties asset, year, amount and voucher together. The same voucher id appears on
    // both assets.
    EXPECT_EQ(status(machine.id).depreciations,
              (std::vector<AssetDepreciation>{{machine.id, year.id, kr(10000), booked.id}}));
    EXPECT_EQ(status(building.id).depreciations,
              (std::vector<AssetDepreciation>{{building.id, year.id, kr(4286), booked.id}}));

    // Both assets now have a row for this year, so a second run finds nothing due and is refused
    // rather than booking the year twice.
    EXPECT_THAT([&] { db.bookDepreciation(year.id); }, ThrowsCase<E>(E::NothingToBook{}));
}

// Rounding must not let the write-offs pass the cost. 30000 / 7 rounds up to 4286, six such years
// make 25716, and the seventh takes the remaining 4284 instead of another 4286.
TEST_F(FixedAssetsTest, TheLastYearBooksOnlyWhatRemains)
{
    const auto asset = saveAsset("Skåpbil", 1226, kr(30000), 7);
    std::vector<Money> amounts;
    std::vector<FiscalYear> years{year};
    // Seven more years are created after the fixture's 2025, eight in all, which is one more than
    // the asset's life. The extra year tests that booking stops.
    for (int y = 2026; y <= 2032; ++y) {
        years.push_back(createYear(y));
    }
    for (const auto& each : years) {
        // Reached for 2032, when 2025 to 2031 have used up the whole cost. Stopping a year too
        // early would leave the list of amounts short of seven.
        if (status(asset.id).accumulated() == asset.cost) {
            EXPECT_THAT([&] { db.bookDepreciation(each.id); }, ThrowsCase<E>(E::NothingToBook{}));
            continue;
        }
        const Voucher booked = db.bookDepreciation(each.id);
        // The first line is the cost account's, so its amount is positive and can be collected as
        // it stands.
        amounts.push_back(linesOf(booked.id).front().second);
    }
    EXPECT_EQ(
        amounts,
        (std::vector<Money>{kr(4286), kr(4286), kr(4286), kr(4286), kr(4286), kr(4286), kr(4284)}));
    EXPECT_EQ(status(asset.id).accumulated(), asset.cost);
}

// Three assets fall outside 2025 for different reasons: one was disposed of before the year began,
// one is bought after it ends, and one has a useful life of zero and so no yearly amount to
// compute.
TEST_F(FixedAssetsTest, AssetsWithNothingToWriteOffGiveNothingToBook)
{
    auto disposed = saveAsset("Gammal dator", 1224, kr(20000), 4, day("2023-01-10"));
    // Bought in 2023 with a life of four years, this asset would still have value left in 2025.
    // The disposal in 2024 is what takes it out.
    disposed.disposedDate = day("2024-06-30");
    db.save(disposed);
    saveAsset("Ny bil", 1226, kr(300000), 5, day("2026-01-05"));
    saveAsset("Utan livslängd", 1220, kr(9000), 0);
    const auto before = auditCount();

    EXPECT_THAT([&] { db.bookDepreciation(year.id); },
                ThrowsMessage<E>("Det finns inget att bokföra."));
    // An unknown year is told apart from a known year with nothing due.
    EXPECT_THAT([&] { db.bookDepreciation(Uuid::random()); }, ThrowsCase<E>(E::NotFound{}));
    EXPECT_EQ(auditCount(), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM voucher"), 0);
}

// The reversal frees the year without erasing history. The status hides the reversed depreciation,
// so the year counts as not booked, yet its row stays in the table.
TEST_F(FixedAssetsTest, AReversedDepreciationLetsTheYearBeBookedAgain)
{
    const auto asset = saveAsset("Fräsmaskin", 1220, kr(50000), 5);
    const Voucher first = db.bookDepreciation(year.id);
    db.reverse(first.id, day("2025-12-31"));
    EXPECT_TRUE(status(asset.id).depreciations.empty());

    const Voucher second = db.bookDepreciation(year.id);
    // The first booking took number 1 and its reversal number 2, so the new booking gets 3.
    // Numbers aren't reused after a reversal.
    EXPECT_EQ(second.number, 3);
    EXPECT_EQ(status(asset.id).depreciations,
              (std::vector<AssetDepreciation>{{asset.id, year.id, kr(10000), second.id}}));
    // One row from the reversed booking and one from the new; the status above shows just the
    // second.
    EXPECT_EQ(count("SELECT COUNT(*) FROM assetDepreciation"), 2);
}

// The audit summary depends on how the saved asset differs from the stored one: a new id is an
// addition, a first disposal date is a disposal, other differences are changes, and an identical
// save logs nothing.
TEST_F(FixedAssetsTest, SavingLogsAdditionsDisposalsAndChangesOnly)
{
    FixedAsset asset;
    asset.id = Uuid::random();
    asset.name = "Kontorsdator";
    asset.account = 1224;
    asset.acquisitionDate = day("2025-03-15");
    asset.cost = kr(12000);
    asset.usefulLifeYears = 3;

    FixedAsset disposed = asset;
    disposed.disposedDate = day("2025-11-30");
    FixedAsset redated = disposed;
    redated.disposedDate = day("2025-12-01");
    FixedAsset noted = redated;
    noted.note = "Såld till personal";

    struct Step
    {
        const char* what;
        FixedAsset saved;
        std::optional<std::string> summary;
    };

    // The order matters, since each step is saved over the result of the one before. Moving the
    // disposal day logs a change, not a second disposal, because a day is already stored by then.
    const std::vector<Step> steps = {
        {"new", asset, "Lade till inventarien Kontorsdator, 12000.00 kr, anskaffad 2025-03-15"},
        {"unchanged", asset, std::nullopt},
        {"disposed", disposed, "Avyttrade inventarien Kontorsdator 2025-11-30"},
        {"disposal day moved", redated, "Ändrade inventarien Kontorsdator"},
        {"note", noted, "Ändrade inventarien Kontorsdator"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const auto before = auditCount();
        db.save(step.saved);
        EXPECT_EQ(status(asset.id).asset, step.saved);
        const auto events = fixture.auditLogSince(before);
        if (!step.summary) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, AuditKind::assetRegisterChanged);
        EXPECT_EQ(events[0].summary, *step.summary);
        EXPECT_EQ(events[0].entityId, std::optional<std::string>(asset.id.text()));
    }
}

// Cost, account, acquisition day and useful life are locked by a booked depreciation. Altering
// them afterwards would make the booked amounts disagree with the register.
TEST_F(FixedAssetsTest, ADepreciatedAssetKeepsItsFiguresAndCannotBeDeleted)
{
    const auto asset = saveAsset("Fräsmaskin", 1220, kr(50000), 5);
    db.bookDepreciation(year.id);

    struct Case
    {
        const char* what;
        std::function<void(FixedAsset&)> change;
    };

    const std::vector<Case> fixed = {
        {"cost",
         [](FixedAsset& a) {
             a.cost = kr(40000);
         }},
        {"account",
         [](FixedAsset& a) {
             a.account = 1224;
         }},
        {"acquisition day",
         [](FixedAsset& a) {
             a.acquisitionDate = day("2025-04-01");
         }},
        {"useful life",
         [](FixedAsset& a) {
             a.usefulLifeYears = 10;
         }},
    };
    // Counted after the booking, so an unchanged count at the end shows that none of the refused
    // saves, nor the refused delete, logged anything.
    const auto before = auditCount();
    for (const auto& c : fixed) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case keeps one figure different at a time, so the refusal can be
        // traced to that figure.
        FixedAsset changed = asset;
        c.change(changed);
        EXPECT_THAT([&] { db.save(changed); },
                    ThrowsMessage<E>("Avskrivningar på inventarien är redan bokförda för året."));
    }
    EXPECT_THAT([&] { db.deleteAsset(asset.id); },
                ThrowsMessage<E>("Avskrivningar är redan bokförda för året."));
    EXPECT_EQ(auditCount(), before);
    EXPECT_EQ(status(asset.id).asset, asset);

    // Name and disposal date aren't locked. When both change in one save, the event is worded as
    // the disposal and uses the new name.
    FixedAsset renamed = asset;
    renamed.name = "Fräsmaskin 2";
    renamed.disposedDate = day("2025-12-31");
    db.save(renamed);
    EXPECT_EQ(fixture.auditLog().back().summary, "Avyttrade inventarien Fräsmaskin 2 2025-12-31");
}

// Covers three outcomes: an unknown id is passed over silently, an asset without depreciations is
// removed with one event, and an asset whose depreciation was reversed is refused.
TEST_F(FixedAssetsTest, DeletingAnAsset)
{
    const auto kept = saveAsset("Fräsmaskin", 1220, kr(50000), 5);
    const auto removed = saveAsset("Skrivare", 1224, kr(6000), 3);

    auto before = auditCount();
    db.deleteAsset(Uuid::random());
    EXPECT_EQ(auditCount(), before);

    db.deleteAsset(removed.id);
    const auto events = fixture.auditLogSince(before);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].summary, "Tog bort inventarien Skrivare");
    EXPECT_EQ(events[0].entityId, std::optional<std::string>(removed.id.text()));
    EXPECT_EQ(db.observeAssets().current().size(), 1u);

    // Rows of a reversed depreciation still name the asset: refused in Swedish with the way out,
    // nothing goes.
    const Voucher booked = db.bookDepreciation(year.id);
    db.reverse(booked.id, day("2025-12-31"));
    // Counted again, so the events from the booking and the reversal don't hide one added by the
    // refused delete.
    before = auditCount();
    EXPECT_THAT([&] { db.deleteAsset(kept.id); }, ThrowsCase<E>(E::AssetHasDepreciations{}));
    EXPECT_EQ(auditCount(), before);
    EXPECT_EQ(status(kept.id).asset, kept);
}

// A cost or life no depreciation can be booked from.
TEST_F(FixedAssetsTest, NegativeCostOrUsefulLifeOrACostPastTheBoundIsRefused)
{
    const auto stored = saveAsset("Fräsmaskin", 1220, kr(50000), 5);

    struct Case
    {
        const char* what;
        Money cost;
        std::int64_t life;
        BookkeepingErrorCase expected;
        const char* message;
    };

    // The last case lies one step above the largest amount allowed, which checks that the bound
    // itself is the limit. The message separates thousands with no-break spaces, so ordinary
    // spaces there would not match.
    const Case cases[] = {
        {"negative cost",
         kr(-1),
         5,
         E::NegativeAssetFigure{Figure::cost},
         "Inventariens anskaffningsvärde kan inte vara negativt."},
        {"negative life",
         kr(1000),
         -1,
         E::NegativeAssetFigure{Figure::usefulLife},
         "Inventariens nyttjandeperiod kan inte vara negativ."},
        {"cost past what the books sum",
         Money::largestInBooks + Money{1},
         5,
         E::AmountTooLarge{},
         "Beloppet är för stort. Ett belopp i bokföringen får vara högst "
         "999\u00A0999\u00A0999\u00A0999\u00A0999,99 kr."},
    };
    const auto before = auditCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Tries every bad figure both as an update of the stored asset and as the first save of a
        // new one. The loop variable is a copy because elements of a braced list are const.
        for (FixedAsset asset :
             {stored,
              FixedAsset{Uuid::random(), "Ny", 1220, day("2025-05-01"), {}, 0, std::nullopt, ""}}) {
            asset.cost = c.cost;
            asset.usefulLifeYears = c.life;
            EXPECT_THAT([&] { db.save(asset); }, ThrowsCase<E>(c.expected));
            EXPECT_THAT([&] { db.save(asset); }, ThrowsMessage<E>(c.message));
        }
    }
    EXPECT_EQ(auditCount(), before);
    const auto assets = db.observeAssets().current();
    // One asset left shows that no refused new asset was stored, and the comparison below that no
    // refused update reached the old one.
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_EQ(assets[0].asset, stored);
}

} // namespace
} // namespace varnolt
