#pragma once

#include <vector>

#include <QScrollArea>

#include "core/reports/ReportDocument.h"
#include "ui/FileExport.h"
#include "ui/ReportPages.h"

namespace varnolt {

class ExportReportButton;

// A report on screen: one continuous column of the same items the PDF pages hold, drawn wider and
// larger, with the subtitle on top and a repeated table header shown only once. Its export item
// (for the window's toolbar) exports exactly the document shown.
class ReportDocumentView : public QScrollArea
{
    Q_OBJECT

public:
    // A document with its on-screen items, made by `prepare` on any thread.
    struct Prepared
    {
        ReportDocument document;
        std::vector<ReportPDF::Item> items;
    };

    static Prepared prepare(ReportDocument document);

    explicit ReportDocumentView(QWidget* parent = nullptr,
                                SaveLocationPicker picker = systemSaveLocationPicker());

    void setDocument(ReportDocument document) { setPrepared(prepare(std::move(document))); }

    void setPrepared(Prepared prepared);

    const ReportDocument& document() const { return m_prepared.document; }

    const std::vector<ReportPDF::Item>& items() const { return m_prepared.items; }

    // "Exportera PDF…" for the screen's toolbar.
    ExportReportButton* exportAction() const { return m_export; }

    // Where item i stands in the column: top and height (at least 1.3 times its page height).
    QRectF itemFrame(std::size_t index) const;

private:
    friend class ReportColumn;
    void relayout();

    Prepared m_prepared;
    // Top of every item in the column, and one past the last item's bottom.
    std::vector<double> m_tops;
    double m_width = 0;
    QWidget* m_column = nullptr;
    ExportReportButton* m_export = nullptr;
};

} // namespace varnolt
