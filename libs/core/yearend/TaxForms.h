#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/books/Ledger.h"
#include "core/yearend/YearEndTax.h"

// The figures of the two income-tax forms, derived from one fiscal year's ledger by fixed mappings
// of BAS account ranges: the NE appendix of a sole proprietorship and INK2 of a limited company.
namespace varnolt {

// A closed range of account numbers, both ends included.
struct AccountNumberRange
{
    std::int64_t first = 0;
    std::int64_t last = 0;

    [[nodiscard]] bool contains(std::int64_t account) const
    {
        return first <= account && account <= last;
    }

    friend bool operator==(const AccountNumberRange&, const AccountNumberRange&) = default;
};

struct NEForm
{
    // One field of a tax form (NE or INK2), in whole kronor.
    struct Field
    {
        // The code under which an SRU file carries a field, with the amount it carries.
        struct SruValue
        {
            std::int64_t code = 0;
            std::int64_t amount = 0;

            friend bool operator==(const SruValue&, const SruValue&) = default;
        };

        // "R1", "B16", "4.14a"
        std::string code;
        std::string title;
        std::int64_t amount = 0;
        // Absent for fields that no SRU file carries.
        std::optional<std::int64_t> sru;
        // Used instead of `sru`, with the amount made positive, when the amount is negative.
        std::optional<std::int64_t> negativeSru;

        [[nodiscard]] const std::string& id() const { return code; }

        // Absent for a zero amount or without a usable code; a negative amount without a negative
        // code keeps its sign.
        [[nodiscard]] std::optional<SruValue> sruValue() const;

        friend bool operator==(const Field&, const Field&) = default;
    };

    // How one field is summed from the ledger.
    struct Mapping
    {
        std::string code;
        std::string title;
        std::vector<AccountNumberRange> ranges;
        // A credit balance is shown as a positive amount.
        bool creditPositive = false;
        std::int64_t sru = 0;

        [[nodiscard]] bool covers(std::int64_t account) const;
    };

    // R1-R10, then R11 (the year's result); always eleven fields.
    std::vector<Field> result;
    // R13 and R14; always two, neither with an SRU code.
    std::vector<Field> adjustments;
    // B1-B16; always sixteen. Zero amounts stay.
    std::vector<Field> balance;

    // Reads only the snapshot's balances.
    explicit NEForm(const LedgerSnapshot& ledger);

    // R1-R10, over the year's changes.
    [[nodiscard]] static const std::vector<Mapping>& resultMappings();
    // B1-B16, over closing balances.
    [[nodiscard]] static const std::vector<Mapping>& balanceMappings();

    friend bool operator==(const NEForm&, const NEForm&) = default;
};

struct INK2Form
{
    // How one INK2R field is summed from the ledger.
    struct Mapping
    {
        std::string code;
        std::string title;
        std::vector<AccountNumberRange> ranges;
        // Accounts inside `ranges` that belong to another field.
        std::vector<AccountNumberRange> excluding;
        bool creditPositive = false;
        std::int64_t sru = 0;
        std::optional<std::int64_t> negativeSru;

        [[nodiscard]] bool covers(std::int64_t account) const;
    };

    // INK2R balance sheet fields 2.1-2.50 with a non-zero amount, in table order.
    std::vector<NEForm::Field> balance;
    // INK2R income statement fields 3.1-3.25 with a non-zero amount, then 3.26 or 3.27 (always).
    std::vector<NEForm::Field> result;
    // INK2S: the non-zero fields of 4.1-4.14a, then 4.15 or 4.16 (always), then 4.20 when there are
    // shareholder loans.
    std::vector<NEForm::Field> adjustments;
    CorporateTax tax;

    // `tax` supplies the standard income and the deficit brought forward (zero without one); the
    // allocation is the booked one. Reads only the snapshot's balances.
    INK2Form(const LedgerSnapshot& ledger, const std::optional<YearEndTax>& tax);

    // 2.1-2.50, over closing balances.
    [[nodiscard]] static const std::vector<Mapping>& balanceMappings();
    // 3.1-3.25, over the year's changes.
    [[nodiscard]] static const std::vector<Mapping>& resultMappings();

    friend bool operator==(const INK2Form&, const INK2Form&) = default;
};

} // namespace varnolt

template <>
struct std::hash<varnolt::NEForm::Field>
{
    std::size_t operator()(const varnolt::NEForm::Field& field) const noexcept;
};

template <>
struct std::hash<varnolt::NEForm>
{
    std::size_t operator()(const varnolt::NEForm& form) const noexcept;
};

template <>
struct std::hash<varnolt::INK2Form>
{
    std::size_t operator()(const varnolt::INK2Form& form) const noexcept;
};
