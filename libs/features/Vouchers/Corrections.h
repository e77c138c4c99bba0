#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/books/Voucher.h"
#include "core/foundation/Uuid.h"

namespace varnolt {

// Which voucher of a year's list reverses which, and the status text that follows from it. Built
// once per delivered list; lookups are by id.
class Corrections
{
public:
    Corrections() = default;
    explicit Corrections(const std::vector<Voucher>& vouchers);
    explicit Corrections(const std::vector<VoucherDetail>& vouchers);

    // Every listed voucher that a listed voucher reverses, by id: a year's list holds many
    // vouchers and few corrections.
    std::unordered_map<Uuid, Voucher> byId;
    // The id a listed voucher reverses, to that reversing voucher.
    std::unordered_map<Uuid, Voucher> reversedBy;

    // "Utkast", "Bokförd", "Rättad av A15", "Rättelse av A12" or "Rättelse av tidigare år".
    std::string status(const Voucher& voucher) const;
    // The listed voucher that `voucher` reverses; absent when it reverses nothing listed.
    std::optional<Voucher> original(const Voucher& voucher) const;

private:
    void add(const Voucher& voucher);
    void keepIfReversed(const Voucher& voucher);
};

} // namespace varnolt
