#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>
#include <QString>

#include "core/foundation/Uuid.h"
#include "ui/Background.h"
#include "ui/FileExport.h"
#include "ui/RunningWork.h"

namespace varnolt {

// A file made for saving, and what the audit log records once it is saved (nothing when the save
// is cancelled or fails).
struct PreparedExport
{
    ExportedFile file;
    std::optional<std::string> logged;
    // A file already on the disk whose bytes are saved in place of `file.document.data` (the
    // yearly archive, never held in memory), and what keeps it there until it is written.
    std::filesystem::path source;
    std::shared_ptr<const void> keep;
};

// One action of "Export och arkiv" for one company, from its start to the saved file. It outlives
// the screen that started it: a user who opens another screen meanwhile still gets the save dialog
// when the file is made, and a failure in an alert over the window; the screen made again for the
// company finds it running and shows it. One runs per company at a time.
class ArchiveRun : public QObject
{
    Q_OBJECT

public:
    // The run of the company, null when none.
    static ArchiveRun* running(const Uuid& company);
    // Starts a run for the company, shown on `screen` while it lives; the save dialog and alerts
    // go over `screen`, or over its window once it has gone. While the file is made or written,
    // every screen tells `working` ("Skapar årsarkiv…", RunningWork). Without a screen (it went
    // as the user chose the place) it ends over `window`.
    static ArchiveRun* start(const Uuid& company,
                             SaveLocationPicker picker,
                             QWidget* screen,
                             QString working,
                             QWidget* window = nullptr);

    ~ArchiveRun() override;

    // Makes the file off the main thread, asks where it goes, then writes it there and records
    // it (PreparedExport::logged).
    void prepare(std::function<PreparedExport()> prepare,
                 std::function<void(const std::string&)> log);
    // The title of the alert for a failure.
    using FailureTitle = std::function<QString(const std::exception_ptr&)>;

    // Only the write, to a place already chosen; a failure is titled by `titleOf` when given.
    void write(std::function<void()> write, FailureTitle titleOf = {});

    // `screen` shows the run from now on.
    void show(QWidget* screen);

    // Making or writing the file; false while the save dialog is open.
    bool isBusy() const { return m_busy; }

signals:
    void busyChanged(bool busy);
    // The run is over: saved (null), cancelled (null) or failed, with the alert's title.
    void ended(std::exception_ptr error, const QString& title);

private:
    ArchiveRun(const Uuid& company, SaveLocationPicker picker, QWidget* screen, QString working);

    void offer(PreparedExport prepared, std::function<void(const std::string&)> log);
    void setBusy(bool busy);
    void end(std::exception_ptr error, const QString& title);
    QWidget* dialogParent() const;

    Uuid m_company;
    SaveLocationPicker m_picker;
    QPointer<QWidget> m_screen;
    QPointer<QWidget> m_window;
    bool m_busy = false;
    QString m_working;
    std::unique_ptr<RunningWork::Told> m_told;
    BackgroundWork m_background;
};

} // namespace varnolt
