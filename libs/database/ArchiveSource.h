#pragma once

#include <optional>
#include <vector>

#include "core/books/AuditEvent.h"
#include "core/books/BookingTemplate.h"
#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "core/books/Ledger.h"
#include "core/books/Voucher.h"
#include "core/formats/SIEExport.h"
#include "core/invoicing/InvoiceSummary.h"
#include "core/vat/VatReturn.h"
#include "core/yearend/YearEndTax.h"

namespace varnolt {

// Everything the yearly archive of one fiscal year prints and exports, read at one moment: the
// reports, the SIE file, the SRU files and the system documentation are all built from it.
struct ArchiveSource
{
    Company company;
    FiscalYear year;
    LedgerSnapshot ledger;
    // The year that starts last before `year`, with its own ledger; none for the first year.
    std::optional<SIEExport::Year> previous;
    // Every voucher of the year, drafts included, by series and then number (drafts first).
    std::vector<VoucherDetail> vouchers;
    VatSnapshot vat;
    // By sort order.
    std::vector<BookingTemplate> templates;
    // By start.
    std::vector<FiscalYear> years;
    // Oldest first.
    std::vector<AuditEvent> auditEvents;
    // The invoices and credit notes issued within the year.
    std::vector<InvoiceSummary> invoices;
    // The year's booked corporate tax, unless its voucher has been corrected.
    std::optional<YearEndTax> tax;

    // The archived year's data for the SIE file.
    [[nodiscard]] SIEExport::Year sieYear() const { return SIEExport::Year{year, ledger}; }
};

} // namespace varnolt
