#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/books/Voucher.h"
#include "core/foundation/Day.h"
#include "core/foundation/Money.h"
#include "core/foundation/Uuid.h"
#include "core/invoicing/Invoice.h"
#include "core/invoicing/InvoiceSummary.h"
#include "database/internal/sqlite/Connection.h"

// The inner steps of invoicing: they run on the connection of a read or write the caller holds
// and never open a transaction of their own.
namespace varnolt {

class AppDatabase;

// What registered payments booked, per invoice family (the id of its invoice) and account: the
// signed sum of the payment vouchers' lines after the payment line. Payments whose voucher a
// posted correction reverses count nowhere; with `through`, only payments dated on or before it.
std::unordered_map<Uuid, std::map<std::int64_t, Money>>
bookedByPayments(sqlite::Connection& connection, const std::optional<Day>& through);

// The registered payments whose voucher no posted correction reverses, in the table's order;
// with `paidThrough`, only those dated on or before it.
std::vector<InvoicePayment> unreversedPayments(sqlite::Connection& connection,
                                               const std::optional<Day>& paidThrough);

// Every invoice and credit note as a summary: numbered ones first by number descending, then the
// drafts newest first. With `family`, only the family of that invoice or credit note (empty when
// no invoice has the id); with `paidThrough`, only payments dated on or before it count.
std::vector<InvoiceSummary> invoiceSummaries(sqlite::Connection& connection,
                                             const std::optional<Uuid>& family,
                                             const std::optional<Day>& paidThrough);

// Books a payment (positive) or refund (negative) of an issued invoice or credit note by the
// company's accounting method: posts the payment voucher in series F and records the payment.
// Returns the posted voucher.
Voucher registerPayment(const AppDatabase& database,
                        sqlite::Connection& connection,
                        const Uuid& invoiceId,
                        Money amount,
                        Day date,
                        std::int64_t paymentAccount);

} // namespace varnolt
