#pragma once

#include "database/AppDatabase.h"

namespace varnolt {

// Stores the PDF of an issued invoice or credit note as its document, once. Safe on any thread;
// archivings run one at a time, so two callers never store two documents for one invoice.
class InvoiceIssuing
{
public:
    explicit InvoiceIssuing(AppDatabase database)
        : m_database(std::move(database))
    {}

    // Renders and stores the document when the invoice is issued and has none; an unknown id,
    // a draft or an archived invoice does nothing. Throws the database's errors.
    void archive(const Uuid& id) const;

private:
    AppDatabase m_database;
};

} // namespace varnolt
