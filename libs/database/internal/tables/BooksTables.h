#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/books/Account.h"
#include "core/books/Attachment.h"
#include "core/books/AuditEvent.h"
#include "core/books/BookingTemplate.h"
#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "core/books/Ledger.h"
#include "core/books/Voucher.h"
#include "core/foundation/Uuid.h"
#include "database/Records.h"
#include "database/internal/RowMapper.h"

// The tables of the books (company, years, accounts, vouchers, documents, templates, history) and
// the fetches that join them.
namespace varnolt {

VARNOLT_RECORD_TABLE(Company, &Company::id)
VARNOLT_RECORD_TABLE(FiscalYear, &FiscalYear::id)
VARNOLT_RECORD_TABLE(Account, &Account::number)
VARNOLT_RECORD_TABLE(AuditEvent, &AuditEvent::id)
VARNOLT_RECORD_TABLE(OpeningBalance, &OpeningBalance::fiscalYearId, &OpeningBalance::account)
VARNOLT_RECORD_TABLE(Voucher, &Voucher::id)
VARNOLT_RECORD_TABLE(VoucherLine, &VoucherLine::id)
VARNOLT_RECORD_TABLE(Attachment, &Attachment::id)
VARNOLT_RECORD_TABLE(BookingTemplate, &BookingTemplate::id)

// The vouchers with all their lines (by position) and attachments (by import time).
std::vector<VoucherDetail> voucherDetails(sqlite::Connection& connection,
                                          std::vector<Voucher> vouchers);

// The details of the vouchers that `voucherSql` selects (all columns of `voucher`), in its order:
//   fetchVoucherDetails(connection, "SELECT * FROM voucher WHERE fiscalYearId = ?", yearId)
template <typename... Args>
std::vector<VoucherDetail> fetchVoucherDetails(sqlite::Connection& connection,
                                               std::string_view voucherSql,
                                               const Args&... arguments)
{
    return voucherDetails(connection, fetchAll<Voucher>(connection, voucherSql, arguments...));
}

std::optional<VoucherDetail> fetchVoucherDetail(sqlite::Connection& connection, const Uuid& id);

// The posted lines of one fiscal year joined with their vouchers, by date, series, number and
// position.
std::vector<LedgerLine> fetchLedgerLines(sqlite::Connection& connection, const Uuid& fiscalYearId);

// What owns each attachment besides a voucher: "Faktura 12", "Kreditfaktura 13", "Påminnelse
// faktura 12", "Leverantörsfaktura"; a supplier bill wins over a reminder, a reminder over an
// invoice document.
std::map<Uuid, std::string> attachmentOwners(sqlite::Connection& connection);

// The attachments, in their order, each with its voucher (if any) and its owner (if any). A
// document whose voucher does not read is owned by "Verifikatet kan inte läsas".
std::vector<AttachmentListItem> attachmentListItems(sqlite::Connection& connection,
                                                    std::vector<Attachment> attachments);

// Every attachment with its voucher and owner, newest import first; a list whose rows stand alone
// (fetchList()).
std::vector<AttachmentListItem> fetchAttachmentListItems(sqlite::Connection& connection);

} // namespace varnolt
