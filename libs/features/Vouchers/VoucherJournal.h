#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/books/Account.h"
#include "core/books/FiscalYear.h"
#include "core/books/Voucher.h"
#include "core/foundation/Uuid.h"
#include "features/Vouchers/Corrections.h"

namespace varnolt {

// The journal screen's state without its widgets: the year's vouchers as delivered, their
// corrections index, the search, the selection.
class VoucherJournal
{
public:
    explicit VoucherJournal(FiscalYear year);

    const FiscalYear& year() const { return m_year; }

    bool isYearOpen() const { return m_year.status == FiscalYearStatus::open; }

    // A delivered list replaces the vouchers and rebuilds the index.
    void setVouchers(std::vector<VoucherDetail> vouchers);

    const std::vector<VoucherDetail>& vouchers() const { return m_vouchers; }

    const Corrections& corrections() const { return m_corrections; }

    void setAccounts(std::vector<Account> accounts) { m_accounts = std::move(accounts); }

    const std::vector<Account>& accounts() const { return m_accounts; }

    // The search text; blank lists everything.
    void setQuery(std::string query);

    const std::string& query() const { return m_query; }

    // The vouchers whose text, counterparty or reference contains the query (folded).
    const std::vector<VoucherDetail>& filtered() const { return m_filtered; }

    // Stays when the voucher leaves the list or the search hides it.
    void select(std::optional<Uuid> id) { m_selection = id; }

    const std::optional<Uuid>& selection() const { return m_selection; }

    // The selected voucher when the whole list holds it.
    std::optional<VoucherDetail> selected() const;
    std::optional<VoucherDetail> find(const Uuid& id) const;

    // A double-click or "Redigera…" opens a voucher that is not posted; absent otherwise.
    std::optional<VoucherDetail> editable(const Uuid& id) const;

private:
    void filter();

    FiscalYear m_year;
    std::vector<VoucherDetail> m_vouchers;
    std::vector<VoucherDetail> m_filtered;
    Corrections m_corrections;
    std::vector<Account> m_accounts;
    std::string m_query;
    std::optional<Uuid> m_selection;
};

// "A12", or "Utkast" for a voucher without number.
std::string referenceOrDraft(const Voucher& voucher);

} // namespace varnolt
