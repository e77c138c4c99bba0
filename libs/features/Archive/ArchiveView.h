#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "database/AppDatabase.h"
#include "features/Archive/ArchiveRun.h"
#include "features/Support/Screen.h"
#include "ui/Background.h"
#include "ui/FileExport.h"

class QFrame;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace varnolt {

class ErrorAlert;

// "Export och arkiv": the selected fiscal year taken out of the app as the yearly archive, an SIE
// file, the system documentation or a copy of the database. Each action prepares its file off the
// main thread behind the overlay "Skapar…" (every button disabled, one action at a time), then
// offers it for saving under its proposed name and writes it off the main thread. The copy of the
// database asks for its place first and is copied straight there. The archive, SIE and backup
// exports are recorded in the audit log once their file is in place, never before. An action goes
// on when the user opens another screen (ArchiveRun), and the screen made again shows it running.
class ArchiveView : public Screen
{
    Q_OBJECT

public:
    ArchiveView(AppDatabase database,
                Company company,
                FiscalYear year,
                std::vector<FiscalYear> years,
                SaveLocationPicker picker = systemSaveLocationPicker(),
                QWidget* parent = nullptr);
    ~ArchiveView() override;

    // The company row as it is now: the SIE file and the documentation name it
    // (RootView::companyChanged).
    void setCompany(Company company) { m_company = std::move(company); }

    void createArchive();
    void exportSIE();
    void exportSystemDocumentation();
    void exportBackup();

    // The preparation steps, without widgets.
    static PreparedExport prepareArchive(const AppDatabase& database, const FiscalYear& year);
    static PreparedExport
    prepareSIE(const AppDatabase& database, const Company& company, const FiscalYear& year);
    static PreparedExport prepareSystemDocumentation(const AppDatabase& database,
                                                     const Company& company,
                                                     const FiscalYear& year);
    // "varnolt-<today>.sqlite"
    static std::string backupFilename(const Clock& clock);
    // Copies the database to `path` (refusing a company's own files and folders) and records it; a
    // copy in place whose record fails throws an error that says it is saved.
    static void saveBackup(const AppDatabase& database, const QString& path);

    // "Allt för räkenskapsåret 2024 i en zip-fil: … Spara den till och med 2031-12-31, …"
    static QString archiveDescription(const FiscalYear& year);
    static QString sieDescription(const FiscalYear& year);

    bool isWorking() const { return m_working; }

    QFrame* overlay() const { return m_overlay; }

    const std::vector<QPushButton*>& buttons() const { return m_buttons; }

    const std::vector<QGroupBox*>& sections() const { return m_sections; }

    ErrorAlert* errorAlert() const { return m_error; }

signals:
    // An action has ended: saved, cancelled or failed.
    void actionFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void run(std::function<PreparedExport()> prepare, const QString& working);
    // Shows the company's running action, if any.
    void follow(ArchiveRun* run);
    void ended(const std::exception_ptr& error, const QString& title);
    // `overlaid`: "Skapar…" over the form; not while a dialog asks where the file goes.
    void setWorking(bool working, bool overlaid = true);
    void placeOverlay();

    AppDatabase m_database;
    Company m_company;
    FiscalYear m_year;
    std::vector<FiscalYear> m_years;
    SaveLocationPicker m_picker;
    bool m_working = false;
    std::vector<QPushButton*> m_buttons;
    std::vector<QGroupBox*> m_sections;
    QFrame* m_overlay = nullptr;
    ErrorAlert* m_error = nullptr;
};

} // namespace varnolt
