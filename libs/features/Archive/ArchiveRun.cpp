#include "features/Archive/ArchiveRun.h"

#include <map>

#include <QMetaMethod>
#include <QWidget>

#include "ui/ErrorAlert.h"

namespace varnolt {

namespace {

// The runs by company; touched on the main thread only.
std::map<std::string, ArchiveRun*>& runs()
{
    static std::map<std::string, ArchiveRun*> all;
    return all;
}

} // namespace

ArchiveRun* ArchiveRun::running(const Uuid& company)
{
    const auto found = runs().find(company.text());
    return found == runs().end() ? nullptr : found->second;
}

ArchiveRun* ArchiveRun::start(const Uuid& company,
                              SaveLocationPicker picker,
                              QWidget* screen,
                              QString working,
                              QWidget* window)
{
    if (running(company))
        return nullptr;
    auto* run = new ArchiveRun(company, std::move(picker), screen, std::move(working));
    if (window)
        run->m_window = window;
    runs()[company.text()] = run;
    return run;
}

ArchiveRun::ArchiveRun(const Uuid& company,
                       SaveLocationPicker picker,
                       QWidget* screen,
                       QString working)
    : m_company(company)
    , m_picker(std::move(picker))
    , m_working(std::move(working))
{
    show(screen);
}

ArchiveRun::~ArchiveRun()
{
    const auto found = runs().find(m_company.text());
    if (found != runs().end() && found->second == this)
        runs().erase(found);
}

void ArchiveRun::show(QWidget* screen)
{
    m_screen = screen;
    // The window outlives the screen: a visit to another screen deletes only the screen.
    if (screen && screen->window() != screen)
        m_window = screen->window();
}

QWidget* ArchiveRun::dialogParent() const
{
    if (m_screen)
        return m_screen;
    return m_window;
}

void ArchiveRun::setBusy(bool busy)
{
    m_busy = busy;
    // Not while the save dialog waits for the user: nothing runs then.
    if (!busy)
        m_told.reset();
    else if (!m_told)
        m_told = std::make_unique<RunningWork::Told>(m_working);
    emit busyChanged(busy);
}

void ArchiveRun::prepare(std::function<PreparedExport()> prepare,
                         std::function<void(const std::string&)> log)
{
    setBusy(true);
    m_background.run(
        std::move(prepare),
        [this, log = std::move(log)](PreparedExport prepared) mutable {
            offer(std::move(prepared), std::move(log));
        },
        [this](std::exception_ptr error) { end(error, QStringLiteral("Kan inte göra exporten")); });
}

void ArchiveRun::offer(PreparedExport prepared, std::function<void(const std::string&)> log)
{
    // The save dialog is the user's turn: nothing is being made while it is open.
    setBusy(false);
    const auto path = m_picker(dialogParent(),
                               QString::fromStdString(prepared.file.document.filename),
                               nameFilter(prepared.file.contentType));
    if (!path) {
        // A copy of the whole database may be freed with it.
        BackgroundWork::release(std::move(prepared.keep));
        end(nullptr, {});
        return;
    }
    // A year's archive is large and the disk may be slow: the file is written off the main
    // thread. The export is recorded only once the file is saved.
    write([prepared = std::make_shared<PreparedExport>(std::move(prepared)),
           log = std::move(log),
           path = *path] {
        if (prepared->source.empty())
            writeDocument(path, prepared->file.document.data);
        else
            copyDocument(path, prepared->source);
        // The working folder goes here, on the worker.
        prepared->keep.reset();
        if (prepared->logged && log)
            log(*prepared->logged);
    });
}

void ArchiveRun::write(std::function<void()> write, FailureTitle titleOf)
{
    setBusy(true);
    m_background.write(
        std::move(write), [this, titleOf = std::move(titleOf)](std::exception_ptr error) {
            end(error, error && titleOf ? titleOf(error) : QStringLiteral("Kan inte spara filen"));
        });
}

void ArchiveRun::end(std::exception_ptr error, const QString& title)
{
    m_busy = false;
    m_told.reset();
    runs().erase(m_company.text());
    // Every screen that shows the run is told, the last one made or an earlier one still there.
    if (isSignalConnected(QMetaMethod::fromSignal(&ArchiveRun::ended))) {
        emit ended(error, title);
    } else if (error && m_window) {
        // No screen of it is left: the failure is said over the window, never dropped.
        ErrorAlert::ofWindow(m_window).setError(error, title);
    }
    deleteLater();
}

} // namespace varnolt
