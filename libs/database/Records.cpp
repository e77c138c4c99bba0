/*
 * Hashes the two records over the same fields their equality compares, so that equal records get
 * equal hashes in unordered containers.
 */
#include "database/Records.h"

std::size_t std::hash<varnolt::OpeningBalance>::operator()(
    const varnolt::OpeningBalance& balance) const noexcept
{
    std::size_t seed = std::hash<varnolt::Uuid>{}(balance.fiscalYearId);
    // The running seed is shifted into each step, so the result depends on the order in which the
    // fields are mixed.
    auto combine = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    combine(std::hash<std::int64_t>{}(balance.account));
    combine(std::hash<varnolt::Money>{}(balance.amount));
    return seed;
}

std::size_t std::hash<varnolt::InvoiceDocument>::operator()(
    const varnolt::InvoiceDocument& document) const noexcept
{
    std::size_t seed = std::hash<varnolt::Uuid>{}(document.invoiceId);
    seed ^= std::hash<varnolt::Uuid>{}(document.attachmentId) + 0x9e3779b97f4a7c15ULL + (seed << 6)
            + (seed >> 2);
    return seed;
}
