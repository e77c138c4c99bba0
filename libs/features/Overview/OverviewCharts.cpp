/*
 * Turns ready-made dashboard figures into three widgets: paired monthly bars, a stepped balance
 * curve, and a cost ring with a list beside it. Each constructor converts money to doubles, builds
 * its series and axes once and hands the chart to a view, so new figures need a new widget. Bars
 * and curve share one amount axis helper, which widens the range to include zero and picks round
 * steps. The monthly chart also follows the pointer: an event filter turns a position into a month
 * index, and select() moves the highlight and read-out to it.
 */
#include "features/Overview/OverviewCharts.h"

#include <algorithm>
#include <cmath>

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QGraphicsLayout>
#include <QGraphicsRectItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPieSeries>
#include <QPieSlice>
#include <QVBoxLayout>
#include <QValueAxis>

#include "features/Overview/OverviewRules.h"
#include "ui/ElidedLabel.h"
#include "ui/QtText.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

// Öre to kronor as a double, so 12345 becomes 123.45. The result is for placing things on a chart
// and for rounded labels; exact amounts shown as text go through Money's own formatted() instead.
double kronor(Money amount)
{
    return static_cast<double>(amount.ore) / 100.0;
}

QColor accent()
{
    return QColor(0x0a, 0x84, 0xff);
}

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

