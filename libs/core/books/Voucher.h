#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/describe.hpp>

#include "core/books/Attachment.h"
#include "core/foundation/Day.h"
#include "core/foundation/Instant.h"
#include "core/foundation/Money.h"
#include "core/foundation/StoredText.h"
#include "core/foundation/Uuid.h"

namespace varnolt {

// The four voucher series, each numbered on its own within a fiscal year. Stored as the letter;
// declared (and offered) in the order A, F, M, B.
enum class VoucherSeries { general, invoices, vat, closing };

template <>
struct StoredTextCases<VoucherSeries>
{
    static constexpr std::array values{
        std::pair{VoucherSeries::general, std::string_view{"A"}},
        std::pair{VoucherSeries::invoices, std::string_view{"F"}},
        std::pair{VoucherSeries::vat, std::string_view{"M"}},
        std::pair{VoucherSeries::closing, std::string_view{"B"}},
    };
};

// "A – Löpande", "F – Kundfakturor", "M – Momsredovisning", "B – Bokslut"
[[nodiscard]] std::string_view title(VoucherSeries series);

// "A", "F", "M", "B"
[[nodiscard]] inline std::string_view letter(VoucherSeries series)
{
    return toStoredText(series);
}

enum class VoucherStatus { draft, posted };

template <>
struct StoredTextCases<VoucherStatus>
{
    static constexpr std::array values{
        std::pair{VoucherStatus::draft, std::string_view{"draft"}},
        std::pair{VoucherStatus::posted, std::string_view{"posted"}},
    };
};

// "Utkast", "Bokförd"
[[nodiscard]] std::string_view title(VoucherStatus status);

// "A12": the series letter and the number, no separator, no leading zeros.
[[nodiscard]] std::string voucherReference(VoucherSeries series, std::int64_t number);

// One business event. A draft has no number; posting numbers it and makes it unchangeable.
struct Voucher
{
    Uuid id;
    Uuid fiscalYearId;
    VoucherSeries series = VoucherSeries::general;
    // Absent while a draft.
    std::optional<std::int64_t> number;
    Day date;
    std::string text;
    std::string counterparty;
    VoucherStatus status = VoucherStatus::draft;
    Instant createdAt;
    // Absent while a draft.
    std::optional<Instant> postedAt;
    // On a correction: the posted voucher it reverses.
    std::optional<Uuid> reversesVoucherId;

    // "A12"; absent without a number.
    [[nodiscard]] std::optional<std::string> reference() const;

    [[nodiscard]] bool isPosted() const { return status == VoucherStatus::posted; }

    friend bool operator==(const Voucher&, const Voucher&) = default;
};

// One line of a voucher: debit positive, credit negative.
struct VoucherLine
{
    Uuid id;
    Uuid voucherId;
    // 0, 1, 2, … in the order the voucher was built.
    std::int64_t position = 0;
    std::int64_t account = 0;
    Money amount;
    std::string note;

    // The amount when zero or positive, else zero.
    [[nodiscard]] Money debit() const;
    // The negated amount when negative, else zero.
    [[nodiscard]] Money credit() const;

    friend bool operator==(const VoucherLine&, const VoucherLine&) = default;
};

// A voucher with its lines and linked source documents.
struct VoucherDetail
{
    Voucher voucher;
    std::vector<VoucherLine> lines;
    std::vector<Attachment> attachments;

    [[nodiscard]] const Uuid& id() const { return voucher.id; }

    // The sum of all amounts: zero when balanced, positive when debits exceed credits.
    [[nodiscard]] Money difference() const;
    // The sum of the debits.
    [[nodiscard]] Money total() const;

    friend bool operator==(const VoucherDetail&, const VoucherDetail&) = default;
};

// One row of the documents list: an attachment with its voucher (if booked) and, filled in by the
// documents query, the text naming what else owns it.
struct AttachmentListItem
{
    Attachment attachment;
    std::optional<Voucher> voucher;
    std::optional<std::string> owner;

    [[nodiscard]] const Uuid& id() const { return attachment.id; }

    // Neither a voucher nor an owner.
    [[nodiscard]] bool isUnbooked() const { return !voucher && !owner; }

    friend bool operator==(const AttachmentListItem&, const AttachmentListItem&) = default;
};

BOOST_DESCRIBE_STRUCT(Voucher,
                      (),
                      (id,
                       fiscalYearId,
                       series,
                       number,
                       date,
                       text,
                       counterparty,
                       status,
                       createdAt,
                       postedAt,
                       reversesVoucherId))
BOOST_DESCRIBE_STRUCT(VoucherLine, (), (id, voucherId, position, account, amount, note))
BOOST_DESCRIBE_STRUCT(VoucherDetail, (), (voucher, lines, attachments))
BOOST_DESCRIBE_STRUCT(AttachmentListItem, (), (attachment, voucher, owner))

} // namespace varnolt
