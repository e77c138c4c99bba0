#pragma once

#include <cstdint>
#include <string>

#include <boost/describe.hpp>

#include "core/foundation/Money.h"

namespace varnolt {

// One prepared voucher line (debit positive, credit negative), handed from a year-end computation
// to the booking that turns it into a VoucherLine. Not stored.
struct PostingLine
{
    std::int64_t account = 0;
    Money amount;
    std::string note;

    friend bool operator==(const PostingLine&, const PostingLine&) = default;
};

BOOST_DESCRIBE_STRUCT(PostingLine, (), (account, amount, note))

} // namespace varnolt
