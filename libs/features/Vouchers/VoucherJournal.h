#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/books/Account.h"
#include "core/books/FiscalYear.h"
#include "core/books/Voucher.h"
#include "core/foundation/Uuid.h"
#include "features/Vouchers/Corrections.h"

namespace varnolt {

// The journal screen's state without its widgets: the year's vouchers as delivered, their
// corrections index, the search, the selection. A large year is listed and searched off the main
// thread (list(), search()) and handed over whole (show()).
class VoucherJournal
{
public:
    // The vouchers as delivered with their indexes; never changed once made.
    struct Listing
    {
        std::shared_ptr<const std::vector<VoucherDetail>> vouchers;
        Corrections corrections;
        std::unordered_map<Uuid, std::size_t> positions;
        // What search() looks through, folded once when listed: each voucher's text,
        // counterparty and reference, each followed by a unit separator; a voucher's part ends
        // at its entry of `searchEnds`.
        std::string searchTexts;
        std::vector<std::size_t> searchEnds;
    };

    explicit VoucherJournal(FiscalYear year);

    static std::shared_ptr<const Listing>
    list(std::shared_ptr<const std::vector<VoucherDetail>> vouchers);
    // The beginning of a year's list, its corrections told by `corrections` as well (the year's
    // reversing and reversed vouchers), so that its statuses read as in the whole list.
    static std::shared_ptr<const Listing>
    list(std::shared_ptr<const std::vector<VoucherDetail>> vouchers,
         const std::vector<Voucher>& corrections);

    // The vouchers whose text, counterparty or reference contains the query (folded); all of them
    // when it is blank.
    static std::vector<const VoucherDetail*> search(const Listing& listing,
                                                    const std::string& query);

    // Takes a listing and what search() found in it for `query`. Returns the listing it replaces.
    std::shared_ptr<const Listing> show(std::shared_ptr<const Listing> listing,
                                        std::string query,
                                        std::vector<const VoucherDetail*> found);

    const std::shared_ptr<const Listing>& listing() const { return m_listing; }

    const FiscalYear& year() const { return m_year; }

    bool isYearOpen() const { return m_year.status == FiscalYearStatus::open; }

    // A delivered list replaces the vouchers and rebuilds the index.
    void setVouchers(std::vector<VoucherDetail> vouchers);

    const std::vector<VoucherDetail>& vouchers() const { return *m_listing->vouchers; }

    const Corrections& corrections() const { return m_listing->corrections; }

    void setAccounts(std::vector<Account> accounts) { m_accounts = std::move(accounts); }

    const std::vector<Account>& accounts() const { return m_accounts; }

    // The search text; blank lists everything.
    void setQuery(std::string query);

    const std::string& query() const { return m_query; }

    // The vouchers search() finds for the query, in the listing.
    const std::vector<const VoucherDetail*>& filtered() const { return m_filtered; }

    // Stays when the voucher leaves the list or the search hides it.
    void select(std::optional<Uuid> id) { m_selection = id; }

    const std::optional<Uuid>& selection() const { return m_selection; }

    // The selected voucher when the list as searched shows it: a search that leaves it out empties
    // the detail pane, and the selection comes back with the voucher.
    std::optional<VoucherDetail> selected() const;
    std::optional<VoucherDetail> find(const Uuid& id) const;

    // A double-click or "Redigera…" opens a voucher that is not posted; absent otherwise.
    std::optional<VoucherDetail> editable(const Uuid& id) const;

private:
    FiscalYear m_year;
    std::shared_ptr<const Listing> m_listing;
    std::vector<const VoucherDetail*> m_filtered;
    std::vector<Account> m_accounts;
    std::string m_query;
    std::optional<Uuid> m_selection;
};

// "A12", or "Utkast" for a voucher without number.
std::string referenceOrDraft(const Voucher& voucher);

} // namespace varnolt
