#pragma once

#include <string>
#include <variant>

#include "core/foundation/Day.h"
#include "core/foundation/Error.h"

namespace varnolt {

// The cases of InvoiceError, in their fixed order, with their payloads.
struct InvoiceErrorCases
{
    // What of the company is missing; all three unless told otherwise.
    struct SellerIncomplete
    {
        bool name = true;
        bool address = true;
        bool organizationNumber = true;
        bool operator==(const SellerIncomplete&) const = default;
    };

    struct RegisteredOfficeMissing
    {
        bool operator==(const RegisteredOfficeMissing&) const = default;
    };

    // What of the customer is missing; both unless told otherwise.
    struct BuyerIncomplete
    {
        bool name = true;
        bool address = true;
        bool operator==(const BuyerIncomplete&) const = default;
    };

    struct NoLines
    {
        bool operator==(const NoLines&) const = default;
    };

    struct DueBeforeIssue
    {
        bool operator==(const DueBeforeIssue&) const = default;
    };

    struct LineWithoutDescription
    {
        bool operator==(const LineWithoutDescription&) const = default;
    };

    struct UnknownVatCode
    {
        // The code id as the line names it.
        std::string vatCodeId;
        bool operator==(const UnknownVatCode&) const = default;
    };

    struct NotASalesCode
    {
        std::string vatCodeId;
        bool operator==(const NotASalesCode&) const = default;
    };

    struct VatCodeNotValid
    {
        // The code's name.
        std::string name;
        Day deliveryDate;
        bool operator==(const VatCodeNotValid&) const = default;
    };

    struct VatWithoutRegistration
    {
        bool operator==(const VatWithoutRegistration&) const = default;
    };

    struct BuyerVatNumberRequired
    {
        // The code's name.
        std::string name;
        bool operator==(const BuyerVatNumberRequired&) const = default;
    };

    struct CreditedInvoiceMissing
    {
        bool operator==(const CreditedInvoiceMissing&) const = default;
    };

    struct CreditNoteMustBeNegative
    {
        bool operator==(const CreditNoteMustBeNegative&) const = default;
    };

    struct InvoiceMustBePositive
    {
        bool operator==(const InvoiceMustBePositive&) const = default;
    };

    struct AlreadyIssued
    {
        bool operator==(const AlreadyIssued&) const = default;
    };

    struct NotIssued
    {
        bool operator==(const NotIssued&) const = default;
    };

    struct PaymentExceedsBalance
    {
        bool operator==(const PaymentExceedsBalance&) const = default;
    };

    struct PaymentHasWrongSign
    {
        bool operator==(const PaymentHasWrongSign&) const = default;
    };

    struct CreditExceedsInvoice
    {
        bool operator==(const CreditExceedsInvoice&) const = default;
    };

    struct BookedAtYearEnd
    {
        // The last day of the fiscal year concerned.
        Day day;
        bool operator==(const BookedAtYearEnd&) const = default;
    };

    // A reminder's yearly interest rate below zero.
    struct NegativeInterestRate
    {
        bool operator==(const NegativeInterestRate&) const = default;
    };

    // A reminder's interest or fee below zero.
    struct NegativeReminderAmount
    {
        bool operator==(const NegativeReminderAmount&) const = default;
    };

    // An invoice to be paid from a company with no bankgiro, plusgiro or IBAN: it could not say
    // where to pay.
    struct NoPaymentAccount
    {
        bool operator==(const NoPaymentAccount&) const = default;
    };
};

using InvoiceErrorCase = std::variant<InvoiceErrorCases::SellerIncomplete,
                                      InvoiceErrorCases::RegisteredOfficeMissing,
                                      InvoiceErrorCases::BuyerIncomplete,
                                      InvoiceErrorCases::NoLines,
                                      InvoiceErrorCases::DueBeforeIssue,
                                      InvoiceErrorCases::LineWithoutDescription,
                                      InvoiceErrorCases::UnknownVatCode,
                                      InvoiceErrorCases::NotASalesCode,
                                      InvoiceErrorCases::VatCodeNotValid,
                                      InvoiceErrorCases::VatWithoutRegistration,
                                      InvoiceErrorCases::BuyerVatNumberRequired,
                                      InvoiceErrorCases::CreditedInvoiceMissing,
                                      InvoiceErrorCases::CreditNoteMustBeNegative,
                                      InvoiceErrorCases::InvoiceMustBePositive,
                                      InvoiceErrorCases::AlreadyIssued,
                                      InvoiceErrorCases::NotIssued,
                                      InvoiceErrorCases::PaymentExceedsBalance,
                                      InvoiceErrorCases::PaymentHasWrongSign,
                                      InvoiceErrorCases::CreditExceedsInvoice,
                                      InvoiceErrorCases::BookedAtYearEnd,
                                      InvoiceErrorCases::NegativeInterestRate,
                                      InvoiceErrorCases::NegativeReminderAmount,
                                      InvoiceErrorCases::NoPaymentAccount>;

// The error of every invoicing rule; what() is the Swedish message for the user.
//   throw InvoiceError(InvoiceError::UnknownVatCode{"XYZ"});
class InvoiceError : public CasedError<InvoiceErrorCase>, public InvoiceErrorCases
{
public:
    InvoiceError(InvoiceErrorCase errorCase);

    // The message of a case.
    [[nodiscard]] static std::string messageFor(const InvoiceErrorCase& errorCase);

    [[nodiscard]] const std::string& errorDescription() const noexcept { return message(); }
};

} // namespace varnolt
