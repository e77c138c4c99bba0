#pragma once

#include <optional>
#include <vector>

#include <QColor>
#include <QWidget>

#include "core/books/FiscalYear.h"
#include "core/reports/Dashboard.h"

class QLabel;
class QGraphicsRectItem;

class QChartView;
class QChart;

namespace varnolt {

class ElidedLabel;

// Where a day stands on a chart's time axis: 12:00 of that day in the user's own time zone.
qint64 chartDate(Day day);

// Axis values for a range that includes zero: round steps, about five of them.
std::vector<double> axisValues(double low, double high);

// The six colours of the cost ring, in order.
const std::vector<QColor>& costPalette();

// "Intäkter och kostnader per månad": two bars a month, and a rule with a read-out of the month
// under the pointer.
class MonthlyChart : public QWidget
{
    Q_OBJECT

public:
    explicit MonthlyChart(std::vector<OverviewFigures::Month> months, QWidget* parent = nullptr);

    static constexpr int plotHeight = 240;

    // The month under the pointer, by its index; none outside the months.
    std::optional<std::size_t> selectedMonth() const { return m_selected; }

    void select(std::optional<std::size_t> month);

    QString readOut() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<OverviewFigures::Month> m_months;
    std::optional<std::size_t> m_selected;
    QChartView* m_view;
    QGraphicsRectItem* m_rule;
    QLabel* m_readOut;
};

// "Pengar på bank och i kassa": the balance of bank and cash over the whole fiscal year.
class CashChart : public QWidget
{
    Q_OBJECT

public:
    CashChart(const std::vector<OverviewFigures::BalancePoint>& points,
              const FiscalYear& year,
              QWidget* parent = nullptr);

    static constexpr int plotHeight = 200;
};

// "Vart pengarna går": the cost groups as a ring with the total in its centre, and their list.
class CostRing : public QWidget
{
    Q_OBJECT

public:
    // `total` is the shares' sum, added where overflow is caught.
    CostRing(const std::vector<OverviewFigures::CostShare>& costs,
             Money total,
             QWidget* parent = nullptr);

    // The ring's width and height; its list beside it is no taller for six groups.
    static constexpr int side = 170;
    // The width of the hole the total stands in.
    static constexpr int holeWidth = 100;

    // The total as it is meant to read, whether or not it had to be shortened.
    QString totalText() const;

private:
    QString m_totalText;
    // The total's number, and its unit when it takes a line of its own.
    ElidedLabel* m_total;
    QLabel* m_unit;
};

} // namespace varnolt
