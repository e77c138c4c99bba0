#pragma once

#include <functional>
#include <vector>

#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "database/AppDatabase.h"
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

// A file made for saving. The archive, SIE and backup exports record themselves in the audit log
// as they are made, so the record stands whether or not the user then saves.
struct PreparedExport
{
    ExportedFile file;
};

// "Export och arkiv": the selected fiscal year taken out of the app as the yearly archive, an SIE
// file, the system documentation or a copy of the database. Each action prepares its file off the
// main thread behind the overlay "Skapar…" (every button disabled, one action at a time), then
// offers it for saving under its proposed name and writes it off the main thread.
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
    static PreparedExport prepareBackup(const AppDatabase& database);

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
    void run(std::function<PreparedExport()> prepare);
    void offer(PreparedExport prepared);
    void setWorking(bool working);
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
    BackgroundWork m_background;
};

} // namespace varnolt
