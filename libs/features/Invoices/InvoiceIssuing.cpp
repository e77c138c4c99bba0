#include "features/Invoices/InvoiceIssuing.h"

#include <mutex>

#include "features/Invoices/InvoicePDF.h"
#include "ui/FileExport.h"

namespace varnolt {

void InvoiceIssuing::archive(const Uuid& id) const
{
    // The store checks for a document before its two writes, not between them: a second archiving
    // that read the summary meanwhile would store a second file.
    static std::mutex archiving;
    const std::lock_guard lock(archiving);
    const std::optional<InvoiceSummary> summary = m_database.invoiceSummary(id);
    if (!summary || !summary->invoice().isIssued() || summary->document)
        return;
    const QByteArray pdf =
        InvoicePDF::render(summary->detail, summary->totals, summary->creditedInvoiceNumber);
    if (pdf.isEmpty())
        throw FileExportError("Kunde inte skapa fakturans PDF.");
    m_database.storeInvoiceDocument(
        id,
        std::span(reinterpret_cast<const std::uint8_t*>(pdf.constData()),
                  static_cast<std::size_t>(pdf.size())));
}

} // namespace varnolt