// The chart has no owner until a QChartView is built on it. Its invisible background also matters
// to MonthlyChart, whose highlight lies behind the chart and has to show through.
QChart* plainChart()
{
    auto* chart = new QChart;
    chart->setBackgroundVisible(false);
    // Room above the plot for the top axis label.
    chart->setMargins(QMargins(0, 8, 0, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    return chart;
}

// The shared amount axis: labels from axisKronor at round values.
QCategoryAxis* amountAxis(double low, double high)
{
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    const auto values = axisValues(low, high);
    for (double value : values)
        axis->append(qs(Overview::axisKronor(value)), value);
    // The range runs from the first label to the last and not from low to high, so the plot ends
    // on a labelled grid line at both ends.
    axis->setRange(values.front(), values.back());
    axis->setGridLineVisible(true);
    return axis;
}

} // namespace

// Noon stays clear of the hours a clock change may skip; in some time zones midnight itself is
// missing on such a day. Points, month labels and axis ends must all go through this function to
// line up.
qint64 chartDate(Day day)
{
    return QDateTime(QDate(day.year(), day.month(), day.day()), QTime(12, 0)).toMSecsSinceEpoch();
}

// The step is the first of 1, 2, 2.5, 5 or 10 times a power of ten that is at least a quarter of
// the range. For 0 to 1200 the quarter is 300 and the power 100, so the step is 500 and the values
// are 0, 500, 1000 and 1500. For -300 to 900 the step is the same and the values run from -500 to
// 1000.
std::vector<double> axisValues(double low, double high)
{
    low = std::min(low, 0.0);
    high = std::max(high, 0.0);
    // With zero inside the range, the ends can meet only when both are zero, as in a year without
    // amounts. The logarithm below needs a range above zero, so such an axis runs from 0 to 100.
    if (!(high > low))
        high = low + 100;
    const double rough = (high - low) / 4;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power;
    for (double factor : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (power * factor >= rough) {
            step = power * factor;
            break;
        }
    std::vector<double> values;
    // Starts at the multiple of the step at or below low. The margin of just under one step lets
    // the last value reach or pass high, without adding another step when high is itself a
    // multiple: 0 to 100 in steps of 25 stops at 100, because 125 is not below 124.975.
    for (double v = std::floor(low / step) * step; v < high + step * 0.999; v += step)
        values.push_back(v);
    if (values.size() < 2)
        values.push_back(values.back() + step);
    return values;
}

// Built on first use and kept for the program's life, so the returned reference stays valid.
// CostRing wraps around at the end of it, which keeps the slice and its dot in the list on the
// same colour.
const std::vector<QColor>& costPalette()
{
    static const std::vector<QColor> palette = {
        QColor::fromRgbF(0.93F, 0.54F, 0.31F),
        QColor::fromRgbF(0.27F, 0.33F, 0.48F),
        QColor(0x30, 0xb0, 0xc7),
        QColor::fromRgbF(0.80F, 0.66F, 0.25F),
        withAlpha(QColor(0xaf, 0x52, 0xde), 0.7),
        QColor(0x8e, 0x8e, 0x93),
    };
    return palette;
}

// --- Monthly bars ---

MonthlyChart::MonthlyChart(std::vector<OverviewFigures::Month> months, QWidget* parent)
    : QWidget(parent)
    , m_months(std::move(months))
{
    auto* income = new QBarSet(QStringLiteral("Intäkter"));
    auto* costs = new QBarSet(QStringLiteral("Kostnader"));
    income->setColor(accent());
    income->setBorderColor(accent());
    const QColor orange = withAlpha(QColor(0xff, 0x95, 0x00), 0.75);
    costs->setColor(orange);
    costs->setBorderColor(orange);
    QStringList categories;
    double low = 0;
    double high = 0;
    // Reads the member, since the parameter has been moved from. The range starts at zero on both
    // sides, so negative months stretch the axis downwards.
    for (const auto& month : m_months) {
        *income << kronor(month.income);
        *costs << kronor(month.costs);
        low = std::min({low, kronor(month.income), kronor(month.costs)});
        high = std::max({high, kronor(month.income), kronor(month.costs)});
        categories << qs(Overview::shortMonthName(month.start.month()));
    }
    auto* series = new QBarSeries;
    series->append(income);
    series->append(costs);
    auto* chart = plainChart();
    chart->addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(categories);
    x->setGridLineVisible(false);
    x->setLineVisible(false);
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto* y = amountAxis(low, high);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    chart->legend()->setAlignment(Qt::AlignTop);

    m_view = new QChartView(chart);
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setMinimumHeight(plotHeight);
    m_view->setMaximumHeight(plotHeight);
    m_view->setMouseTracking(true);
    // Without tracking, Qt reports moves only while a button is held. The view's mouse events
    // arrive at its viewport, so that is where both tracking and the event filter have to be set.
    m_view->viewport()->setMouseTracking(true);
    m_view->viewport()->installEventFilter(this);

    // Drawn behind the bars.
    m_rule = new QGraphicsRectItem;
    m_rule->setBrush(withAlpha(secondaryColor(palette()), 0.15));
    m_rule->setPen(Qt::NoPen);
    m_rule->setZValue(-1);
    m_rule->hide();
    // The scene exists only because the view above was built on the chart, so this has to come
    // after it. The scene takes ownership of the rectangle.
    chart->scene()->addItem(m_rule);

    m_readOut = textLabel(m_view);
    // Rich text is needed for the bold and line-break tags that readOut() writes.
    m_readOut->setTextFormat(Qt::RichText);
    m_readOut->setAutoFillBackground(false);
    m_readOut->setStyleSheet(QStringLiteral(
        "QLabel { background: rgba(245,245,245,230); border-radius: 8px; padding: 8px; }"));
    m_readOut->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

// Converts the pointer from viewport to scene coordinates and divides its distance from the plot's
// left edge by the width of one month. With 12 months on a 600 pixel plot a slot is 50, so 130
// pixels in gives index 2, the third month. Outside the plot, or when the pointer leaves, the
// selection is cleared.
bool MonthlyChart::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            const QPointF position = static_cast<QMouseEvent*>(event)->position();
            QChart* chart = m_view->chart();
            const QRectF plot = chart->plotArea();
            const QPointF scene = m_view->mapToScene(position.toPoint());
            std::optional<std::size_t> month;
            if (plot.contains(scene) && !m_months.empty()) {
                const double slot = plot.width() / static_cast<double>(m_months.size());
                const auto index = static_cast<std::size_t>((scene.x() - plot.left()) / slot);
                // The pointer can stand exactly on the plot's right edge, which still counts as
                // inside but gives an index equal to the number of months.
                if (index < m_months.size())
                    month = index;
            }
            select(month);
        } else if (event->type() == QEvent::Leave) {
            select(std::nullopt);
        }
    }
    // The event is passed on, so the view still handles it as usual.
    return QWidget::eventFilter(watched, event);
}

// Can be called without a pointer event; an index past the last month counts as no selection.
// Positions are read from the plot area on each call, so a highlight already showing does not move
// by itself when the widget is resized.
void MonthlyChart::select(std::optional<std::size_t> month)
{
    if (month && *month >= m_months.size())
        month.reset();
    // Stored before the text is set further down, because readOut() takes its month from this
    // field.
    m_selected = month;
    if (!month) {
        m_rule->hide();
        m_readOut->hide();
        return;
    }
    const QRectF plot = m_view->chart()->plotArea();
    const double slot = plot.width() / static_cast<double>(m_months.size());
    const double centre = plot.left() + slot * (static_cast<double>(*month) + 0.5);
    // The highlight is 36 wide whatever the slot's width. With slots of 50, index 2 has its centre
    // 125 from the plot's left edge, and the band runs from 107 to 143.
    m_rule->setRect(centre - 18, plot.top(), 36, plot.height());
    m_rule->show();
    m_readOut->setText(readOut());
    m_readOut->adjustSize();
    // Above the rule's top, centred on it, moved sideways to stay inside the plot.
    const QPoint top = m_view->mapFromScene(QPointF(centre, plot.top()));
    const QPoint left = m_view->mapFromScene(plot.topLeft());
    const QPoint right = m_view->mapFromScene(plot.topRight());
    int x = top.x() - m_readOut->width() / 2;
    // A read-out wider than the plot would put the upper bound below the lower one, which
    // std::clamp does not allow; the inner max then pins it to the left edge. With the plot from
    // 60 to 660 and a text 140 wide, a centre at 85 gives 15, moved to 60.
    x = std::clamp(x, left.x(), std::max(left.x(), right.x() - m_readOut->width()));
    m_readOut->move(x, std::max(0, top.y()));
    m_readOut->show();
    m_readOut->raise();
}

