#include "ui/ExportReportButton.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

#include <QLocale>
#include <QProgressBar>
#include <QTimer>

#include "core/foundation/Error.h"
#include "ui/ErrorAlert.h"
#include "ui/Icons.h"
#include "ui/QtText.h"
#include "ui/ReportPages.h"
#include "ui/RunningWork.h"

namespace varnolt {

namespace {

ExportReportButton::DocumentCapture capturing(ExportReportButton::DocumentFunction document)
{
    return [document = std::move(document)]() -> ExportReportButton::DocumentFunction {
        auto built = std::make_shared<const ReportDocument>(document());
        return [built] {
            return *built;
        };
    };
}

} // namespace

// Pages done and the page count, written by the worker and read by the dialog's timer.
struct ExportProgress
{
    std::atomic<int> done = 0;
    std::atomic<int> count = 0;
};

// One export from the press to the written file. It outlives the item that started it, so that
// leaving the screen never throws the work away unseen: its progress dialog stands over the window,
// the save dialog still follows, and a failure is said over the window once the item is gone.
class ExportReportButton::Run : public QObject
{
public:
    // When it ends, with its error; null when written or cancelled.
    using Ended = std::function<void(std::exception_ptr)>;

    // `window` holds the progress dialog and, once the screen has gone, the save dialog and the
    // alert.
    // `working` is what every screen tells while it makes the PDF (RunningWork).
    Run(QWidget* screen, QWidget* window, SaveLocationPicker picker, QString key, QString working)
        : m_screen(screen)
        , m_window(window)
        , m_picker(std::move(picker))
        , m_key(std::move(key))
        , m_working(std::move(working))
    {
        if (!m_key.isEmpty())
            running()[m_key] = this;
    }

    ~Run() override
    {
        const auto found = running().find(m_key);
        if (found != running().end() && found->second == this)
            running().erase(found);
    }

    // The run of that key, null when none.
    static Run* of(const QString& key)
    {
        if (key.isEmpty())
            return nullptr;
        const auto found = running().find(key);
        return found == running().end() ? nullptr : found->second;
    }

    // `follower` is the item told when it ends: the last one made for the same report.
    void setEnded(Ended ended, const QObject* follower)
    {
        m_ended = std::move(ended);
        m_follower = follower;
    }

    // The item lets go when it goes; one made after it that follows the run keeps it.
    void release(const QObject* follower)
    {
        if (m_follower != follower)
            return;
        m_ended = nullptr;
        m_follower = nullptr;
    }

    void setScreen(QWidget* screen) { m_screen = screen; }

    QProgressDialog* progress() const { return m_progress; }

    void buildThenAsk(DocumentFunction build)
    {
        // Without pages yet: the dialog shows that it works, and its Avbryt stops before the
        // save dialog.
        showProgress();
        m_background.run(
            [build = std::move(build)](
                const std::stop_token& stop) -> std::shared_ptr<const ReportDocument> {
                auto document = std::make_shared<const ReportDocument>(build());
                return stop.stop_requested() ? nullptr : document;
            },
            [this](const std::shared_ptr<const ReportDocument>& document) {
                // The progress box is gone before the save dialog opens.
                closeProgress();
                if (!document) {
                    end(nullptr);
                    return;
                }
                const auto path = m_picker(dialogParent(),
                                           qs(ReportPDF::filename(document->title)),
                                           nameFilter(UniformType::pdf()));
                if (!path) {
                    end(nullptr);
                    return;
                }
                write([document] { return *document; }, *path);
            },
            [this](std::exception_ptr error) { end(error); });
    }

    void write(DocumentFunction build, const QString& path)
    {
        auto progress = showProgress();
        m_background.run(
            [build = std::move(build), progress, path](std::stop_token stop) {
                const ReportDocument document = build();
                if (stop.stop_requested())
                    return false;
                const QByteArray pdf = ReportPDF::render(document, [&](int done, int count) {
                    progress->count = count;
                    progress->done = done;
                    return !stop.stop_requested();
                });
                // Stopped: nothing is written, and an earlier file of that name stays as it was.
                if (stop.stop_requested())
                    return false;
                if (pdf.isEmpty())
                    throw FileExportError("Det gick inte att skapa PDF-filen.");
                writeDocument(
                    path, std::string_view(pdf.constData(), static_cast<std::size_t>(pdf.size())));
                return true;
            },
            [this](bool) { end(nullptr); },
            [this](std::exception_ptr error) { end(error); });
    }

private:
    static std::map<QString, Run*>& running()
    {
        static std::map<QString, Run*> runs;
        return runs;
    }

