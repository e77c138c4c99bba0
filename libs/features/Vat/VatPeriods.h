#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "core/foundation/Day.h"
#include "core/vat/VatReport.h"
#include "core/vat/VatReturn.h"

namespace varnolt {

// The colour a period's status is drawn in.
enum class StatusColor { secondary, orange, green, red, blue };

// The status of one period in the list, from its state and the day.
struct PeriodStatus
{
    std::string text;
    StatusColor color = StatusColor::secondary;

    // `state` may be null (no state yet).
    static PeriodStatus
    of(const VatReportingPeriod& period, const VatPeriodState* state, Day today);

    friend bool operator==(const PeriodStatus&, const PeriodStatus&) = default;
};

// The selection the list opens on: the current one while it names a period of the year, else the
// last period that ended before today, else the first; none for a year without periods.
std::optional<Day> defaultSelection(const std::vector<VatReportingPeriod>& periods,
                                    std::optional<Day> current,
                                    Day today);

// The states of the shown periods, kept with the snapshot they came from. A state belongs to a
// whole interval: when the periods change (another VAT period kind) the states are computed again
// from the latest snapshot, so a period never gets the report of another interval.
class VatStates
{
public:
    // The states of `periods` worked out from `snapshot` (none while it is null). This is the
    // costly part, every period's report, settlement and comparison: screens run it on a worker.
    static VatStates computed(std::shared_ptr<const VatSnapshot> snapshot,
                              std::vector<VatReportingPeriod> periods);

    void setSnapshot(VatSnapshot snapshot);
    void setPeriods(std::vector<VatReportingPeriod> periods);

    const std::vector<VatReportingPeriod>& periods() const { return m_periods; }

    // Null while no snapshot has come, or for an interval that is not one of the periods.
    const VatPeriodState* state(const DayInterval& interval) const;

    bool hasSnapshot() const { return m_snapshot != nullptr; }

private:
    void rebuild();

    std::shared_ptr<const VatSnapshot> m_snapshot;
    std::vector<VatReportingPeriod> m_periods;
    std::vector<std::pair<DayInterval, VatPeriodState>> m_states;
};

// "Kvartal · 2025"
std::string vatSubtitle(VatPeriod kind, const FiscalYear& year);

} // namespace varnolt
