/*
 * Sets an invoice or credit note on A4 pages and returns the PDF's bytes. render() first has
 * paginate() split the lines over pages, then builds one Page per chunk and hands their painters
 * to PDFPages. A Page composes its content from Blocks, each a pair of functions: one gives the
 * height for a width, the other paints into a rectangle. The two must work out the same widths,
 * since pagination trusts the measured height. Measuring and painting both go through topBlocks()
 * and footer(), so a block added there counts in both.
 */
#include "features/Invoices/InvoicePDF.h"

#include <algorithm>
#include <set>

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include "core/foundation/SwedishFormat.h"
#include "core/foundation/Text.h"
#include "features/Invoices/PageLayout.h"
#include "ui/PDFPages.h"
#include "ui/QtText.h"

namespace varnolt::InvoicePDF {

namespace {

using pages::Block;
using pages::Style;

QString number(std::int64_t n)
{
    // Plain digits without grouping, so invoice number 12345 prints as 12345.
    return QString::number(n);
}

// A quantity signed as the amounts beside it are: U+2212, not a hyphen.
QString signedAsAmounts(const std::string& quantity)
{
    QString text = qs(quantity);
    if (text.startsWith(u'-'))
        text[0] = QChar(0x2212);
    return text;
}

// An amount with its unit in running text: a no-break space keeps "kr" on the amount's line.
QString wholeAmount(Money amount)
{
    return qs(amount.formattedAmount()) + QStringLiteral("\u00A0kr");
}

const Style base{};
const Style greyText{9, QFont::Normal, pages::grey()};
const Style tabular{9, QFont::Normal, Qt::black, true};
const Style greyTabular{9, QFont::Normal, pages::grey(), true};

// One page of the document. `detail` and `totals` are references to the whole invoice and must
// outlive the page; `lines` is the page's own copy of its share, so the table must read `lines`,
// not `detail.lines`. It is built by listing the members in order, so their order matters to
// paginate() and render().
struct Page
{
    const InvoiceDetail& detail;
    std::vector<InvoiceLine> lines;
    const InvoiceTotals& totals;
    std::optional<std::int64_t> creditedNumber;
    // Counted from 1. Equal to pageCount it makes this the last page, which carries the totals
    // and, for an invoice, the payment box.
    int pageNumber;
    int pageCount;

    const Invoice& invoice() const { return detail.invoice; }

    bool credit() const { return invoice().isCreditNote(); }

    bool first() const { return pageNumber == 1; }

    bool last() const { return pageNumber == pageCount; }

    Block header() const
    {
        const Style nameStyle{18, QFont::DemiBold};
        const Style titleStyle{16, QFont::Bold, Qt::black, false, 1};
        std::vector<std::pair<Style, QString>> right{
            {titleStyle, credit() ? QStringLiteral("KREDITFAKTURA") : QStringLiteral("FAKTURA")}};
        // The missing number, not the status, marks the page as a draft.
        if (!invoice().number)
            right.push_back(
                {Style{11, QFont::Bold, QColor(0xd0, 0x20, 0x20)}, QStringLiteral("UTKAST")});
        else
            right.push_back({Style{11}, QStringLiteral("Nr ") + number(*invoice().number)});
        // A one-page document has no page line. The header is thus one line taller from two pages
        // on, which is why paginate() measures with a page count.
        if (pageCount >= 2)
            right.push_back({greyText,
                             QStringLiteral("Sida ") + number(pageNumber) + QStringLiteral(" av ")
                                 + number(pageCount)});
        return pages::titleRow(nameStyle, qs(invoice().seller.name), std::move(right));
    }

    Block buyerBlock() const
    {
        // The buyer as recorded on the invoice, so later changes to the customer do not alter the
        // print.
        const Customer& buyer = invoice().buyer;
        std::vector<Block> parts;
        std::vector<std::pair<Style, QString>> lines{{greyText, QStringLiteral("Kund")},
                                                     {Style{11, QFont::DemiBold}, qs(buyer.name)}};
        if (!buyer.contactPerson.empty())
            lines.push_back({base, QStringLiteral("Att: ") + qs(buyer.contactPerson)});
        for (const std::string& line : buyer.addressLines())
            lines.push_back({base, qs(line)});
        parts.push_back(pages::textLines(lines, 2));
        std::vector<std::pair<Style, QString>> numbers;
        if (!buyer.organizationNumber.empty())
            numbers.push_back(
                {base, QStringLiteral("Org.nr ") + qs(buyer.shownOrganizationNumber())});
        if (!buyer.vatNumber.empty())
            numbers.push_back({base, QStringLiteral("Momsreg.nr ") + qs(buyer.vatNumber)});
        if (!numbers.empty()) {
            // The organisation number stands 4 points further down than the line spacing.
            const double above = buyer.organizationNumber.empty() ? 0 : 4;
            parts.push_back(pages::column({pages::gap(above), pages::textLines(numbers, 2)}, 0));
        }
        return pages::column(parts, 2);
    }

