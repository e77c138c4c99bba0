#pragma once

#include <optional>
#include <string_view>

#include <QString>

#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "database/AppDatabase.h"
#include "features/Support/Screen.h"
#include "ui/Background.h"
#include "ui/FileExport.h"

class QTabWidget;

namespace varnolt {

class ReportTab;

// "Rapporter": one tab per ledger report of the selected fiscal year. The chosen tab is one
// preference for the whole app, kept under "selectedReport"; the shown tab's toolbar items stand in
// the screen's toolbar.
class ReportsView : public Screen
{
    Q_OBJECT

public:
    enum class Report { journal, generalLedger, trialBalance, incomeStatement, balanceSheet };

    static std::string_view storedText(Report report);
    // The case of that exact name; anything else is the income statement.
    static Report reportFromStoredText(std::string_view text);
    static constexpr const char* settingsKey = "selectedReport";

    ReportsView(const AppDatabase& database,
                const Company& company,
                FiscalYear year,
                const SaveLocationPicker& picker = systemSaveLocationPicker(),
                QWidget* parent = nullptr);

    Report report() const;
    void setReport(Report report);

    QTabWidget& tabs() const { return *m_tabs; }

    ReportTab& tab(Report report) const;

    // Every tab follows the company row (RootView::companyChanged).
    void setCompany(const Company& company);

private:
    void tabChosen(int index);
    void storeChoice(QString stored);

    QTabWidget* m_tabs;
    BackgroundWork m_storing;
};

} // namespace varnolt
