#pragma once

#include <exception>
#include <functional>
#include <optional>

#include <QWidget>

#include "core/books/FiscalYear.h"
#include "core/foundation/Money.h"
#include "database/AppDatabase.h"
#include "database/YearEndStatus.h"
#include "ui/Background.h"

class QLabel;
class QPushButton;

namespace varnolt {

class LoadingState;
class MoneyField;
class StepCard;

// The checklist's corporate-tax card: the year's tax worked out line by line as in INK2S from the
// books and three typed figures, booked with one write; once booked, what is booked and whether the
// books still call for it.
class CorporateTaxStep : public QWidget
{
    Q_OBJECT

public:
    using ErrorSink = std::function<void(std::exception_ptr)>;

    CorporateTaxStep(AppDatabase database,
                     FiscalYear year,
                     ErrorSink error,
                     QWidget* parent = nullptr);

    // Draws the step for the latest status; the typed figures stay.
    void setStatus(const YearEndStatus& status, int number);

    bool isDone() const;

    bool isBusy() const { return m_busy; }

    StepCard* card() const { return m_card; }

    MoneyField* standardIncomeField() const { return m_standardIncome; }

    MoneyField* deficitField() const { return m_deficit; }

    MoneyField* allocationField() const { return m_allocation; }

    QPushButton* maximumButton() const { return m_maximum; }

    QPushButton* bookButton() const { return m_book; }

    // Stands in for the button while the tax is booked.
    LoadingState* bookingState() const { return m_bookingState; }

    // The calculation's shown lines, "label: amount" (inputs as typed, the divider as "—").
    QStringList lines() const;
    // The booked summary's texts, the warning included; empty while the calculation shows.
    QStringList bookedTexts() const;
    // The calculation's notice on amounts out of range; empty when there is none.
    QString overflowText() const;

    void book();

signals:
    // A booking started or ended.
    void busyChanged(bool busy);

private:
    void refresh();
    // Widens the amounts' column to its widest amount, typed ones included.
    void fitAmountColumn();
    void setBusy(bool busy);

    AppDatabase m_database;
    FiscalYear m_year;
    ErrorSink m_error;
    std::optional<YearEndStatus> m_status;
    bool m_busy = false;

    StepCard* m_card = nullptr;
    // The calculation or the booked summary.
    QWidget* m_pages = nullptr;
    QWidget* m_calculation = nullptr;
    QWidget* m_booked = nullptr;
    QWidget* m_grid = nullptr;
    MoneyField* m_standardIncome = nullptr;
    MoneyField* m_deficit = nullptr;
    MoneyField* m_allocation = nullptr;
    QPushButton* m_maximum = nullptr;
    QPushButton* m_book = nullptr;
    LoadingState* m_bookingState = nullptr;
    QLabel* m_overflow = nullptr;
    QLabel* m_bookedText = nullptr;
    QLabel* m_bookedWarning = nullptr;

    // Label and amount of each value line, by line number 1-11.
    struct Line
    {
        QLabel* label = nullptr;
        QWidget* value = nullptr;
    };

    Line m_lines[12];
    BackgroundWork m_background;
};

} // namespace varnolt