    std::vector<std::pair<QString, QString>> facts() const
    {
        std::vector<std::pair<QString, QString>> rows;
        // The labels are UTF-8 literals with Swedish letters, hence fromUtf8.
        auto fact = [&rows](const char* label, QString value) {
            rows.emplace_back(QString::fromUtf8(label), std::move(value));
        };
        const Invoice& inv = invoice();
        fact("Fakturadatum", qs(inv.issueDate.description()));
        fact("Leveransdatum", qs(inv.deliveryDate.description()));
        if (!credit()) {
            fact("Förfallodatum", qs(inv.dueDate.description()));
            // Counted from the two dates rather than read from the customer's terms, so a due date
            // picked by hand prints its own figure: 1 March to 31 March gives "30 dagar netto".
            fact("Betalningsvillkor",
                 number(inv.issueDate.daysUntil(inv.dueDate)) + QStringLiteral(" dagar netto"));
        }
        if (creditedNumber)
            fact("Krediterar faktura", number(*creditedNumber));
        if (!inv.yourReference.empty())
            fact("Er referens", qs(inv.yourReference));
        if (!inv.ourReference.empty())
            fact("Vår referens", qs(inv.ourReference));
        return rows;
    }

    using GridRows = std::vector<std::tuple<Style, QString, Style, QString>>;

    // The width a grid needs to set each label and value on one line.
    static std::pair<double, double> naturalWidths(QPainter& p, const GridRows& rows)
    {
        double lw = 0;
        double vw = 0;
        for (const auto& [ls, l, vs, v] : rows) {
            // The extra point keeps a text from wrapping in a column made exactly as wide as it
            // measures.
            lw = std::max(lw, pages::textWidth(p, ls, l) + 1);
            vw = std::max(vw, pages::textWidth(p, vs, v) + 1);
        }
        return {lw, vw};
    }

    // A grid of label and value columns; the value column left- or right-aligned. Right-aligned
    // values are amounts: their column is as wide as the widest of them, so an amount never wraps
    // or loses a digit; the labels wrap instead.
    static Block grid(const GridRows& rows,
                      double columnGap,
                      double rowGap,
                      Qt::Alignment valueAlignment,
                      std::optional<std::size_t> ruleBefore = std::nullopt)
    {
        // The helpers capture by value because the returned Block runs them after grid() has
        // returned.
        auto labelWidth = [rows](QPainter& p) {
            double w = 0;
            for (const auto& [ls, l, vs, v] : rows)
                w = std::max(w, pages::textWidth(p, ls, l));
            return w;
        };
        auto rowHeight = [](QPainter& p, const auto& row, double lw, double vw) {
            const auto& [ls, l, vs, v] = row;
            return std::max(pages::textHeight(p, ls, l, lw), pages::textHeight(p, vs, v, vw));
        };
        auto widths = [=](QPainter& p, double width) {
            // Values are served first here: at width 230 with a widest value of 80 and a gap of
            // 16, the labels get 134. The labels keep at least 10, even if the row then runs over
            // its width.
            if (valueAlignment & Qt::AlignRight) {
                const double vw = std::min(naturalWidths(p, rows).second, width);
                return std::pair{std::max(width - vw - columnGap, 10.0), vw};
            }
            // Labels are served first here but take at most 60 %: at width 200 a label of 150 is
            // cut to 120, and a gap of 12 leaves the values 68.
            const double lw = std::min(labelWidth(p), width * 0.6);
            return std::pair{lw, std::max(width - lw - columnGap, 10.0)};
        };
        return Block{
            [=](QPainter& p, double width) {
                auto [lw, vw] = widths(p, width);
                double h = 0;
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    h += (i > 0 ? rowGap : 0) + rowHeight(p, rows[i], lw, vw);
                    // The rule stands before row i + 1, so its extra gap is added while counting
                    // the row above it. The paint function adds the same gap when it reaches the
                    // ruled row; the two must stay equal or the block outgrows its measured
                    // height.
                    if (ruleBefore && *ruleBefore == i + 1)
                        h += rowGap;
                }
                return h;
            },
            [=](QPainter& p, const QRectF& r) {
                auto [lw, vw] = widths(p, r.width());
                double y = r.top();
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    if (ruleBefore && *ruleBefore == i) {
                        // y already lies one gap below the previous row. With a gap of 4 and that
                        // row ending at 100, y is 104, the half-point rule is centred on 102, and
                        // the next row starts at 108.
                        p.fillRect(QRectF(r.left(), y - rowGap / 2 - 0.25, r.width(), 0.5),
                                   Qt::black);
                        y += rowGap;
                    }
                    const auto& [ls, l, vs, v] = rows[i];
                    const double h = rowHeight(p, rows[i], lw, vw);
                    pages::drawText(p, ls, QRectF(r.left(), y, lw, h), l);
                    pages::drawText(
                        p, vs, QRectF(r.left() + lw + columnGap, y, vw, h), v, valueAlignment);
                    y += h + rowGap;
                }
            }};
    }