QString MonthlyChart::readOut() const
{
    if (!m_selected)
        return {};
    const auto& month = m_months[*m_selected];
    // The three values are filled in by one arg() call, so a percent sign inside one of them is
    // not taken for another placeholder.
    return QStringLiteral("<b>%1</b><br>Intäkter %2<br>Kostnader %3")
        .arg(qs(Overview::monthName(month.start.month())),
             qs(month.income.formatted()),
             qs(month.costs.formatted()));
}

// --- Bank and cash ---

CashChart::CashChart(const std::vector<OverviewFigures::BalancePoint>& points,
                     const FiscalYear& year,
                     QWidget* parent)
    : QWidget(parent)
{
    auto* line = new QLineSeries;
    auto* baseline = new QLineSeries;
    double low = 0;
    double high = 0;
    // A balance holds from its day until the next day with postings: the curve steps.
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto& point = points[i];
        const auto x = static_cast<double>(chartDate(point.day));
        if (i > 0) {
            line->append(x, kronor(points[i - 1].balance));
            baseline->append(x, 0);
        }
        line->append(x, kronor(point.balance));
        baseline->append(x, 0);
        low = std::min(low, kronor(point.balance));
        high = std::max(high, kronor(point.balance));
    }
    QPen pen(accent());
    pen.setWidthF(2);
    line->setPen(pen);
    auto* area = new QAreaSeries(line, baseline);
    // The area does not own the curves that bound it.
    line->setParent(area);
    baseline->setParent(area);
    QLinearGradient gradient(QPointF(0, 0), QPointF(0, 1));
    // In this mode 0 and 1 are the top and bottom of the filled shape, so the fade follows its
    // height and not pixels.
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, withAlpha(accent(), 0.25));
    gradient.setColorAt(1, withAlpha(accent(), 0.02));
    area->setBrush(gradient);
    area->setPen(Qt::NoPen);

    auto* chart = plainChart();
    chart->addSeries(area);
    // The line drawn again on top of the area, in the same points.
    auto* curve = new QLineSeries;
    curve->append(line->points());
    curve->setPen(pen);
    chart->addSeries(curve);
    chart->legend()->hide();

    auto* x = new QCategoryAxis;
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // Labels every second month on its first day. A year starting on 15 March begins the loop at 1
    // March, which lies before the axis and is skipped, so the first label is May.
    for (Day month = year.start.startOfMonth(); month <= year.end; month = month.addingMonths(2))
        if (month >= year.start)
            x->append(qs(Overview::shortMonthName(month.month())),
                      static_cast<double>(chartDate(month)));
    x->setRange(static_cast<double>(chartDate(year.start)),
                static_cast<double>(chartDate(year.end)));
    chart->addAxis(x, Qt::AlignBottom);
    auto* y = amountAxis(low, high);
    chart->addAxis(y, Qt::AlignLeft);
    for (auto* series :
         {static_cast<QAbstractSeries*>(area), static_cast<QAbstractSeries*>(curve)}) {
        // A series can be attached only to an axis that its chart already holds, so both axes and
        // both series are added before this loop.
        series->attachAxis(x);
        series->attachAxis(y);
    }

    auto* view = new QChartView(chart);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(plotHeight);
    view->setMaximumHeight(plotHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
}

// --- Cost ring ---

