/*
 * Derives what the VAT period list shows: a status, an opening selection and the computed state of
 * each period. VatStates pairs one snapshot with the periods and recomputes every state when
 * either is replaced, so lookups never mix intervals. Status and selection are plain functions of
 * their arguments, with today passed in.
 */
#include "features/Vat/VatPeriods.h"

#include <algorithm>

namespace varnolt {

PeriodStatus
PeriodStatus::of(const VatReportingPeriod& period, const VatPeriodState* state, Day today)
{
    if (state && state->filed) {
        if (!state->changedBoxes.empty())
            return {"Ändrad efter deklaration", StatusColor::orange};
        return {"Deklarerad " + Day::fromInstant(state->filed->declaredAt).description(),
                StatusColor::green};
    }
    // The order of the checks matters. For a period ending 31 March with deadline 12 May and no
    // filing, 31 March gives "Pågår", 1 April to 12 May depends on the settlement, and 13 May
    // gives "Försenad" even if settled.
    if (!(period.interval.end < today))
        return {"Pågår", StatusColor::secondary};
    if (period.deadline < today)
        return {"Försenad", StatusColor::red};
    if (!state || !state->hasSettlement || state->needsSettlement)
        return {"Att deklarera", StatusColor::orange};
    return {"Avräknad", StatusColor::blue};
}

std::optional<Day> defaultSelection(const std::vector<VatReportingPeriod>& periods,
                                    std::optional<Day> current,
                                    Day today)
{
    if (current && std::ranges::any_of(periods, [&](const VatReportingPeriod& p) {
            return p.interval.start == *current;
        }))
        return current;
    if (periods.empty())
        return std::nullopt;
    std::optional<Day> chosen;
    // The last match wins, so the periods must be in date order.
    for (const VatReportingPeriod& period : periods) {
        if (period.interval.end < today)
            chosen = period.interval.start;
    }
    return chosen ? chosen : periods.front().interval.start;
}

VatStates VatStates::computed(std::shared_ptr<const VatSnapshot> snapshot,
                              std::vector<VatReportingPeriod> periods)
{
    VatStates states;
    states.m_snapshot = std::move(snapshot);
    states.m_periods = std::move(periods);
    states.rebuild();
    return states;
}

void VatStates::setSnapshot(VatSnapshot snapshot)
{
    m_snapshot = std::make_shared<const VatSnapshot>(std::move(snapshot));
    rebuild();
}

void VatStates::setPeriods(std::vector<VatReportingPeriod> periods)
{
    // Equal periods skip the costly rebuild and keep pointers from state valid.
    if (periods == m_periods)
        return;
    m_periods = std::move(periods);
    rebuild();
}

const VatPeriodState* VatStates::state(const DayInterval& interval) const
{
    for (const auto& [key, state] : m_states) {
        // The pointer refers into m_states and lasts only until the next rebuild.
        if (key == interval)
            return &state;
    }
    return nullptr;
}

void VatStates::rebuild()
{
    m_states.clear();
    if (!m_snapshot)
        return;
    m_states.reserve(m_periods.size());
    for (const VatReportingPeriod& period : m_periods)
        m_states.emplace_back(period.interval, m_snapshot->state(period.interval));
}

std::string vatSubtitle(VatPeriod kind, const FiscalYear& year)
{
    return std::string(title(kind)) + " · " + year.title();
}

} // namespace varnolt