    Block buyerAndFacts() const
    {
        std::vector<std::tuple<Style, QString, Style, QString>> rows;
        for (auto& [label, value] : facts())
            rows.emplace_back(greyText, label, base, value);
        const Block factsGrid = grid(rows, 12, 3, Qt::AlignLeft);
        const Block buyer = buyerBlock();
        auto factsWidth = [rows](QPainter& p) {
            double lw = 0;
            double vw = 0;
            for (const auto& [ls, l, vs, v] : rows) {
                lw = std::max(lw, pages::textWidth(p, ls, l));
                vw = std::max(vw, pages::textWidth(p, vs, v));
            }
            // The 12 is the column gap given to grid() above; change both together, or the facts
            // wrap or leave a blank strip.
            return lw + 12 + vw + 1;
        };
        auto widths = [=](QPainter& p, double width) {
            // The facts take what they need up to 55 % and the buyer gets the rest less a gap of
            // 24, at most 240. At width 500 with facts of 180, the buyer could have 296 and gets
            // 240.
            const double fw = std::min(factsWidth(p), width * 0.55);
            const double bw = std::min(240.0, width - fw - 24);
            return std::pair{fw, bw};
        };
        return Block{[=](QPainter& p, double width) {
                         auto [fw, bw] = widths(p, width);
                         // The row is as tall as the taller side; both are painted from the top at
                         // their own height.
                         return std::max(buyer.height(p, bw), factsGrid.height(p, fw));
                     },
                     [=](QPainter& p, const QRectF& r) {
                         auto [fw, bw] = widths(p, r.width());
                         buyer.paint(p, QRectF(r.left(), r.top(), bw, buyer.height(p, bw)));
                         factsGrid.paint(
                             p, QRectF(r.right() - fw, r.top(), fw, factsGrid.height(p, fw)));
                     }};
    }

    using Cells = std::array<QString, 6>;
    using Widths = std::array<double, 5>;

    // The widths of the columns after the description: the fixed ones, widened where a figure of
    // the page (a quantity, price, rate or amount) needs more to stay whole, taken from the
    // description.
    static std::function<Widths(QPainter&)> columnWidths(std::vector<std::pair<Style, Cells>> rows)
    {
        // Shared by the copies of the returned function, and each table row holds one. The first
        // call measures the whole page and the others reuse the result, so the columns line up and
        // the texts are not measured again for every row.
        auto cache = std::make_shared<std::optional<Widths>>();
        return [rows = std::move(rows), cache](QPainter& p) {
            if (*cache)
                return **cache;
            // In order: quantity, unit, price, VAT rate and amount.
            Widths widths{44, 34, 70, 36, 78};
            for (const auto& [style, cells] : rows) {
                // Index 1, the unit, is left out: it stays 34 wide and wraps. Cell 0 is the
                // description, hence i + 1. An amount measuring 90 makes its column 91 instead of
                // 78, and the description loses 13.
                for (const std::size_t i : {0U, 2U, 3U, 4U})
                    widths[i] = std::max(widths[i], pages::textWidth(p, style, cells[i + 1]) + 1);
            }
            *cache = widths;
            return widths;
        };
    }

