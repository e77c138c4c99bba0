#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "database/AppDatabase.h"
#include "features/Settings/OpeningBalancesEditor.h"

class QPushButton;
class QVBoxLayout;

namespace varnolt {

class ErrorAlert;
class SettingsActionBar;

// "Räkenskapsår": the company's years, newest first, each with its status and "Ingående
// balanser…" (only while open). "Skapa nästa räkenskapsår" adds the year after the latest one,
// "Lägg till tidigare år" the year before the earliest one as the legal form computes it; the
// database checks both against the stored company.
class FiscalYearsView : public QWidget
{
    Q_OBJECT

public:
    explicit FiscalYearsView(AppDatabase database, QWidget* parent = nullptr);

    // The legal form the window hands down; it decides the year before the earliest.
    void setLegalForm(LegalForm legalForm) { m_legalForm = legalForm; }

    LegalForm legalForm() const { return m_legalForm; }

    // Where the opening-balances editor asks for an SIE file.
    void setFilePicker(SIEFilePicker picker) { m_picker = std::move(picker); }

    // The years as last delivered, latest start first.
    const std::vector<FiscalYear>& years() const { return m_years; }

    // The row of a year and its parts; null when the year is not listed.
    QWidget* row(const Uuid& yearId) const;
    QPushButton* openingBalancesButton(const Uuid& yearId) const;

    QPushButton* nextButton() const { return m_next; }

    QPushButton* previousButton() const { return m_previous; }

    ErrorAlert* errorAlert() const { return m_alert; }

    // The open editor sheet, null while none is open.
    OpeningBalancesEditor* editor() const { return m_editor; }

    void createNext();
    void addPrevious();
    OpeningBalancesEditor* openOpeningBalances(const FiscalYear& year);

private:
    void delivered(std::vector<FiscalYear> years);
    void proposed(const std::function<FiscalYear()>& year);
    void create(const FiscalYear& year);

    AppDatabase m_database;
    LegalForm m_legalForm = LegalForm::soleProprietorship;
    SIEFilePicker m_picker = systemSIEFilePicker();
    std::vector<FiscalYear> m_years;
    ErrorAlert* m_alert = nullptr;
    SettingsActionBar* m_bar = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_previous = nullptr;
    QPointer<OpeningBalancesEditor> m_editor;
};

} // namespace varnolt
