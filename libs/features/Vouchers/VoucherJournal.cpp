#include "features/Vouchers/VoucherJournal.h"

#include <utility>

#include "core/foundation/Text.h"
#include "ui/AccountPicker.h"

namespace varnolt {

VoucherJournal::VoucherJournal(FiscalYear year)
    : m_year(std::move(year))
{}

void VoucherJournal::setVouchers(std::vector<VoucherDetail> vouchers)
{
    m_vouchers = std::move(vouchers);
    m_corrections = Corrections(m_vouchers);
    filter();
}

void VoucherJournal::setQuery(std::string query)
{
    m_query = std::move(query);
    filter();
}

void VoucherJournal::filter()
{
    const std::string trimmed = text::trimmedSpacesAndTabs(m_query);
    if (trimmed.empty()) {
        m_filtered = m_vouchers;
        return;
    }
    const std::string needle = foldedForSearch(trimmed);
    m_filtered.clear();
    for (const VoucherDetail& detail : m_vouchers) {
        const Voucher& voucher = detail.voucher;
        if (containsFolded(voucher.text, needle) || containsFolded(voucher.counterparty, needle)
            || containsFolded(voucher.reference().value_or(""), needle))
            m_filtered.push_back(detail);
    }
}

std::optional<VoucherDetail> VoucherJournal::selected() const
{
    return m_selection ? find(*m_selection) : std::nullopt;
}

std::optional<VoucherDetail> VoucherJournal::find(const Uuid& id) const
{
    for (const VoucherDetail& detail : m_vouchers) {
        if (detail.voucher.id == id)
            return detail;
    }
    return std::nullopt;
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