CostRing::CostRing(const std::vector<OverviewFigures::CostShare>& costs,
                   Money total,
                   QWidget* parent)
    : QWidget(parent)
{
    const auto& palette = costPalette();
    auto* series = new QPieSeries;
    // The pie fills the plot, at most 170 across, so the hole is at most about 105 wide. That is
    // little more than holeWidth; change side, hole size and holeWidth together.
    series->setHoleSize(0.62);
    series->setPieSize(1.0);
    for (std::size_t i = 0; i < costs.size(); ++i) {
        auto* slice = series->append(qs(costs[i].title), kronor(costs[i].amount));
        slice->setColor(palette[i % palette.size()]);
        slice->setBorderColor(palette.front().lighter(300));
        slice->setBorderWidth(1);
    }
    auto* chart = plainChart();
    chart->addSeries(series);
    chart->legend()->hide();
    auto* view = new QChartView(chart);
    view->setRenderHint(QPainter::Antialiasing);
    view->setFixedSize(side, side);

    auto* centre = new QWidget(view);
    auto* centreColumn = new QVBoxLayout(centre);
    centreColumn->setContentsMargins(0, 0, 0, 0);
    centreColumn->setSpacing(0);
    auto* totalTitle = textLabel(QStringLiteral("Totalt"));
    totalTitle->setAlignment(Qt::AlignCenter);
    setSecondary(totalTitle);
    m_totalText = qs(Overview::axisKronor(kronor(total)));
    m_total = new ElidedLabel;
    m_total->setAlignment(Qt::AlignCenter);
    m_unit = textLabel();
    m_unit->setAlignment(Qt::AlignCenter);
    QFont bold = m_total->font();
    bold.setBold(true);
    bold.setFamily(QStringLiteral("DejaVu Sans"));
    // The total fits the hole: a long one is set smaller, down to the caption's size, then its
    // unit goes on a line of its own ("1 000 000 000" over "mn kr"); only a number that is still
    // too wide is shortened with an ellipsis, whole on hover.
    const double smallest =
        std::min(bold.pointSizeF(), textFont(TextStyle::caption, bold).pointSizeF());
    // Shrinks in half-point steps until the text fits, stopping exactly at the smallest size. The
    // text may still be too wide then, so the caller measures again.
    const auto fitted = [&](const QString& text) {
        QFont font = bold;
        while (font.pointSizeF() > smallest
               && QFontMetrics(font).horizontalAdvance(text) > holeWidth)
            font.setPointSizeF(std::max(smallest, font.pointSizeF() - 0.5));
        return font;
    };
    QFont font = fitted(m_totalText);
    // Swedish groups digits with a no-break space, so the first ordinary space is the one before
    // the unit. A text without one gives -1 and stays on one line.
    const qsizetype unitAt = m_totalText.indexOf(QLatin1Char(' '));
    if (QFontMetrics(font).horizontalAdvance(m_totalText) > holeWidth && unitAt > 0) {
        // Fitting starts over from the full size, so the number alone may end up larger than
        // number and unit together did.
        font = fitted(m_totalText.left(unitAt));
        m_total->setFullText(m_totalText.left(unitAt));
        m_unit->setText(m_totalText.mid(unitAt + 1));
    } else {
        m_total->setFullText(m_totalText);
        m_unit->hide();
    }
    m_total->setFont(font);
    m_unit->setFont(font);
    centreColumn->addStretch(1);
    centreColumn->addWidget(totalTitle);
    centreColumn->addWidget(m_total);
    centreColumn->addWidget(m_unit);
    centreColumn->addStretch(1);
    // Placed by hand over the view, outside any layout. 35 to 135 across and 50 to 120 down both
    // centre on 85, half of side; the 50 and 70 do not follow side if it changes.
    centre->setGeometry((side - holeWidth) / 2, 50, holeWidth, 70);

    constexpr int listWidth = 320;
    auto* list = new QWidget;
    list->setMaximumWidth(listWidth);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    for (std::size_t i = 0; i < costs.size(); ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        QPixmap dot(9, 9);
        // A new pixmap has undefined content, so the corners around the circle must be cleared
        // first.
        dot.fill(Qt::transparent);
        {
            // The block ends the painter before the pixmap is handed to the label.
            QPainter painter(&dot);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette[i % palette.size()]);
            painter.drawEllipse(QRectF(0, 0, 9, 9));
        }
        auto* circle = textLabel();
        circle->setPixmap(dot);
        row->addWidget(circle);
        auto* title = new ElidedLabel(qs(costs[i].title));
        title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        row->addWidget(title, 1);
        row->addSpacing(12);
        auto* amount = textLabel(qs(costs[i].amount.formatted()));
        // The title keeps its whole width beside the amount while the list's width allows; past
        // that (the largest amounts) it gives way, whole on hover, and the amount stays whole.
        const int besideTitle = 9 + 3 * row->spacing() + 12 + amount->sizeHint().width();
        // With an amount 90 wide, 135 is taken beside the title and 185 is left: a title of 140
        // keeps 140, one of 230 may shrink to 185. An amount too wide for the list gives a minimum
        // of 0, not a negative one.
        title->setMinimumWidth(std::clamp(listWidth - besideTitle, 0, title->sizeHint().width()));
        setSecondary(amount);
        row->addWidget(amount);
        rows->addLayout(row);
    }

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
    layout->addWidget(view, 0, Qt::AlignVCenter);
    layout->addWidget(list, 1, Qt::AlignVCenter);
}

QString CostRing::totalText() const
{
    return m_totalText;
}

} // namespace varnolt
