/*
 * Shows a report as one tall painted column in a scroll area. setPrepared() takes the document
 * with its items, relayout() works out where each item starts and how tall the column is, and
 * ReportColumn paints the exposed items from those same positions. m_tops holds one entry more
 * than there are items, the last being the end of the report, so it has to be rebuilt whenever the
 * items change.
 */
#include "ui/ReportDocumentView.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include "ui/ExportReportButton.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

constexpr double outerMargin = 24;
constexpr double screenBaseSize = 12;
constexpr double subtitleGap = 12;
constexpr double heightFactor = 1.3;

} // namespace

// The painted column inside the scroll area; draws only the items in the exposed rectangle.
class ReportColumn : public QWidget
{
public:
    explicit ReportColumn(ReportDocumentView& view)
        : m_view(view)
    {
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Base);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const ReportPDF::Ink ink{palette().color(QPalette::Text), secondaryColor(palette())};
        // A column wider than the report centres it: 1000 wide with a report of 700 gives 150 + 24
        // = 174. A narrower one starts at the margin.
        const double left = std::max(0.0, (width() - m_view.m_width) / 2) + outerMargin;
        const QFont subtitleFont = ReportPDF::font(screenBaseSize, this);
        const QFontMetricsF metrics(subtitleFont, this);
        painter.setFont(subtitleFont);
        painter.setPen(ink.secondary);
        painter.drawText(QRectF(left, outerMargin, ReportPDF::screenWidth, metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QString::fromStdString(m_view.m_prepared.document.subtitle));

        // Has at least one entry from the constructor's relayout() on, so the search below can
        // begin at the second.
        const auto& tops = m_view.m_tops;
        const auto& items = m_view.m_prepared.items;
        const double exposedTop = event->rect().top();
        // QRect::bottom() is the last row inside; one more makes it the edge to compare with.
        const double exposedBottom = event->rect().bottom() + 1;
        // tops[i + 1] is item i's bottom: start at the first item ending below the exposed top.
        auto first = std::upper_bound(tops.begin() + 1, tops.end(), exposedTop);
        // The position found is that of a bottom, one past its item's index. With tops 60, 80 and
        // 110 and an exposed top of 85 the search stops at 110, position 2, so painting starts at
        // item 1.
        for (auto i = static_cast<std::size_t>(first - tops.begin()) - 1;
             i < items.size() && tops[i] < exposedBottom;
             ++i) {
            ReportPDF::paintItem(
                painter,
                items[i],
                QRectF(left, tops[i], ReportPDF::screenWidth, tops[i + 1] - tops[i]),
                ReportPDF::screenScale,
                screenBaseSize,
                ink);
        }
    }

private:
    ReportDocumentView& m_view;
};

ReportDocumentView::Prepared ReportDocumentView::prepare(ReportDocument document)
{
    // The items are made before the document is moved from; the other way round they would be made
    // from an emptied one.
    auto items = ReportPDF::screenItems(document);
    return Prepared{std::move(document), std::move(items)};
}

ReportDocumentView::ReportDocumentView(QWidget* parent, SaveLocationPicker picker)
    : QScrollArea(parent)
{
    // A bar that is always there keeps the viewport's width the same for short and long reports,
    // so the centred column does not shift.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    m_column = new ReportColumn(*this);
    setWidget(m_column);
    m_export = new ExportReportButton(
        ExportReportButton::DocumentCapture([this] {
            // The capture copies the document on show, so a report set later does not change one
            // already being exported.
            auto shown = std::make_shared<const ReportDocument>(m_prepared.document);
            return ExportReportButton::DocumentFunction([shown] { return *shown; });
        }),
        this,
        std::move(picker));
    relayout();
}

void ReportDocumentView::setPrepared(Prepared prepared)
{
    m_prepared = std::move(prepared);
    relayout();
    // relayout() may end in the same minimum size, which by itself would not cause a repaint.
    m_column->update();
}

// The last entry of m_tops only closes the last item, so an index that has no entry after it gives
// an empty rectangle.
QRectF ReportDocumentView::itemFrame(std::size_t index) const
{
    if (index + 1 >= m_tops.size())
        return {};
    return QRectF(
        outerMargin, m_tops[index], ReportPDF::screenWidth, m_tops[index + 1] - m_tops[index]);
}

void ReportDocumentView::relayout()
{
    const QFont base = ReportPDF::font(screenBaseSize, m_column);
    const QFontMetricsF metrics(base, m_column);
    const double step =
        ReportPDF::wrappedLineStep(ReportPDF::screenScale, screenBaseSize, m_column);
    m_tops.clear();
    m_tops.reserve(m_prepared.items.size() + 1);
    // The first item starts below the subtitle, which paintEvent() draws at the outer margin in
    // this same font.
    double y = outerMargin + metrics.height() + subtitleGap;
    for (const auto& item : m_prepared.items) {
        m_tops.push_back(y);
        double h = heightFactor * ReportPDF::height(item);
        if (const auto* paragraph = std::get_if<ReportPDF::ParagraphItem>(&item)) {
            // Only paragraphs can outgrow their estimate; the column gives them what they need.
            const QRectF needed = metrics.boundingRect(QRectF(0, 0, ReportPDF::screenWidth, 1e6),
                                                       Qt::AlignLeft | Qt::TextWordWrap,
                                                       QString::fromStdString(paragraph->text));
            h = std::max(h, needed.height());
        } else if (std::holds_alternative<ReportPDF::ColumnsItem>(item)
                   || std::holds_alternative<ReportPDF::RowItem>(item)) {
            // A table line wraps here as its texts need at this width, not as on paper.
            const int paperLines = std::holds_alternative<ReportPDF::RowItem>(item)
                                       ? std::get<ReportPDF::RowItem>(item).lines
                                       : std::get<ReportPDF::ColumnsItem>(item).lines;
            const int lines =
                ReportPDF::lineCount(item, ReportPDF::screenWidth, screenBaseSize, m_column);
            // The paper's extra lines are taken out before scaling and the screen's own put in: a
            // row of three lines on paper and two here loses two paper lines and gains one step.
            h = heightFactor
                    * (ReportPDF::height(item) - (paperLines - 1) * ReportPDF::wrappedLineHeight)
                + (lines - 1) * step;
        }
        y += h;
    }
    m_tops.push_back(y);
    m_width = outerMargin * 2 + ReportPDF::screenWidth;
    // Rounded up so that the last item and the margin below it are not cut. The scroll area lets
    // the column grow past this but not shrink below it, which is what makes it scroll.
    m_column->setMinimumSize(static_cast<int>(std::ceil(m_width)),
                             static_cast<int>(std::ceil(y + outerMargin)));
}

} // namespace varnolt
