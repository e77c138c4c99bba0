#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/foundation/Uuid.h"
#include "core/invoicing/Customer.h"
#include "core/invoicing/Invoice.h"
#include "core/invoicing/LatePayment.h"
#include "core/invoicing/SupplierBill.h"
#include "database/Records.h"
#include "database/internal/RowMapper.h"

// The tables of invoicing (customers, invoices with their lines, payments, documents and
// reminders, supplier bills) and the invoice fetches.
namespace varnolt {

VARNOLT_RECORD_TABLE(Customer, &Customer::id)
VARNOLT_RECORD_TABLE(Invoice, &Invoice::id)
VARNOLT_RECORD_TABLE(InvoiceLine, &InvoiceLine::id)
VARNOLT_RECORD_TABLE(InvoicePayment, &InvoicePayment::id)
VARNOLT_RECORD_TABLE(InvoiceDocument, &InvoiceDocument::invoiceId)
VARNOLT_RECORD_TABLE(InvoiceReminder, &InvoiceReminder::id)
VARNOLT_RECORD_TABLE(SupplierBill, &SupplierBill::id)

// The invoices with all their lines (by position).
std::vector<InvoiceDetail> invoiceDetails(sqlite::Connection& connection,
                                          std::vector<Invoice> invoices);

template <typename... Args>
std::vector<InvoiceDetail> fetchInvoiceDetails(sqlite::Connection& connection,
                                               std::string_view invoiceSql,
                                               const Args&... arguments)
{
    return invoiceDetails(connection, fetchAll<Invoice>(connection, invoiceSql, arguments...));
}

std::optional<InvoiceDetail> fetchInvoiceDetail(sqlite::Connection& connection, const Uuid& id);

} // namespace varnolt