    QWidget* dialogParent() const
    {
        if (m_screen)
            return m_screen;
        return m_window;
    }

    std::shared_ptr<ExportProgress> showProgress()
    {
        auto progress = std::make_shared<ExportProgress>();
        // Over the window, not the screen: it stays where the user can find it when the screen
        // goes.
        auto* dialog = new QProgressDialog(m_window ? m_window.data() : m_screen.data());
        // Its own bar, to be held while its value is set (below).
        auto* bar = new QProgressBar(dialog);
        dialog->setBar(bar);
        // Not modal: a modal progress dialog runs the event loop inside every update.
        dialog->setWindowModality(Qt::NonModal);
        dialog->setWindowTitle(QStringLiteral("Exportera PDF"));
        dialog->setLabelText(QStringLiteral("Skapar PDF…"));
        dialog->setCancelButtonText(QStringLiteral("Avbryt"));
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        // A short export finishes before the dialog would show.
        dialog->setMinimumDuration(400);
        dialog->setRange(0, 0);
        dialog->setValue(0);
        // The box keeps one size while its count grows, so "Avbryt" stays where the pointer is:
        // wide enough from the start for the longest count it may show.
        const QString widest = QStringLiteral("Skapar PDF: 8 888 888 av 8 888 888 sidor klara");
        dialog->setMinimumWidth(dialog->sizeHint().width()
                                + dialog->fontMetrics().horizontalAdvance(widest)
                                - dialog->fontMetrics().horizontalAdvance(dialog->labelText()));
        m_progress = dialog;
        m_told = std::make_unique<RunningWork::Told>(m_working);
        // The dialog follows the pages at most every 50 ms and only when the percentage moves:
        // each change lays out and paints its texts on the main thread, which shares Qt's font
        // lock with the threads that write the pages.
        auto* timer = new QTimer(dialog);
        connect(timer, &QTimer::timeout, dialog, [dialog, bar, progress, shown = -1]() mutable {
            const int count = progress->count;
            if (count == 0)
                return;
            const int done = progress->done;
            const int percent = static_cast<int>(std::int64_t{done} * 100 / count);
            if (percent == shown)
                return;
            shown = percent;
            dialog->setMaximum(count);
            // QProgressBar::setValue repaints at once; with updates off it leaves the bar to the
            // next paint of the window instead.
            bar->setUpdatesEnabled(false);
            dialog->setValue(done);
            bar->setUpdatesEnabled(true);
            dialog->setLabelText(QStringLiteral("Skapar PDF: %1 av %2 sidor klara")
                                     .arg(QLocale(QLocale::Swedish).toString(done),
                                          QLocale(QLocale::Swedish).toString(count)));
        });
        timer->start(50);
        connect(dialog, &QProgressDialog::canceled, this, [this] { m_background.stop(); });
        return progress;
    }

    void closeProgress()
    {
        // Deleted at once, not closed: a closed progress dialog's own timer could show it again
        // over the dialog that follows.
        QWidget* progress = m_progress.data();
        m_progress.clear();
        delete progress;
        m_told.reset();
    }

    void end(std::exception_ptr error)
    {
        closeProgress();
        if (m_ended) {
            m_ended(error);
        } else if (error && m_window) {
            // The item has gone with its screen: the failure is said over the window.
            ErrorAlert::ofWindow(m_window).setError(error,
                                                    QStringLiteral("Kan inte exportera rapporten"));
        }
        deleteLater();
    }