    static Block row(const Cells& cells,
                     const Style& style,
                     const std::function<Widths(QPainter&)>& columnWidths)
    {
        static constexpr std::array<Qt::Alignment, 5> align{
            Qt::AlignRight, Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight, Qt::AlignRight};
        auto descWidth = [](const Widths& fixed, double width) {
            // Five gaps of 8, one before each column after the description; the paint loop steps
            // by the same 8. With the unwidened columns, 262 in all, a table 500 wide leaves 198
            // for the description.
            double used = 40;
            for (const double w : fixed)
                used += w;
            return std::max(width - used, 20.0);
        };
        return Block{
            [=](QPainter& p, double width) {
                const Widths fixed = columnWidths(p);
                double h = pages::textHeight(p, style, cells[0], descWidth(fixed, width));
                // The tallest cell decides, since a long unit can wrap to more lines than the
                // description.
                for (std::size_t i = 0; i < 5; ++i)
                    h = std::max(h, pages::textHeight(p, style, cells[i + 1], fixed[i]));
                return h;
            },
            [=](QPainter& p, const QRectF& r) {
                const Widths fixed = columnWidths(p);
                const double dw = descWidth(fixed, r.width());
                pages::drawText(p, style, QRectF(r.left(), r.top(), dw, r.height()), cells[0]);
                double x = r.left() + dw;
                for (std::size_t i = 0; i < 5; ++i) {
                    x += 8;
                    pages::drawText(
                        p, style, QRectF(x, r.top(), fixed[i], r.height()), cells[i + 1], align[i]);
                    x += fixed[i];
                }
            }};
    }

    QString rateText(const InvoiceLine& line) const
    {
        // The rate comes from the computed totals, so a line shows the rate its VAT was reckoned
        // with. A code without a group leaves the cell empty.
        for (const auto& group : totals.groups) {
            if (group.code.id == line.vatCodeId)
                return qs(group.code.rate.description());
        }
        return {};
    }

    Block lineTable() const
    {
        // The headings are the first entry so that they are measured with the figures and a column
        // is not narrower than its heading, except the fixed unit column.
        std::vector<std::pair<Style, Cells>> rows{{greyTabular,
                                                   {QStringLiteral("Beskrivning"),
                                                    QStringLiteral("Antal"),
                                                    QStringLiteral("Enhet"),
                                                    QStringLiteral("À-pris"),
                                                    QStringLiteral("Moms"),
                                                    QStringLiteral("Belopp")}}};
        for (const InvoiceLine& line : lines)
            rows.emplace_back(tabular,
                              Cells{qs(line.description),
                                    signedAsAmounts(line.quantity.description()),
                                    qs(line.unit),
                                    qs(line.unitPrice.formattedAmount()),
                                    rateText(line),
                                    qs(line.amount().formattedAmount())});
        // Measured from this page's lines only, so a column may be wider on one page than on
        // another.
        const auto widths = columnWidths(rows);
        std::vector<Block> parts{row(rows.front().second, rows.front().first, widths),
                                 pages::gap(4),
                                 pages::rule(Qt::black)};
        QColor faint = Qt::gray;
        faint.setAlphaF(0.4f);
        // Starts at 1 because row 0, the headings, is already placed above the black rule.
        for (std::size_t i = 1; i < rows.size(); ++i) {
            parts.push_back(pages::gap(4));
            parts.push_back(row(rows[i].second, rows[i].first, widths));
            parts.push_back(pages::gap(4));
            parts.push_back(pages::rule(faint));
        }
        return pages::column(parts, 0);
    }

    Block notes() const
    {
        // A set, so a text shared by several VAT codes prints once; the texts come out in sorted
        // order, not in the order of the lines.
        std::set<std::string> texts;
        for (const auto& group : totals.groups) {
            if (!group.code.invoiceText.empty())
                texts.insert(group.code.invoiceText);
        }
        std::vector<std::pair<Style, QString>> lines;
        lines.reserve(texts.size() + 1);
        for (const std::string& t : texts)
            lines.push_back({Style{9, QFont::DemiBold}, qs(t)});
        if (!invoice().note.empty())
            lines.push_back({base, qs(invoice().note)});
        return pages::textLines(lines, 4);
    }

