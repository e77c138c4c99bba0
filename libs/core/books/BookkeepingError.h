/*
 * Defines the error thrown when a bookkeeping rule is broken, as a closed set of small case
 * structs gathered in one variant. The code that throws fills in a case, which converts to the
 * variant; the BookkeepingError constructor then builds the Swedish message from it through
 * messageFor. The class also inherits the struct that holds the cases, so they can be named
 * through the error class itself. A new case needs its struct, an entry in the variant and a
 * lambda in messageFor. Each case has a defaulted equality, which the variant needs to be
 * comparable.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "core/foundation/Day.h"
#include "core/foundation/Error.h"
#include "core/foundation/Money.h"

namespace varnolt {

// The cases of BookkeepingError, in their fixed order, with their payloads.
struct BookkeepingErrorCases
{
    // Carries the whole fiscal year rather than a text; messageFor takes the title from it.
    struct DateOutsideFiscalYear
    {
        FiscalYear fiscalYear;
        bool operator==(const DateOutsideFiscalYear&) const = default;
    };

    // The account is missing from the chart of accounts, unlike InactiveAccount, where it exists
    // but is switched off.
    struct UnknownAccount
    {
        std::int64_t account = 0;
        bool operator==(const UnknownAccount&) const = default;
    };

    // Same payload as UnknownAccount but a type of its own, because the variant and the visitor
    // tell cases apart by type.
    struct InactiveAccount
    {
        std::int64_t account = 0;
        bool operator==(const InactiveAccount&) const = default;
    };

    // Names the account of the line without an amount, so the user can find it among the voucher's
    // lines.
    struct ZeroLine
    {
        std::int64_t account = 0;
        bool operator==(const ZeroLine&) const = default;
    };

    // Concerns the lines of a voucher; OpeningBalancesUnbalanced is the counterpart for opening
    // balances.
    struct Unbalanced
    {
        // What remains between debit and credit, shown in the message as "diff".
        Money difference;
        bool operator==(const Unbalanced&) const = default;
    };

    // Kept apart from Unbalanced even though both hold only a difference: two errors with the same
    // amount still compare unequal, and each gets its own sentence.
    struct OpeningBalancesUnbalanced
    {
        Money difference;
        bool operator==(const OpeningBalancesUnbalanced&) const = default;
    };

    // The message says the form is not supported yet, so this is about what the program can handle
    // and not about a mistake in the books.
    struct LegalFormNotAvailable
    {
        LegalForm legalForm = LegalForm::soleProprietorship;
        bool operator==(const LegalFormNotAvailable&) const = default;
    };

    // The counterpart of LegalFormNotAvailable for the accounting method.
    struct AccountingMethodNotAvailable
    {
        AccountingMethod accountingMethod = AccountingMethod::cash;
        bool operator==(const AccountingMethodNotAvailable&) const = default;
    };

    struct InvalidAccountNumber
    {
        // The number as it was given. It may lie outside 1000–8999, so it must not be used to look
        // up an account.
        std::int64_t number = 0;
        bool operator==(const InvalidAccountNumber&) const = default;
    };

    struct DraftsRemain
    {
        // The number of drafts left in the fiscal year; they have to be posted or removed before
        // the user goes on.
        std::int64_t count = 0;
        bool operator==(const DraftsRemain&) const = default;
    };

    // Years are closed in order. The title is held as text, so the message needs no FiscalYear
    // object.
    struct EarlierYearOpen
    {
        // The title of the earlier open year.
        std::string title;
        bool operator==(const EarlierYearOpen&) const = default;
    };

    // The payload is the entire message, so the code that throws must supply a complete Swedish
    // sentence; an empty text gives an empty message.
    struct CannotReverse
    {
        // Shown as it is.
        std::string text;
        bool operator==(const CannotReverse&) const = default;
    };

    // Holds the day that no fiscal year covers. DateOutsideFiscalYear differs in that a year is
    // known but the date falls outside it.
    struct NoFiscalYear
    {
        Day day;
        bool operator==(const NoFiscalYear&) const = default;
    };

    // Raised for a balance left at the end of the year; the message asks for the VAT settlement of
    // the last period first.
    struct VatNotSettled
    {
        // The balance of the VAT accounts.
        Money balance;
        bool operator==(const VatNotSettled&) const = default;
    };

    // The text opens the sentence and is followed by "är redan bokförda för året", so it must be a
    // capitalised plural in the definite form, as in the example below.
    struct AlreadyBooked
    {
        // What was booked, e.g. "Avskrivningarna".
        std::string text;
        bool operator==(const AlreadyBooked&) const = default;
    };

    struct AllocationTooLarge
    {
        // The highest permitted allocation, computed by the code that throws; messageFor only
        // formats it.
        Money maximum;
        bool operator==(const AllocationTooLarge&) const = default;
    };

    // A posted voucher is not edited; the message directs the user to make a correction instead.
    struct AlreadyPosted
    {
        bool operator==(const AlreadyPosted&) const = default;
    };

    struct FiscalYearClosed
    {
        bool operator==(const FiscalYearClosed&) const = default;
    };

    struct MissingText
    {
        bool operator==(const MissingText&) const = default;
    };

    struct MissingCounterparty
    {
        bool operator==(const MissingCounterparty&) const = default;
    };

    // For vouchers, which need at least two lines. TemplateErrorCases has a case of the same name
    // for booking templates, but the two are unrelated types.
    struct TooFewLines
    {
        bool operator==(const TooFewLines&) const = default;
    };

    // Applies to a sole proprietorship, according to the message. InvalidFiscalYear covers the
    // rules on end day and length.
    struct NotCalendarYear
    {
        bool operator==(const NotCalendarYear&) const = default;
    };

    struct InvalidFiscalYear
    {
        bool operator==(const InvalidFiscalYear&) const = default;
    };

    struct OverlappingFiscalYear
    {
        bool operator==(const OverlappingFiscalYear&) const = default;
    };

    // The legal form is fixed once the bookkeeping has started, so the message proposes adding a
    // new company.
    struct LegalFormFixed
    {
        bool operator==(const LegalFormFixed&) const = default;
    };

    struct NotFound
    {
        bool operator==(const NotFound&) const = default;
    };

    // Opening balances that come from the closing of the previous year cannot be edited directly.
    struct OpeningBalancesFromClosing
    {
        bool operator==(const OpeningBalancesFromClosing&) const = default;
    };

    struct NothingToBook
    {
        bool operator==(const NothingToBook&) const = default;
    };

    // No tax has been booked for the year yet; TaxOutOfDate is for tax that was booked before the
    // result changed.
    struct TaxNotBooked
    {
        bool operator==(const TaxNotBooked&) const = default;
    };

    struct TaxOutOfDate
    {
        bool operator==(const TaxOutOfDate&) const = default;
    };

    // A fixed asset with a negative cost or a negative useful life.
    struct NegativeAssetFigure
    {
        // One case with an enum instead of two cases; messageFor chooses the sentence from it.
        enum class Figure { cost, usefulLife };
        Figure figure = Figure::cost;
        bool operator==(const NegativeAssetFigure&) const = default;
    };

    // A fixed asset that reversed depreciations still refer to: the books keep them.
    struct AssetHasDepreciations
    {
        bool operator==(const AssetHasDepreciations&) const = default;
    };

    // A bank transaction already handled: linked to a voucher, or ignored.
    struct BankTransactionHandled
    {
        // True when the transaction was ignored, false when it is linked to a voucher. The default
        // therefore means already booked.
        bool ignored = false;
        bool operator==(const BankTransactionHandled&) const = default;
    };

    // An amount beyond Money::largestInBooks, or one that cannot be computed at all.
    struct AmountTooLarge
    {
        bool operator==(const AmountTooLarge&) const = default;
    };

    // A voucher whose total (no account) or whose sums on an account would go beyond
    // Money::largestInBooks.
    struct SumTooLarge
    {
        // Empty when the voucher's own total is too large; otherwise the account whose sum would
        // be.
        std::optional<std::int64_t> account;
        bool operator==(const SumTooLarge&) const = default;
    };
};

using BookkeepingErrorCase = std::variant<BookkeepingErrorCases::DateOutsideFiscalYear,
                                          BookkeepingErrorCases::UnknownAccount,
                                          BookkeepingErrorCases::InactiveAccount,
                                          BookkeepingErrorCases::ZeroLine,
                                          BookkeepingErrorCases::Unbalanced,
                                          BookkeepingErrorCases::OpeningBalancesUnbalanced,
                                          BookkeepingErrorCases::LegalFormNotAvailable,
                                          BookkeepingErrorCases::AccountingMethodNotAvailable,
                                          BookkeepingErrorCases::InvalidAccountNumber,
                                          BookkeepingErrorCases::DraftsRemain,
                                          BookkeepingErrorCases::EarlierYearOpen,
                                          BookkeepingErrorCases::CannotReverse,
                                          BookkeepingErrorCases::NoFiscalYear,
                                          BookkeepingErrorCases::VatNotSettled,
                                          BookkeepingErrorCases::AlreadyBooked,
                                          BookkeepingErrorCases::AllocationTooLarge,
                                          BookkeepingErrorCases::AlreadyPosted,
                                          BookkeepingErrorCases::FiscalYearClosed,
                                          BookkeepingErrorCases::MissingText,
                                          BookkeepingErrorCases::MissingCounterparty,
                                          BookkeepingErrorCases::TooFewLines,
                                          BookkeepingErrorCases::NotCalendarYear,
                                          BookkeepingErrorCases::InvalidFiscalYear,
                                          BookkeepingErrorCases::OverlappingFiscalYear,
                                          BookkeepingErrorCases::LegalFormFixed,
                                          BookkeepingErrorCases::NotFound,
                                          BookkeepingErrorCases::OpeningBalancesFromClosing,
                                          BookkeepingErrorCases::NothingToBook,
                                          BookkeepingErrorCases::TaxNotBooked,
                                          BookkeepingErrorCases::TaxOutOfDate,
                                          BookkeepingErrorCases::NegativeAssetFigure,
                                          BookkeepingErrorCases::AssetHasDepreciations,
                                          BookkeepingErrorCases::BankTransactionHandled,
                                          BookkeepingErrorCases::AmountTooLarge,
                                          BookkeepingErrorCases::SumTooLarge>;

// The error of every bookkeeping rule violation; what() is the Swedish message for the user.
//   throw BookkeepingError(BookkeepingError::Unbalanced{difference});
class BookkeepingError : public CasedError<BookkeepingErrorCase>, public BookkeepingErrorCases
{
public:
    // Not explicit, so a variant converts to the error by itself. A bare case struct does not,
    // since that would take two user-defined conversions in a row; the error type has to be
    // written out when throwing.
    BookkeepingError(BookkeepingErrorCase errorCase);

    // The message of a case.
    [[nodiscard]] static std::string messageFor(const BookkeepingErrorCase& errorCase);

    // Returns a reference to the text stored in the error, so it must not be kept longer than the
    // error object.
    [[nodiscard]] const std::string& errorDescription() const noexcept { return message(); }
};

} // namespace varnolt
