#include "ui/OpeningProgress.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

#include <QCloseEvent>
#include <QDBusConnection>
#include <QDialog>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/Background.h"

namespace varnolt {

namespace {

// Shown only when opening is slow; opening cannot be abandoned half-way, so it has no way out.
class OpeningWindow : public QDialog
{
public:
    explicit OpeningWindow(QWidget* parent)
        : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    {
        setWindowTitle(QStringLiteral("Varnolt"));
        setObjectName(QStringLiteral("openingProgress"));
        auto* layout = new QVBoxLayout(this);
        m_text = new QLabel(openingProgressText(0, 0), this);
        m_text->setWordWrap(true);
        m_text->setMinimumWidth(360);
        m_bar = new QProgressBar(this);
        m_bar->setTextVisible(false);
        m_bar->setRange(0, 0);
        layout->addWidget(m_text);
        layout->addWidget(m_bar);
    }

    void showProgress(int done, int steps)
    {
        m_text->setText(openingProgressText(done, steps));
        // Busy until a step is done: the first step of large books takes seconds, and an empty
        // bar that long reads as stuck.
        if (steps > 0 && done > 0) {
            m_bar->setRange(0, steps);
            m_bar->setValue(done);
        } else {
            m_bar->setRange(0, 0);
        }
    }

    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }

private:
    QLabel* m_text = nullptr;
    QProgressBar* m_bar = nullptr;
};

// Longer than an ordinary open takes, so that one shows no window at all.
constexpr int windowDelayMs = 300;
constexpr int updateMs = 100;

} // namespace

QString openingProgressText(int done, int steps)
{
    if (steps <= 0)
        return QStringLiteral("Öppnar bokföringen…");
    return QStringLiteral(
               "Bokföringen uppdateras för den här versionen av Varnolt (steg %1 av %2). "
               "Stora bokföringar kan ta en stund.")
        .arg(std::min(done + 1, steps))
        .arg(steps);
}

AppDatabase openShowingProgress(const std::filesystem::path& folder, QWidget* parent)
{
    auto progress = std::make_shared<OpeningProgress>();
    std::optional<AppDatabase> opened;
    std::exception_ptr error;
    QEventLoop loop;
    BackgroundWork work;
    work.run(
        [folder, progress] { return AppDatabase::onDisk(folder, systemClock(), progress.get()); },
        [&](AppDatabase database) {
            opened = std::move(database);
            loop.quit();
        },
        [&](std::exception_ptr failure) {
            error = std::move(failure);
            loop.quit();
        });

    // The window is often the first text the program draws, and the font database is read then
    // (every font file known to the system): long enough to hold the event loop for tens of
    // milliseconds. It is shared by all threads, so a worker reads it while the books open, and
    // the window finds it ready. So are the image format plugins, which the first icon would
    // load (some link large libraries), and the session bus, which the menu bar asks whether the
    // desktop shows menus itself: connecting (or finding that there is no bus) waits for Qt's bus
    // thread and the bus's process.
    BackgroundWork fonts;
    fonts.run(
        [] {
            (void)QImageReader::supportedImageFormats();
            (void)QDBusConnection::sessionBus().isConnected();
            const QFontMetrics metrics(QGuiApplication::font());
            return metrics.boundingRect(openingProgressText(0, 1)).width();
        },
        [](int) {},
        [](const std::exception_ptr&) {});

    std::unique_ptr<OpeningWindow> window;
    QTimer update;
    update.setInterval(updateMs);
    QObject::connect(&update, &QTimer::timeout, [&] {
        if (!window)
            window = std::make_unique<OpeningWindow>(parent);
        window->showProgress(progress->done, progress->steps);
        window->show();
    });
    QTimer::singleShot(windowDelayMs, &update, [&update] { update.start(); });
    // Painting and the other programs' signals go on; input waits for the books (Qt keeps it, so
    // nothing typed is lost) and cannot start a second open meanwhile.
    if (!opened && !error)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    update.stop();
    window.reset();
    if (error)
        std::rethrow_exception(error);
    return std::move(*opened);
}

} // namespace varnolt