    GridRows totalsRows() const
    {
        GridRows rows;
        rows.emplace_back(
            tabular, QStringLiteral("Summa exkl. moms"), tabular, qs(totals.net().formatted()));
        for (const auto& group : totals.groups) {
            // A zero rate adds no VAT row; its base is still part of the net sum above.
            if (group.code.rate == VatRate::zero)
                continue;
            rows.emplace_back(tabular,
                              QStringLiteral("Moms ") + qs(group.code.rate.description())
                                  + QStringLiteral(" på ") + qs(group.base.formattedAmount()),
                              tabular,
                              qs(group.vat.formatted()));
        }
        if (totals.rounding != Money::zero)
            rows.emplace_back(tabular,
                              QStringLiteral("Öresavrundning"),
                              tabular,
                              qs(totals.rounding.formatted()));
        const Style bold{12, QFont::Bold, Qt::black, true};
        // Must stay the last row: notesAndTotals() draws its rule before whatever row comes last.
        rows.emplace_back(bold,
                          credit() ? QStringLiteral("Att återfå") : QStringLiteral("Att betala"),
                          bold,
                          qs(totals.total().formatted()));
        return rows;
    }

    Block notesAndTotals() const
    {
        const Block left = notes();
        const GridRows rows = totalsRows();
        // totalsRows() gives at least the net sum and the final amount, so the rule's index is 1
        // or more. The height count in grid() relies on that, as it adds the rule's gap from the
        // row above.
        const Block right = grid(rows, 16, 4, Qt::AlignRight, rows.size() - 1);
        // 230 points, wider where the amounts and their labels need it to stay on one line (large
        // amounts), at most 70 % of the row; past that the labels wrap, never the amounts.
        auto totalsWidth = [rows](QPainter& p, double width) {
            const auto [lw, vw] = naturalWidths(p, rows);
            // At width 500 the limit is 350: rows needing 260 get 260, and rows needing 400 get
            // 350 and wrap their labels. The 16 is the column gap passed to grid() above.
            return std::min(std::max(230.0, lw + 16 + vw), std::max(230.0, width * 0.7));
        };
        return Block{[=](QPainter& p, double width) {
                         const double tw = totalsWidth(p, width);
                         return std::max(left.height(p, std::max(width - tw - 24, 10.0)),
                                         right.height(p, tw));
                     },
                     [=](QPainter& p, const QRectF& r) {
                         const double tw = totalsWidth(p, r.width());
                         const double lw = std::max(r.width() - tw - 24, 10.0);
                         left.paint(p, QRectF(r.left(), r.top(), lw, left.height(p, lw)));
                         right.paint(p, QRectF(r.right() - tw, r.top(), tw, right.height(p, tw)));
                     }};
    }

    // " till bankgiro 123-4567"; empty when the seller names no account (an invoice is not
    // issued so, but one issued before that rule still prints): the page never claims one.
    QString paymentDestination() const
    {
        // Names one account, the first filled in of bankgiro, plusgiro and IBAN; the footer lists
        // all that are filled in.
        const Company& s = invoice().seller;
        if (!text::isBlank(s.bankgiro))
            return QStringLiteral(" till bankgiro ") + qs(s.bankgiro);
        if (!text::isBlank(s.plusgiro))
            return QStringLiteral(" till plusgiro ") + qs(s.plusgiro);
        if (!text::isBlank(s.iban)) {
            QString text = QStringLiteral(" till IBAN ") + qs(s.iban);
            if (!text::isBlank(s.bic))
                text += QStringLiteral(", BIC ") + qs(s.bic);
            return text;
        }
        return {};
    }

    Block paymentBox() const
    {
        const Invoice& inv = invoice();
        // The amount is the final total with any rounding in it, the same figure as the last
        // totals row. A draft has no number yet and shows a dash as its reference.
        return pages::boxed(pages::textLines(
            {{Style{10, QFont::DemiBold}, QStringLiteral("Betalning")},
             {base,
              QStringLiteral("Betala ") + wholeAmount(totals.total()) + QStringLiteral(" senast ")
                  + qs(inv.dueDate.description()) + paymentDestination() + QStringLiteral(".")},
             {base,
              QStringLiteral("Ange fakturanummer ")
                  + (inv.number ? number(*inv.number) : QStringLiteral("–"))
                  + QStringLiteral(" som referens.")}},
            3));
    }