    QPointer<QWidget> m_screen;
    QPointer<QWidget> m_window;
    SaveLocationPicker m_picker;
    QString m_key;
    Ended m_ended;
    const QObject* m_follower = nullptr;
    QPointer<QProgressDialog> m_progress;
    QString m_working;
    std::unique_ptr<RunningWork::Told> m_told;
    BackgroundWork m_background;
};

ExportReportButton::ExportReportButton(DocumentFunction document,
                                       QWidget* parent,
                                       SaveLocationPicker picker)
    : ExportReportButton(capturing(std::move(document)), parent, std::move(picker))
{}

ExportReportButton::ExportReportButton(DocumentCapture capture,
                                       QWidget* parent,
                                       SaveLocationPicker picker)
    : QAction(symbolIcon("square.and.arrow.up"), QStringLiteral("Exportera PDF…"), parent)
    , m_parent(parent)
    , m_capture(std::move(capture))
    , m_picker(std::move(picker))
    , m_alert(new ErrorAlert(parent))
{
    m_alert->setParent(this);
    connect(this, &QAction::triggered, this, &ExportReportButton::press);
}

ExportReportButton::~ExportReportButton()
{
    // The export goes on without the item.
    if (m_run)
        m_run->release(this);
}

QProgressDialog* ExportReportButton::progressDialog() const
{
    return m_run ? m_run->progress() : nullptr;
}

void ExportReportButton::setRunKey(QString key)
{
    m_runKey = std::move(key);
    if (!m_exporting)
        follow(Run::of(m_runKey));
}

void ExportReportButton::follow(Run* run)
{
    if (!run)
        return;
    m_run = run;
    run->setScreen(m_parent);
    m_exporting = true;
    setEnabled(false);
    run->setEnded(
        [this](std::exception_ptr error) {
            m_run = nullptr;
            if (error) {
                fail(error);
                return;
            }
            ended();
            emit finished();
        },
        this);
}

QString ExportReportButton::working() const
{
    if (m_documentTitle.empty())
        return QStringLiteral("Skapar PDF…");
    return QStringLiteral("Skapar %1…").arg(qs(ReportPDF::filename(m_documentTitle)));
}

QWidget* ExportReportButton::screenWindow() const
{
    return m_parent != nullptr ? m_parent->window() : nullptr;
}

void ExportReportButton::press()
{
    if (m_exporting)
        return;
    m_exporting = true;
    setEnabled(false);
    DocumentFunction build;
    try {
        build = m_capture();
    } catch (const VarnoltError&) {
        // The screen refuses at once, before the user is asked where the file goes.
        fail(std::current_exception());
        return;
    }
    if (m_documentTitle.empty()) {
        // The name is the document's title: it is built first, then offered.
        auto* run = new Run(m_parent, screenWindow(), m_picker, m_runKey, working());
        follow(run);
        run->buildThenAsk(std::move(build));
        return;
    }
    // The save dialog waits in an event loop of its own, where the window may make its screens
    // anew: the screen, and this item with it, may be gone when it returns. Nothing of the item
    // is read after it, unless it is still there.
    const QPointer<ExportReportButton> alive(this);
    const QPointer<QWidget> window = screenWindow();
    const SaveLocationPicker picker = m_picker;
    const QString key = m_runKey;
    const QString shown = working();
    const auto path =
        picker(m_parent, qs(ReportPDF::filename(m_documentTitle)), nameFilter(UniformType::pdf()));
    if (alive.isNull()) {
        // A place chosen all the same is written to, over the window, as any export that outlives
        // its screen; a dialog that went with its screen answered nothing.
        if (path && window)
            (new Run(nullptr, window, picker, key, shown))->write(std::move(build), *path);
        return;
    }
    if (!path) {
        ended();
        emit finished();
        return;
    }
    auto* run = new Run(m_parent, window, m_picker, m_runKey, shown);
    follow(run);
    run->write(std::move(build), *path);
}

void ExportReportButton::fail(std::exception_ptr error)
{
    ended();
    m_alert->setError(error, QStringLiteral("Kan inte exportera rapporten"));
    emit finished();
}

void ExportReportButton::ended()
{
    m_exporting = false;
    setEnabled(true);
}

} // namespace varnolt
