#include "ui/OpeningProgress.h"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
        m_text = new QLabel(openingProgressText(0, {}), this);
        m_text->setWordWrap(true);
        m_text->setMinimumWidth(360);
        m_bar = new QProgressBar(this);
        m_bar->setTextVisible(false);
        m_bar->setRange(0, 0);
        layout->addWidget(m_text);
        layout->addWidget(m_bar);
    }

    void showProgress(int done, const std::vector<UpgradeStep>& plan)
    {
        const int steps = static_cast<int>(plan.size());
        m_text->setText(openingProgressText(done, plan));
        // A shown window keeps its size: a step's longer name would be cut at the top and bottom.
        if (const int needed = heightForWidth(width()); needed > height())
            resize(width(), needed);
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

QString upgradeStepName(const UpgradeStep& step)
{
    switch (step.kind) {
    case UpgradeStep::Kind::backup:
        return QStringLiteral("säkerhetskopia av bokföringen");
    case UpgradeStep::Kind::backupCheck:
        return QStringLiteral("kontroll av säkerhetskopian");
    case UpgradeStep::Kind::guardsCheck:
        return QStringLiteral("kontroll av bokföringens skydd");
    case UpgradeStep::Kind::migration:
        break;
    }
    // What each migration brings, as the user would name it.
    static const std::map<std::string, QString> names{
        {"001_initial", QStringLiteral("grundregister för bokföringen")},
        {"002_bas_seed", QStringLiteral("BAS-kontoplanen")},
        {"003_ledger_invariants", QStringLiteral("bokföringens grundregler")},
        {"004_attachments_and_templates", QStringLiteral("underlag och bokföringsmallar")},
        {"005_vat", QStringLiteral("moms")},
        {"006_invoicing", QStringLiteral("fakturering och leverantörsfakturor")},
        {"007_year_end", QStringLiteral("inventarier och bokslut")},
        {"008_bank_and_reminders", QStringLiteral("bank och betalningspåminnelser")},
        {"009_reversals", QStringLiteral("rättelser av avskrivningar och betalningar")},
        {"010_limited_company", QStringLiteral("aktiebolagets uppgifter")},
        {"011_one_company", QStringLiteral("ett företag per bokföring")},
        {"012_company_mark", QStringLiteral("märkning av bokföringsfilen")},
        {"013_ledger_sums", QStringLiteral("sparade kontosummor")},
        {"014_posted_rows_not_replaced", QStringLiteral("skydd för bokförda verifikationer")},
        {"015_final_rows_not_replaced", QStringLiteral("skydd för slutliga uppgifter")},
        {"016_ledger_sums_kept_by_posting", QStringLiteral("skydd för de sparade kontosummorna")},
        {"017_ledger_sums_gate_in_program", QStringLiteral("spärr för de sparade kontosummorna")},
        {"018_final_rows_not_replaced_by_rowid", QStringLiteral("skydd för slutliga rader")},
        {"019_own_writes_marked_and_rowids_above_zero",
         QStringLiteral("märkning av Varnolts egna ändringar")},
        {"020_first_page_indexes", QStringLiteral("snabbare första sidor i listorna")},
        {"021_ledger_sums_never_null", QStringLiteral("kontosummor som alltid går att läsa")},
    };
    if (const auto found = names.find(step.migration); found != names.end())
        return found->second;
    const QString id = QString::fromStdString(step.migration);
    return QStringLiteral("uppdatering %1").arg(id.left(id.indexOf(QLatin1Char('_'))));
}

QString openingProgressText(int done, const std::vector<UpgradeStep>& plan)
{
    if (plan.empty())
        return QStringLiteral("Öppnar bokföringen…");
    const int steps = static_cast<int>(plan.size());
    const int running = std::clamp(done, 0, steps - 1);
    return QStringLiteral("Bokföringen uppdateras för den här versionen av Varnolt (steg %1 av %2: "
                          "%3). Stora bokföringar kan ta en stund.")
        .arg(running + 1)
        .arg(steps)
        .arg(upgradeStepName(plan[static_cast<std::size_t>(running)]));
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
            return metrics.boundingRect(openingProgressText(0, {UpgradeStep{}})).width();
        },
        [](int) {},
        [](const std::exception_ptr&) {});

    std::unique_ptr<OpeningWindow> window;
    QTimer update;
    update.setInterval(updateMs);
    QObject::connect(&update, &QTimer::timeout, [&] {
        if (!window)
            window = std::make_unique<OpeningWindow>(parent);
        // The plan is written before the count of steps, and only once.
        static const std::vector<UpgradeStep> none;
        const bool planned = progress->steps > 0;
        window->showProgress(progress->done, planned ? progress->plan : none);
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
