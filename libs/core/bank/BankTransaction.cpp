/*
 * Hashes a bank row over the same ten fields that its defaulted equality compares, so equal rows
 * get equal hashes. Each field is folded into the seed in turn, and the result depends on that
 * order.
 */
#include "core/bank/BankTransaction.h"

#include <boost/container_hash/hash.hpp>

std::size_t
std::hash<varnolt::BankTransaction>::operator()(const varnolt::BankTransaction& t) const noexcept
{
    std::size_t seed = std::hash<varnolt::Uuid>{}(t.id);
    boost::hash_combine(seed, std::hash<int>{}(t.account));
    boost::hash_combine(seed, std::hash<varnolt::Day>{}(t.date));
    boost::hash_combine(seed, std::hash<std::string>{}(t.text));
    boost::hash_combine(seed, std::hash<varnolt::Money>{}(t.amount));
    // A missing balance mixes in a fixed constant, so the optional is read only when it holds a
    // value; voucherId is treated likewise.
    boost::hash_combine(seed, t.balance ? std::hash<varnolt::Money>{}(*t.balance) : 0x5bd1e995u);
    boost::hash_combine(seed, std::hash<std::string>{}(t.fingerprint));
    boost::hash_combine(seed, std::hash<std::int64_t>{}(t.importedAt.time_since_epoch().count()));
    boost::hash_combine(seed, t.voucherId ? std::hash<varnolt::Uuid>{}(*t.voucherId) : 0x5bd1e995u);
    boost::hash_combine(seed, std::hash<bool>{}(t.isIgnored));
    return seed;
}
