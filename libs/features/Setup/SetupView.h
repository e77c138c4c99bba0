#pragma once

#include <exception>
#include <functional>
#include <string>

#include <QPointer>
#include <QWidget>

#include "core/invoicing/Customer.h"
#include "database/AppDatabase.h"
#include "features/Setup/SetupModel.h"
#include "ui/Background.h"
#include "ui/CompanyLookup.h"

class QComboBox;
class QFormLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace varnolt {

class CompanyForm;
class CompanySession;
class DayEdit;
class ErrorAlert;
class LoadingState;

// The first-run set-up in the main window while the database holds no company: a lookup of the
// company's number, then the company form and the first fiscal year, stored by "Kom igång".
class SetupView : public QWidget
{
    Q_OBJECT

public:
    // `session` may be null: then there is no "Avbryt". `registerSettings` reach the EU VAT
    // register. The default first day is read from the database's clock.
    SetupView(AppDatabase database,
              CompanySession* session,
              VatRegisterClient::Settings registerSettings = {},
              QWidget* parent = nullptr);

    const SetupModel& model() const { return m_model; }

    // Return in a lookup field or its arrow button.
    void lookUp();
    // "Fyll i uppgifterna själv".
    void showDetails();
    // "Kom igång".
    void setUp();
    // "Avbryt": opens the first other company that is set up.
    void cancel();

    QStackedWidget* pages() const { return m_pages; }

    QLabel* title() const { return m_title; }

    QLineEdit* largeField() const { return m_largeField; }

    QLineEdit* smallField() const { return m_smallField; }

    QToolButton* largeArrow() const { return m_largeArrow; }

    QProgressBar* largeBusy() const { return m_largeBusy; }

    QLabel* refusal() const { return m_refusal; }

    QLabel* banner() const { return m_banner; }

    QPushButton* manualButton() const { return m_manual; }

    QPushButton* lookupCancelButton() const { return m_lookupCancel; }

    QPushButton* detailsCancelButton() const { return m_detailsCancel; }

    CompanyForm* form() const { return m_form; }

    DayEdit* firstDayPicker() const { return m_firstDay; }

    QComboBox* endMonthPicker() const { return m_endMonth; }

    QLabel* yearLabel() const { return m_yearLabel; }

    QLabel* yearNote() const { return m_yearNote; }

    QPushButton* startButton() const { return m_start; }

    // "Kom igång" is being stored: the buttons wait and the footer's busy line says so.
    bool isSaving() const { return m_savingState != nullptr; }

    ErrorAlert* errorAlert() const { return m_alert; }

private:
    QWidget* buildLookupPage();
    QWidget* buildDetailsPage();
    QWidget* lookupField(bool large);
    void typed(const QString& text);
    void lookupAnswered();
    void refresh();

    AppDatabase m_database;
    CompanySession* m_session;
    VatRegisterClient* m_register = nullptr;
    SetupModel m_model;
    ErrorAlert* m_alert = nullptr;

    QStackedWidget* m_pages = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_smallTitle = nullptr;
    QLineEdit* m_largeField = nullptr;
    QLineEdit* m_smallField = nullptr;
    QToolButton* m_largeArrow = nullptr;
    QToolButton* m_smallArrow = nullptr;
    QProgressBar* m_largeBusy = nullptr;
    QProgressBar* m_smallBusy = nullptr;
    QLabel* m_refusal = nullptr;
    QWidget* m_bannerRow = nullptr;
    QLabel* m_bannerIcon = nullptr;
    QLabel* m_banner = nullptr;
    QPushButton* m_manual = nullptr;
    QPushButton* m_lookupCancel = nullptr;
    QPushButton* m_detailsCancel = nullptr;
    CompanyForm* m_form = nullptr;
    DayEdit* m_firstDay = nullptr;
    QFormLayout* m_yearRows = nullptr;
    QComboBox* m_endMonth = nullptr;
    QLabel* m_yearLabel = nullptr;
    QLabel* m_yearNote = nullptr;
    QPushButton* m_start = nullptr;
    QHBoxLayout* m_footer = nullptr;
    LoadingState* m_savingState = nullptr;
    BackgroundWork m_background;
};

} // namespace varnolt
