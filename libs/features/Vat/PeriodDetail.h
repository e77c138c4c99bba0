#pragma once

#include <QScrollArea>
#include <QString>

#include "core/foundation/Day.h"
#include "core/vat/VatReport.h"
#include "core/vat/VatReturn.h"
#include "features/Vat/VatPeriods.h"

class QColor;
class QPalette;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace varnolt {

// The colour of a status or notice on this palette.
QColor statusColor(StatusColor color, const QPalette& palette);

// The VAT screen's detail pane: one period's header, its problem or its notices, boxes, VAT to pay
// and actions, and the note on filing. It keeps nothing: the screen shows it again with each new
// state and asks for the three actions through its signals.
class PeriodDetail : public QScrollArea
{
    Q_OBJECT

public:
    explicit PeriodDetail(QWidget* parent = nullptr);

    // Builds the pane anew; `state` may be null. While one of the two writing actions runs,
    // `working` says what it does: both stay disabled and the busy line under them says so.
    void present(const VatReportingPeriod& period,
                 const VatPeriodState* state,
                 Day today,
                 const QString& working = {});

    // Null while the pane shows no actions.
    QPushButton* settleButton() const { return m_settle; }

    // "Avräknad" in place of the settle button once the period is settled; null otherwise.
    QLabel* settledLabel() const { return m_settled; }

    QPushButton* exportButton() const { return m_export; }

    QPushButton* declareButton() const { return m_declare; }

    // The texts of the notices, in order (problem, settlement problem and warnings).
    QStringList notices() const;
    // "05 Momspliktig försäljning … 1 000 kr" per listed box, then the result row.
    QStringList boxRows() const;

signals:
    void settleRequested();
    void exportRequested();
    void declaredRequested();

private:
    QWidget* m_page = nullptr;
    QPushButton* m_settle = nullptr;
    QLabel* m_settled = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_declare = nullptr;
};

} // namespace varnolt
