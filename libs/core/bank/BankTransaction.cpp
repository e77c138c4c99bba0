#include "core/bank/BankTransaction.h"

namespace {

void combine(std::size_t& seed, std::size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace

std::size_t
std::hash<varnolt::BankTransaction>::operator()(const varnolt::BankTransaction& t) const noexcept
{
    std::size_t seed = std::hash<varnolt::Uuid>{}(t.id);
    combine(seed, std::hash<int>{}(t.account));
    combine(seed, std::hash<varnolt::Day>{}(t.date));
    combine(seed, std::hash<std::string>{}(t.text));
    combine(seed, std::hash<varnolt::Money>{}(t.amount));
    combine(seed, t.balance ? std::hash<varnolt::Money>{}(*t.balance) : 0x5bd1e995u);
    combine(seed, std::hash<std::string>{}(t.fingerprint));
    combine(seed, std::hash<std::int64_t>{}(t.importedAt.time_since_epoch().count()));
    combine(seed, t.voucherId ? std::hash<varnolt::Uuid>{}(*t.voucherId) : 0x5bd1e995u);
    combine(seed, std::hash<bool>{}(t.isIgnored));
    return seed;
}