    Block footer() const
    {
        const Company& s = invoice().seller;
        const Style small{8};
        const Style whole{8, QFont::Normal, Qt::black, false, 0, true};
        // Name and address, registrations, contact details, and accounts. Columns after the second
        // may stay empty, and the index of the others does not shift.
        std::vector<std::vector<std::pair<Style, QString>>> columns(4);
        columns[0].push_back({Style{8, QFont::DemiBold}, qs(s.name)});
        for (const std::string& line : s.addressLines())
            columns[0].push_back({small, qs(line)});
        columns[1].push_back(
            {whole,
             QStringLiteral("Org.nr ") + qs(swedishOrganizationNumber(s.organizationNumber))});
        // The registered office is printed for a limited company alone, and only when one is
        // given.
        if (s.legalForm == LegalForm::limitedCompany && s.registeredOffice
            && !s.registeredOffice->empty())
            columns[1].push_back(
                {small, QStringLiteral("Styrelsens säte: ") + qs(*s.registeredOffice)});
        if (s.vatNumber)
            columns[1].push_back({whole, QStringLiteral("Momsreg.nr ") + qs(*s.vatNumber)});
        if (s.hasFTax)
            columns[1].push_back({whole, QStringLiteral("Godkänd för F-skatt")});
        if (!s.email.empty())
            columns[2].push_back({small, qs(s.email)});
        if (!s.phone.empty())
            columns[2].push_back({whole, qs(s.phone)});
        if (!s.bankgiro.empty())
            columns[3].push_back({whole, QStringLiteral("Bankgiro ") + qs(s.bankgiro)});
        if (!s.plusgiro.empty())
            columns[3].push_back({whole, QStringLiteral("Plusgiro ") + qs(s.plusgiro)});
        if (!s.iban.empty())
            columns[3].push_back({whole, QStringLiteral("IBAN ") + qs(s.iban)});
        std::vector<Block> parts;
        // A credit note asks for no payment, so the line on late interest is left out, as the
        // payment box is.
        if (!credit())
            parts.push_back(pages::textLines(
                {{greyText,
                  QStringLiteral("Vid betalning efter förfallodagen debiteras dröjsmålsränta "
                                 "enligt räntelagen.")}},
                0));
        parts.push_back(pages::rule(pages::grey()));
        parts.push_back(pages::columnsRow(columns, 24));
        return pages::column(parts, 6);
    }

    std::vector<Block> topBlocks() const
    {
        // The header, the line table and the footer recur on every page; the buyer and facts stand
        // on the first, the totals on the last. On a one-page document first() and last() both
        // hold, so it carries everything.
        std::vector<Block> blocks{header()};
        if (first())
            blocks.push_back(buyerAndFacts());
        blocks.push_back(lineTable());
        if (last()) {
            blocks.push_back(notesAndTotals());
            if (!credit())
                blocks.push_back(paymentBox());
        }
        return blocks;
    }

    // Used by both paint() and fits(); a different gap in either would make pagination disagree
    // with the print.
    static constexpr double spacing = 18;

    void paint(QPainter& painter, const QRectF& pageRect) const
    {
        pages::paintPage(painter, pageRect, topBlocks(), footer(), spacing);
    }

    // Whether the page's content stands on the page at its own size.
    bool fits(QPainter& painter) const
    {
        // Measures against PDFPages' own page rectangle, not the painter's device, so the answer
        // holds for the page render() will produce.
        return pages::contentHeight(painter,
                                    pages::contentArea(PDFPages::pageRect()).width(),
                                    topBlocks(),
                                    footer(),
                                    spacing)
               <= pages::contentArea(PDFPages::pageRect()).height();
    }
};

// The most lines a page holds: 16 on the first, where the buyer and the facts stand, 30 on the
// others.
constexpr std::size_t firstPageLines = 16;
constexpr std::size_t otherPageLines = 30;

// A painter on a page as PDFPages draws it, for measuring texts as they will print.
template <typename Measure>
auto measured(const Measure& measure)
{
    // The order of these declarations matters: locals are destroyed in reverse, so the painter
    // ends before its writer goes, and the writer before the buffer it writes to. What was written
    // is discarded; only the measurement is returned.
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QPdfWriter writer(&sink);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    // At 72 dots per inch one unit is one point, the unit the widths and gaps in this code are
    // given in.
    writer.setResolution(72);
    QPainter painter(&writer);
    return measure(painter);
}

} // namespace

