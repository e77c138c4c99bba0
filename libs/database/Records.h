#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe.hpp>

#include "core/books/Account.h"
#include "core/books/Attachment.h"
#include "core/books/AuditEvent.h"
#include "core/bank/BankTransaction.h"
#include "core/books/BookingTemplate.h"
#include "core/books/Company.h"
#include "core/invoicing/Customer.h"
#include "core/books/FiscalYear.h"
#include "core/yearend/FixedAsset.h"
#include "core/invoicing/Invoice.h"
#include "core/invoicing/LatePayment.h"
#include "core/books/Ledger.h"
#include "core/foundation/Money.h"
#include "core/invoicing/SupplierBill.h"
#include "core/foundation/Uuid.h"
#include "core/vat/VatCode.h"
#include "core/vat/VatReturn.h"
#include "core/books/Voucher.h"
#include "core/yearend/YearEndLines.h"
#include "core/yearend/YearEndTax.h"
#include "database/RowMapper.h"

// The company database's records: each core record in its table, the records that exist only in
// the database layer, and the fetch-only records built through the associations
// (voucher -> lines and attachments, invoice -> lines, attachment -> voucher).
namespace varnolt {

// One account's opening balance in one fiscal year.
struct OpeningBalance
{
    Uuid fiscalYearId;
    std::int64_t account = 0;
    Money amount;

    friend bool operator==(const OpeningBalance&, const OpeningBalance&) = default;
};

// The stored PDF of an issued invoice or credit note; the file itself is an attachment row.
struct InvoiceDocument
{
    Uuid invoiceId;
    Uuid attachmentId;

    friend bool operator==(const InvoiceDocument&, const InvoiceDocument&) = default;
};

BOOST_DESCRIBE_STRUCT(OpeningBalance, (), (fiscalYearId, account, amount))
BOOST_DESCRIBE_STRUCT(InvoiceDocument, (), (invoiceId, attachmentId))

VARNOLT_RECORD_TABLE(Company, &Company::id)
VARNOLT_RECORD_TABLE(FiscalYear, &FiscalYear::id)
VARNOLT_RECORD_TABLE(Account, &Account::number)
VARNOLT_RECORD_TABLE(AuditEvent, &AuditEvent::id)
VARNOLT_RECORD_TABLE(OpeningBalance, &OpeningBalance::fiscalYearId, &OpeningBalance::account)
VARNOLT_RECORD_TABLE(Voucher, &Voucher::id)
VARNOLT_RECORD_TABLE(VoucherLine, &VoucherLine::id)
VARNOLT_RECORD_TABLE(Attachment, &Attachment::id)
VARNOLT_RECORD_TABLE(BookingTemplate, &BookingTemplate::id)
VARNOLT_RECORD_TABLE(VatCode, &VatCode::id)
VARNOLT_RECORD_TABLE(VatSettlement, &VatSettlement::voucherId)
VARNOLT_RECORD_TABLE(VatReturn, &VatReturn::id)
VARNOLT_RECORD_TABLE(Customer, &Customer::id)
VARNOLT_RECORD_TABLE(Invoice, &Invoice::id)
VARNOLT_RECORD_TABLE(InvoiceLine, &InvoiceLine::id)
VARNOLT_RECORD_TABLE(InvoicePayment, &InvoicePayment::id)
VARNOLT_RECORD_TABLE(SupplierBill, &SupplierBill::id)
VARNOLT_RECORD_TABLE(InvoiceDocument, &InvoiceDocument::invoiceId)
VARNOLT_RECORD_TABLE(BankTransaction, &BankTransaction::id)
VARNOLT_RECORD_TABLE(InvoiceReminder, &InvoiceReminder::id)
VARNOLT_RECORD_TABLE(FixedAsset, &FixedAsset::id)
VARNOLT_RECORD_TABLE(AssetDepreciation,
                     &AssetDepreciation::assetId,
                     &AssetDepreciation::fiscalYearId,
                     &AssetDepreciation::voucherId)
VARNOLT_RECORD_TABLE(YearEndAccrual, &YearEndAccrual::voucherId)
VARNOLT_RECORD_TABLE(YearEndTax, &YearEndTax::fiscalYearId)

// The vouchers with all their lines (by position) and attachments (by import time).
std::vector<VoucherDetail> voucherDetails(detail::Connection& connection,
                                          std::vector<Voucher> vouchers);

// The details of the vouchers that `voucherSql` selects (all columns of `voucher`), in its order:
//   fetchVoucherDetails(connection, "SELECT * FROM voucher WHERE fiscalYearId = ?", yearId)
template <typename... Args>
std::vector<VoucherDetail> fetchVoucherDetails(detail::Connection& connection,
                                               std::string_view voucherSql,
                                               const Args&... arguments)
{
    return voucherDetails(connection, fetchAll<Voucher>(connection, voucherSql, arguments...));
}

std::optional<VoucherDetail> fetchVoucherDetail(detail::Connection& connection, const Uuid& id);

// The invoices with all their lines (by position).
std::vector<InvoiceDetail> invoiceDetails(detail::Connection& connection,
                                          std::vector<Invoice> invoices);

template <typename... Args>
std::vector<InvoiceDetail> fetchInvoiceDetails(detail::Connection& connection,
                                               std::string_view invoiceSql,
                                               const Args&... arguments)
{
    return invoiceDetails(connection, fetchAll<Invoice>(connection, invoiceSql, arguments...));
}

std::optional<InvoiceDetail> fetchInvoiceDetail(detail::Connection& connection, const Uuid& id);

// The posted lines of one fiscal year joined with their vouchers, by date, series, number and
// position.
std::vector<LedgerLine> fetchLedgerLines(detail::Connection& connection, const Uuid& fiscalYearId);

// What owns each attachment besides a voucher: "Faktura 12", "Kreditfaktura 13", "Påminnelse
// faktura 12", "Leverantörsfaktura"; a supplier bill wins over a reminder, a reminder over an
// invoice document.
std::map<Uuid, std::string> attachmentOwners(detail::Connection& connection);

// The attachments, in their order, each with its voucher (if any) and its owner (if any).
std::vector<AttachmentListItem> attachmentListItems(detail::Connection& connection,
                                                    std::vector<Attachment> attachments);

// Every attachment with its voucher and owner, newest import first.
std::vector<AttachmentListItem> fetchAttachmentListItems(detail::Connection& connection);

} // namespace varnolt

template <>
struct std::hash<varnolt::OpeningBalance>
{
    std::size_t operator()(const varnolt::OpeningBalance& balance) const noexcept;
};

template <>
struct std::hash<varnolt::InvoiceDocument>
{
    std::size_t operator()(const varnolt::InvoiceDocument& document) const noexcept;
};
