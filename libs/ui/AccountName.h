#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/books/Account.h"

namespace varnolt {

// The name shown beside an account number: empty for no number, the first listed account's name,
// or "Okänt konto" when the chart does not hold the number (inactive accounts keep their name).
std::string name(const std::vector<Account>& accounts, std::optional<std::int64_t> of);

} // namespace varnolt
