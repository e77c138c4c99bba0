/*
 * Links correcting vouchers with the ones they reverse, in two passes over the same list: the
 * first fills reversedBy, the second uses it to pick the vouchers for byId. The second pass must
 * wait for the first to end, since a reversing voucher may stand before or after its original.
 */
#include "features/Vouchers/Corrections.h"

namespace varnolt {

Corrections::Corrections(const std::vector<Voucher>& vouchers)
{
    for (const Voucher& voucher : vouchers)
        add(voucher);
    for (const Voucher& voucher : vouchers)
        keepIfReversed(voucher);
}

Corrections::Corrections(const std::vector<VoucherDetail>& vouchers)
{
    for (const VoucherDetail& detail : vouchers)
        add(detail.voucher);
    for (const VoucherDetail& detail : vouchers)
        keepIfReversed(detail.voucher);
}

void Corrections::add(const Voucher& voucher)
{
    // If two vouchers reverse the same one, the later in the list wins.
    if (voucher.reversesVoucherId)
        reversedBy.insert_or_assign(*voucher.reversesVoucherId, voucher);
}

void Corrections::keepIfReversed(const Voucher& voucher)
{
    if (reversedBy.contains(voucher.id))
        byId.insert_or_assign(voucher.id, voucher);
}

// The order decides: a posted correction that was itself reversed reads "Rättad av", not "Rättelse
// av". An original outside the list gives "tidigare år".
std::string Corrections::status(const Voucher& voucher) const
{
    if (!voucher.isPosted())
        return "Utkast";
    if (const auto reversing = reversedBy.find(voucher.id); reversing != reversedBy.end())
        return "Rättad av " + reversing->second.reference().value_or("");
    if (!voucher.reversesVoucherId)
        return "Bokförd";
    const auto reversed = original(voucher);
    const auto reference = reversed ? reversed->reference() : std::nullopt;
    return "Rättelse av " + reference.value_or("tidigare år");
}

std::optional<Voucher> Corrections::original(const Voucher& voucher) const
{
    if (!voucher.reversesVoucherId)
        return std::nullopt;
    const auto found = byId.find(*voucher.reversesVoucherId);
    if (found == byId.end())
        return std::nullopt;
    return found->second;
}

} // namespace varnolt
