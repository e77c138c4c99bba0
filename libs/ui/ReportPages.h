#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <QByteArray>
#include <QColor>
#include <QRectF>

#include "core/reports/ReportDocument.h"
#include "ui/ReportColumnWidths.h"

class QPainter;
class QPaintDevice;

namespace varnolt {

// The one printed form of every report: a document cut into A4 pages of fixed-height items, and
// the drawing of those items, shared by the PDF pages and the on-screen report view.
namespace ReportPDF {

// Shared by every row of one table, so a long table holds its columns once.
using Columns = std::shared_ptr<const std::vector<ReportTable::Column>>;

struct HeadingItem
{
    std::string text;
    friend bool operator==(const HeadingItem&, const HeadingItem&) = default;
};

struct ParagraphItem
{
    std::string text;
    friend bool operator==(const ParagraphItem&, const ParagraphItem&) = default;
};

// A table's column-header line.
struct ColumnsItem
{
    Columns columns;
    // The header repeated at the top of a page the table continues on.
    bool continued = false;
    ColumnShares shares = {};
    // Lines on paper: a title too long for its column wraps.
    int lines = 1;

    friend bool operator==(const ColumnsItem& a, const ColumnsItem& b)
    {
        return a.continued == b.continued && a.lines == b.lines && *a.columns == *b.columns;
    }
};

struct RowItem
{
    Columns columns;
    ReportTable::Row row;
    ColumnShares shares = {};
    // Lines on paper: a cell too long for its column wraps within the row.
    int lines = 1;
    // A group's heading repeated, marked "(forts.)", at the top of a page the group runs on to.
    bool continued = false;

    friend bool operator==(const RowItem& a, const RowItem& b)
    {
        return a.continued == b.continued && a.row == b.row && a.lines == b.lines
               && *a.columns == *b.columns;
    }
};

using Item = std::variant<HeadingItem, ParagraphItem, ColumnsItem, RowItem>;
using Page = std::vector<Item>;

// Page geometry in points, from the top left of the page.
inline constexpr double margin = 40;
inline constexpr double headerHeight = 64;
inline constexpr double footerHeight = 24;
inline constexpr double contentWidth = 515.28;
// The one height pagination compares against.
inline constexpr double contentHeight = 673.89;
inline constexpr double headingRoomBelow = 50;
// Drawing width and scale of the on-screen view.
inline constexpr double screenWidth = 720;
inline constexpr double screenScale = 1.25;

// Each further line of a wrapped table line adds this much to its height on paper.
inline constexpr double wrappedLineHeight = 10;

// The height of an item on paper; a paragraph counts 110 user-perceived characters a line, a table
// line grows by wrappedLineHeight for each line its text wraps onto.
double height(const Item& item);

// The pages of a document, in order; never empty. Thread-safe. Each table's columns get their
// widths from its content on paper, and its header and rows the lines their texts wrap to there.
// Within a table a group row (an account, a voucher) opens a group that runs to the next group, a
// subtotal that closes it, or a total. A group's heading moves to the next page with its first
// row rather than stand alone at the foot of a page, and a page the group runs on to repeats the
// heading below the column header, its text followed by " (forts.)".
std::vector<Page> paginate(const ReportDocument& document);

// The lines a header or row item takes at drawing width `width` and text size `baseSize` on
// `device` (1 for any other item).
int lineCount(const Item& item, double width, double baseSize, const QPaintDevice* device);

// The distance between the wrapped lines of a table line, at that scale and text size.
double wrappedLineStep(double scale, double baseSize, const QPaintDevice* device);

// The items of the on-screen column: every page's items in order, without the header lines and
// group headings that were only repeated because a table ran over a page break.
std::vector<Item> screenItems(const ReportDocument& document);

// The colours an item is drawn in: black and grey on paper, the palette's on screen.
struct Ink
{
    QColor text = Qt::black;
    QColor secondary = QColor(0x8e, 0x8e, 0x93);
};

// Draws one item at the leading edge of `frame` (frame.width() is the drawing width), centred
// vertically in it; a table line's texts wrap within their columns. `baseSize` is the inherited
// text size: 8.5 on paper, 12 on screen.
void paintItem(QPainter& painter,
               const Item& item,
               const QRectF& frame,
               double scale,
               double baseSize,
               const Ink& ink);

// Draws page `number` (from 1) of `count`: header band, the items, footer band.
void paintPage(QPainter& painter,
               const QRectF& page,
               const ReportDocument& document,
               const Page& items,
               int number,
               int count);

// The name a report's PDF is offered and archived under: its title without commas, and ".pdf"
// ("INK2, underlag" gives "INK2 underlag.pdf"), so one document has one name wherever it is saved.
std::string filename(const std::string& title);

// Told the pages drawn so far and the page count after each page; returning false stops.
using Progress = std::function<bool(int pagesDone, int pageCount)>;

// The PDF of the document: one A4 page per paginated page. May run on any thread. Empty when no
// PDF could be made or `progress` stopped it.
QByteArray render(const ReportDocument& document, const Progress& progress = {});

namespace detail {

// render() writing parts of at least `pagesPerPart` pages on threads of their own, joined in order
// (render() takes 200; a test writes a short document in parts).
QByteArray render(const ReportDocument& document, const Progress& progress, int pagesPerPart);

} // namespace detail

} // namespace ReportPDF

} // namespace varnolt
