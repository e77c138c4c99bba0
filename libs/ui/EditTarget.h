#pragma once

#include <optional>
#include <utility>

#include "core/foundation/Uuid.h"

namespace varnolt {

// A request to open an editor sheet: absent value means a new record. Every request has a fresh
// id, so asking twice for the same record (or for a new one) builds a fresh editor each time.
template <typename T>
struct EditTarget
{
    Uuid id;
    std::optional<T> value;

    static EditTarget make(std::optional<T> value)
    {
        return EditTarget{Uuid::random(), std::move(value)};
    }
};

} // namespace varnolt