std::vector<std::vector<InvoiceLine>> paginate(const InvoiceDetail& detail,
                                               const InvoiceTotals& totals,
                                               std::optional<std::int64_t> creditedNumber)
{
    const std::vector<InvoiceLine>& lines = detail.lines;
    using Span = std::pair<std::size_t, std::size_t>;
    const auto slice = [&](Span span) {
        return std::vector<InvoiceLine>(lines.begin() + static_cast<std::ptrdiff_t>(span.first),
                                        lines.begin() + static_cast<std::ptrdiff_t>(span.second));
    };
    return measured([&](QPainter& painter) {
        // The page numbers' line stands on every page of a document of two pages or more; its
        // height is the same whatever the count.
        const auto fits = [&](Span span, int number, int count) {
            // Passing the number as the count too measures a last page with its totals; a count
            // one higher measures a page that others follow.
            return Page{detail, slice(span), totals, creditedNumber, number, count}.fits(painter);
        };
        std::vector<std::vector<InvoiceLine>> result;
        // An invoice without lines also passes here when its page fits.
        if (lines.size() <= firstPageLines && fits({0, lines.size()}, 1, 1))
            return std::vector<std::vector<InvoiceLine>>{lines};
        // Page by page, as many lines as stand on it beside what the page carries, up to its most;
        // a line taller than a page alone stands alone, scaled. The totals come after the last
        // line, with at least one line on their page.
        for (std::size_t at = 0; at < lines.size() || result.empty();) {
            // Example with 40 one-row lines: too many for one page, so the first takes 16 if they
            // fit. The 24 left are within 30 and are tried as the last page together with the
            // totals; if that fits, the document has two pages.
            const int number = static_cast<int>(result.size()) + 1;
            const std::size_t most = result.empty() ? firstPageLines : otherPageLines;
            const std::size_t left = lines.size() - at;
            // The first page is the last only of a one-page document, tried above.
            if (number > 1 && left <= most && fits({at, lines.size()}, number, number)) {
                result.push_back(slice({at, lines.size()}));
                break;
            }
            // A single remaining line cannot be split further, so it shares its page with the
            // totals even when they do not fit at full size. Going on instead would leave the
            // totals without a line.
            if (left <= 1) {
                result.push_back(slice({at, lines.size()}));
                break;
            }
            // The number of lines that stand on a page that is not the last: more lines never
            // take less room, so the largest is found by halving.
            std::size_t low = 1;
            // At most left - 1, so one line or more remains for the page with the totals. At least
            // two lines are left here, so the upper bound is not below 1.
            std::size_t high = std::min({most, left - 1});
            while (low < high) {
                // Rounds up, or low = 1 and high = 2 would try 1 for ever. If 11 of at most 16
                // lines fit, it tries 9 (fits), 13 (no), 11 (fits) and 12 (no), and ends at 11.
                const std::size_t middle = (low + high + 1) / 2;
                if (fits({at, at + middle}, number, number + 1))
                    low = middle;
                else
                    high = middle - 1;
            }
            // A count of 1 is taken without being measured, so a very tall line still gets a page
            // and the loop moves on by at least one line.
            result.push_back(slice({at, at + low}));
            at += low;
        }
        return result;
    });
}

QByteArray render(const InvoiceDetail& detail,
                  const InvoiceTotals& totals,
                  std::optional<std::int64_t> creditedNumber)
{
    const auto chunks = paginate(detail, totals, creditedNumber);
    // Known only after all pages are split, and needed by each page for its "Sida x av y" line and
    // for last().
    const int count = static_cast<int>(chunks.size());
    std::vector<PDFPages::PagePainter> painters;
    for (int i = 0; i < count; ++i) {
        // The page is shared with its painter function, which runs after this loop turn has ended;
        // a plain local would be gone by then.
        auto page = std::make_shared<Page>(Page{
            detail, chunks[static_cast<std::size_t>(i)], totals, creditedNumber, i + 1, count});
        painters.push_back(
            [page](QPainter& painter, const QRectF& rect) { page->paint(painter, rect); });
    }
    return PDFPages::render(painters);
}

} // namespace varnolt::InvoicePDF
