/*
 * Turns an optional account number into display text with one linear scan of the list per call.
 */
#include "ui/AccountName.h"

namespace varnolt {

std::string name(const std::vector<Account>& accounts, std::optional<std::int64_t> of)
{
    if (!of) {
        return {};
    }
    for (const Account& account : accounts) {
        if (account.number == *of) {
            return account.name;
        }
    }
    return "Okänt konto";
}

} // namespace varnolt
