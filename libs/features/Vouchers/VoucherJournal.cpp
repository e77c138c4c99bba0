#include "features/Vouchers/VoucherJournal.h"

#include <utility>

#include "core/foundation/Text.h"
#include "ui/AccountPicker.h"

namespace varnolt {

VoucherJournal::VoucherJournal(FiscalYear year)
    : m_year(std::move(year))
    , m_listing(list(std::make_shared<const std::vector<VoucherDetail>>()))
{}

std::shared_ptr<const VoucherJournal::Listing>
VoucherJournal::list(std::shared_ptr<const std::vector<VoucherDetail>> vouchers)
{
    auto listing = std::make_shared<Listing>();
    listing->vouchers = std::move(vouchers);
    const std::vector<VoucherDetail>& all = *listing->vouchers;
    listing->corrections = Corrections(all);
    listing->positions.reserve(all.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        listing->positions.emplace(all[i].voucher.id, i);
    return listing;
}

std::shared_ptr<const VoucherJournal::Listing>
VoucherJournal::list(std::shared_ptr<const std::vector<VoucherDetail>> vouchers,
                     const std::vector<Voucher>& corrections)
{
    std::vector<Voucher> told = corrections;
    told.reserve(told.size() + vouchers->size());
    for (const VoucherDetail& detail : *vouchers)
        told.push_back(detail.voucher);
    auto listing = std::make_shared<Listing>(*list(std::move(vouchers)));
    listing->corrections = Corrections(told);
    return listing;
}

std::vector<const VoucherDetail*> VoucherJournal::search(const Listing& listing,
                                                         const std::string& query)
{
    std::vector<const VoucherDetail*> found;
    const std::string trimmed = text::trimmedSpacesAndTabs(query);
    if (trimmed.empty()) {
        found.reserve(listing.vouchers->size());
        for (const VoucherDetail& detail : *listing.vouchers)
            found.push_back(&detail);
        return found;
    }
    const std::string needle = foldedForSearch(trimmed);
    for (const VoucherDetail& detail : *listing.vouchers) {
        const Voucher& voucher = detail.voucher;
        if (containsFolded(voucher.text, needle) || containsFolded(voucher.counterparty, needle)
            || containsFolded(voucher.reference().value_or(""), needle))
            found.push_back(&detail);
    }
    return found;
}

std::shared_ptr<const VoucherJournal::Listing>
VoucherJournal::show(std::shared_ptr<const Listing> listing,
                     std::string query,
                     std::vector<const VoucherDetail*> found)
{
    m_query = std::move(query);
    m_filtered = std::move(found);
    return std::exchange(m_listing, std::move(listing));
}

void VoucherJournal::setVouchers(std::vector<VoucherDetail> vouchers)
{
    auto listing = list(std::make_shared<const std::vector<VoucherDetail>>(std::move(vouchers)));
    auto found = search(*listing, m_query);
    (void)show(std::move(listing), m_query, std::move(found));
}

void VoucherJournal::setQuery(std::string query)
{
    auto found = search(*m_listing, query);
    (void)show(m_listing, std::move(query), std::move(found));
}

std::optional<VoucherDetail> VoucherJournal::selected() const
{
    if (!m_selection)
        return std::nullopt;
    for (const VoucherDetail* shown : m_filtered)
        if (shown->voucher.id == *m_selection)
            return *shown;
    return std::nullopt;
}

std::optional<VoucherDetail> VoucherJournal::find(const Uuid& id) const
{
    const auto found = m_listing->positions.find(id);
    if (found == m_listing->positions.end())
        return std::nullopt;
    return (*m_listing->vouchers)[found->second];
}

std::optional<VoucherDetail> VoucherJournal::editable(const Uuid& id) const
{
    auto found = find(id);
    if (!found || found->voucher.isPosted())
        return std::nullopt;
    return found;
}

std::string referenceOrDraft(const Voucher& voucher)
{
    return voucher.reference().value_or("Utkast");
}

} // namespace varnolt
