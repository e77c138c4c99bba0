/*
 * Offers the yearly archive, the SIE file, the system documentation and a database backup, and
 * hands each to an ArchiveRun that can outlive the screen. The first three make the file off the
 * main thread, ask for a place and then save; the backup asks first and copies straight there.
 * Work given to a run captures copies of the database, company and year, never the screen. The
 * screen follows its company's run through busyChanged and ended, which switch the buttons and the
 * overlay.
 */
#include "features/Archive/ArchiveView.h"

#include <cerrno>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "core/reports/SystemDocumentation.h"
#include "features/Archive/ArchiveBuilder.h"
#include "platform/AppInfo.h"
#include "ui/ErrorAlert.h"
#include "ui/Icons.h"
#include "ui/ReportPages.h"
#include "ui/TextStyle.h"
#include "ui/UserMessage.h"

namespace varnolt {

namespace {

// A file made for saving could not be read back.
class ReadBackError : public VarnoltError
{
public:
    explicit ReadBackError(std::string message)
        : VarnoltError(std::move(message))
    {}
};

// Tries three sources in turn: the app's own symbol, the desktop theme's icon, then the style's
// standard pixmap, so a platform without the first two still gets a picture.
QIcon rowIcon(const char* symbol, const char* themeName, QStyle::StandardPixmap fallback)
{
    QIcon icon = symbolIcon(symbol);
    if (icon.isNull())
        icon = QIcon::fromTheme(QString::fromLatin1(themeName),
                                QApplication::style()->standardIcon(fallback));
    return icon;
}

} // namespace

ArchiveView::ArchiveView(AppDatabase database,
                         Company company,
                         FiscalYear year,
                         std::vector<FiscalYear> years,
                         SaveLocationPicker picker,
                         QWidget* parent)
    : Screen(parent)
    , m_database(std::move(database))
    , m_company(std::move(company))
    , m_year(std::move(year))
    , m_years(std::move(years))
    , m_picker(std::move(picker))
{
    setTitle(QStringLiteral("Export och arkiv"));
    m_error = new ErrorAlert(this);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(16);

    // One action as data. The member pointer lets the loop below connect every button the same
    // way, so a new action needs only a new row.
    struct Row
    {
        QString title;
        QIcon icon;
        QString description;
        QString button;
        void (ArchiveView::*action)();
    };

    // Each inner vector becomes one group box: the yearly archive stands alone in the first, the
    // other three actions share the second.
    const std::vector<std::vector<Row>> sections{
        {{QStringLiteral("Årsarkiv"),
          rowIcon("archivebox", "package-x-generic", QStyle::SP_DirIcon),
          archiveDescription(m_year),
          QStringLiteral("Skapa årsarkiv…"),
          &ArchiveView::createArchive}},
        {{QStringLiteral("SIE-fil"),
          rowIcon("doc.badge.arrow.up", "document-export", QStyle::SP_FileIcon),
          sieDescription(m_year),
          QStringLiteral("Exportera SIE…"),
          &ArchiveView::exportSIE},
         {QStringLiteral("Systemdokumentation"),
          rowIcon("doc.text", "text-x-generic", QStyle::SP_FileIcon),
          QStringLiteral("Beskrivning av hur bokföringen är uppbyggd: kontoplan och koppling till "
                         "bokslutet, momskoder, mallar, arkivplan och programversioner."),
          QStringLiteral("Exportera PDF…"),
          &ArchiveView::exportSystemDocumentation},
         {QStringLiteral("Säkerhetskopia"),
          rowIcon("externaldrive", "drive-harddisk", QStyle::SP_DriveHDIcon),
          QStringLiteral("En kopia av hela databasen. Underlagen finns i årsarkivet och i mappen "
                         "Underlag."),
          QStringLiteral("Säkerhetskopiera…"),
          &ArchiveView::exportBackup}},
    };
    for (const auto& rows : sections) {
        auto* box = new QGroupBox(form);
        m_sections.push_back(box);
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(14, 10, 14, 10);
        boxLayout->setSpacing(8);
        for (const Row& row : rows) {
            auto* line = new QHBoxLayout;
            line->setSpacing(14);
            line->setContentsMargins(0, 4, 0, 4);
            auto* icon = textLabel(box);
            icon->setPixmap(row.icon.pixmap(24, 24));
            // Wider than the 24 pixel pixmap and the same for every row, so the titles line up
            // whatever the icon's real width.
            icon->setFixedWidth(30);
            icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            line->addWidget(icon, 0, Qt::AlignTop);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(4);
            auto* title = textLabel(row.title, box);
            QFont bold = title->font();
            bold.setBold(true);
            title->setFont(bold);
            texts->addWidget(title);
            auto* description = textLabel(row.description, box);
            description->setWordWrap(true);
            setSecondary(description);
            texts->addWidget(description);
            // The stretch of 1 gives the texts all spare width, which keeps the buttons at the
            // right edge and leaves the wrapped description room.
            line->addLayout(texts, 1);
            auto* button = new QPushButton(row.button, box);
            button->setAutoDefault(false);
            connect(button, &QPushButton::clicked, this, row.action);
            // Kept so that setWorking can disable and enable all the actions together.
            m_buttons.push_back(button);
            line->addWidget(button, 0, Qt::AlignTop);
            boxLayout->addLayout(line);
        }
        column->addWidget(box);
    }
    // Takes up the height left over, so the boxes stay at the top instead of spreading out in a
    // tall window.
    column->addStretch(1);
    scroll->setWidget(form);
    setContent(scroll);

    // A child of the screen that is in no layout, so it can float over the rows; placeOverlay has
    // to position it by hand.
    m_overlay = new QFrame(this);
    m_overlay->setObjectName(QStringLiteral("workingOverlay"));
    m_overlay->setFrameShape(QFrame::StyledPanel);
    m_overlay->setAutoFillBackground(true);
    // The selector names this one frame, so the border and background don't spread to the progress
    // bar and label inside it.
    m_overlay->setStyleSheet(
        QStringLiteral("#workingOverlay { border-radius: 12px; border: 1px solid palette(mid); "
                       "background: palette(window); }"));
    auto* overlayLayout = new QVBoxLayout(m_overlay);
    overlayLayout->setContentsMargins(24, 24, 24, 24);
    overlayLayout->setSpacing(10);
    auto* progress = new QProgressBar(m_overlay);
    // An empty range makes Qt show a moving busy indicator, as no progress is reported here.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMinimumWidth(160);
    overlayLayout->addWidget(progress);
    auto* label = textLabel(QStringLiteral("Skapar…"), m_overlay);
    label->setAlignment(Qt::AlignCenter);
    overlayLayout->addWidget(label);
    m_overlay->hide();
    // Joins a run that an earlier screen started for the company. It must come last: follow calls
    // setWorking, which uses the buttons and the overlay made above.
    follow(ArchiveRun::running(m_company.id));
}

ArchiveView::~ArchiveView() = default;

QString ArchiveView::archiveDescription(const FiscalYear& year)
{
    // Both values go in through one call to arg, which replaces the markers in a single pass; with
    // chained calls a "%2" inside the first text would be replaced too.
    return QStringLiteral("Allt för räkenskapsåret %1 i en zip-fil: rapporter, underlag, "
                          "kundfakturor, SIE-fil, systemdokumentation och säkerhetskopia av "
                          "databasen. Spara den till och med %2, gärna på två platser.")
        .arg(QString::fromStdString(year.title()),
             QString::fromStdString(ArchiveBuilder::keepUntil(year).description()));
}

QString ArchiveView::sieDescription(const FiscalYear& year)
{
    return QStringLiteral("Hela räkenskapsåret %1 i SIE 4-format (kontoplan, balanser och alla "
                          "verifikationer), för revisor, redovisningsbyrå eller ett annat "
                          "bokföringsprogram.")
        .arg(QString::fromStdString(year.title()));
}

// Called on the worker. The document carries only a filename and no data; the non-empty source is
// what makes ArchiveRun copy the zip from disk.
PreparedExport ArchiveView::prepareArchive(const AppDatabase& database, const FiscalYear& year)
{
    BuiltArchive built = ArchiveBuilder(database).build(year.id);
    PreparedExport result;
    // The zip holds a copy of the whole database: it is copied from its working folder when
    // saved, never read into memory.
    result.file.document = DataDocument{std::string(), built.zip.filename().string()};
    result.source = built.zip;
    // Owns the working folder from here on. The zip exists only as long as this pointer does, so
    // ArchiveRun resets it after the copy, or releases it when the user cancels.
    result.keep = std::move(built.workingFolder);
    result.file.contentType =
        UniformType::forFilenameExtension("zip").value_or(UniformType::data());
    // Only the text is prepared here; ArchiveRun passes it to the log callback after the file has
    // been written.
    result.logged = ArchiveBuilder::exportSummary(year);
    return result;
}

// Called on the worker. Unlike the archive, the SIE file is held in memory: source stays empty, so
// ArchiveRun writes the document's data. The date comes from the database's clock, as do the dates
// in the other exports.
PreparedExport
ArchiveView::prepareSIE(const AppDatabase& database, const Company& company, const FiscalYear& year)
{
    PreparedExport result;
    result.file.document =
        DataDocument{database.sieFile(year.id, Day::today(database.clock()), AppInfo::version()),
                     ArchiveBuilder::sieFilename(company, year)};
    result.file.contentType = UniformType::forFilenameExtension("se").value_or(UniformType::data());
    result.logged = "Exporterade SIE-fil för räkenskapsår " + year.title();
    return result;
}

// Called on the worker. It leaves logged unset, so saving this PDF adds no entry through the log
// callback, unlike the archive and the SIE file.
PreparedExport ArchiveView::prepareSystemDocumentation(const AppDatabase& database,
                                                       const Company& company,
                                                       const FiscalYear& year)
{
    const ArchiveSource source = database.archiveSource(year.id);
    const ReportDocument document = Reports::systemDocumentation(company,
                                                                 source.ledger.accounts(),
                                                                 source.vat.codes,
                                                                 source.templates,
                                                                 source.years,
                                                                 source.auditEvents,
                                                                 AppDatabase::directory().string(),
                                                                 database.clock(),
                                                                 AppInfo::version());
    const QByteArray pdf = ReportPDF::render(document);
    // An empty result counts as a failure. Throwing here ends the run with an alert before the
    // save dialog opens, instead of offering a file of zero bytes.
    if (pdf.isEmpty())
        throw ReadBackError("Det gick inte att skapa systemdokumentationen.");
    PreparedExport result;
    result.file.document =
        DataDocument{pdf.toStdString(),
                     "Systemdokumentation " + Day::today(database.clock()).description() + ".pdf"};
    result.file.contentType = UniformType::pdf();
    return result;
}

// The name holds the day but no time, so two backups on the same day suggest the same filename.
std::string ArchiveView::backupFilename(const Clock& clock)
{
    return "varnolt-" + Day::today(clock).description() + ".sqlite";
}

namespace {

// A backup that is in place though its row in the history could not be written: it is saved.
class BackupNotRecordedError : public VarnoltError
{
public:
    explicit BackupNotRecordedError(const std::string& reason)
        : VarnoltError("Säkerhetskopian är sparad, men den kunde inte föras in i historiken: "
                       + reason)
    {}
};

// A backup in place whose history row failed is saved all the same: the title says so, also over
// the window when the screen has gone.
QString backupFailureTitle(const std::exception_ptr& error)
{
    // Rethrowing is the way to learn the type behind an exception_ptr. The pointer must not be
    // null; ArchiveRun::end calls this only when there is an error.
    try {
        std::rethrow_exception(error);
    } catch (const BackupNotRecordedError&) {
        return QStringLiteral("Säkerhetskopian är sparad");
    } catch (...) {
        return QStringLiteral("Kan inte spara filen");
    }
}

} // namespace

// Runs on the worker with copies of its arguments. The order matters: the path is checked before
// anything is written, and the export is logged only after the copy has succeeded. Exceptions from
// the copy other than filesystem_error pass through unchanged.
void ArchiveView::saveBackup(const AppDatabase& database, const QString& path)
{
    refuseCompanyFile(path);
    try {
        database.backup(std::filesystem::path(path.toStdString()));
    } catch (const std::filesystem::filesystem_error& error) {
        // Said of the file the user chose, not of the temporary copy beside it.
        const int code = error.code().value();
        // EACCES, EPERM and EROFS are reported as a permission problem, everything else as a write
        // error: a full disk (ENOSPC) becomes WriteError with the system's own message as detail.
        throw FileExportError("Kunde inte spara filen: "
                              + writeFailureReason(path,
                                                   code == EACCES || code == EPERM || code == EROFS
                                                       ? QFileDevice::PermissionsError
                                                       : QFileDevice::WriteError,
                                                   QString::fromStdString(error.code().message()))
                                    .toStdString()
                              + ".");
    }
    // Only a copy that is in place is recorded; one whose record fails is saved all the same.
    try {
        database.logExport("Säkerhetskopierade databasen");
    } catch (...) {
        // Whatever the cause, it is wrapped in this type, since backupFailureTitle tells a saved
        // but unrecorded backup from a failed one by type alone.
        throw BackupNotRecordedError(userMessage(std::current_exception()));
    }
}

void ArchiveView::createArchive()
{
    // Captures copies and not the screen, because the run may still be working after the screen is
    // deleted.
    run([database = m_database, year = m_year] { return prepareArchive(database, year); },
        QStringLiteral("Skapar årsarkiv…"));
}

void ArchiveView::exportSIE()
{
    run([database = m_database,
         company = m_company,
         year = m_year] { return prepareSIE(database, company, year); },
        QStringLiteral("Exporterar SIE-fil…"));
}

void ArchiveView::exportSystemDocumentation()
{
    run([database = m_database,
         company = m_company,
         year = m_year] { return prepareSystemDocumentation(database, company, year); },
        QStringLiteral("Skapar systemdokumentation…"));
}

void ArchiveView::exportBackup()
{
    // Both checks are needed: m_working is false while a run's own save dialog is open, yet that
    // run still holds the company. Asking for a place now would be in vain, as start would refuse.
    if (m_working || ArchiveRun::running(m_company.id))
        return;
    // Every button waits while the place is asked for: one action at a time.
    setWorking(true, false);
    // The copy goes straight to the place the user chooses, page by page: it is never held in
    // memory, so the place is asked for first. The dialog waits in an event loop of its own,
    // where the window may make its screens anew: nothing of this one is read after it unless it
    // is still there.
    const QPointer<ArchiveView> alive(this);
    // Copied before the dialog opens, because the members go with the screen if it is deleted
    // meanwhile.
    const SaveLocationPicker picker = m_picker;
    const AppDatabase database = m_database;
    const Uuid company = m_company.id;
    // Null when the screen is its own window, since that window would disappear together with the
    // screen and could not carry an alert.
    const QPointer<QWidget> window = this->window() != this ? this->window() : nullptr;
    const auto path = picker(this,
                             QString::fromStdString(backupFilename(database.clock())),
                             nameFilter(UniformType::data()));
    if (!alive.isNull())
        setWorking(false);
    if (!path) {
        // Ended as the other actions end, after the click has returned.
        if (!alive.isNull())
            QMetaObject::invokeMethod(this, &ArchiveView::actionFinished, Qt::QueuedConnection);
        return;
    }
    // A place chosen as the screen went is saved to all the same, told over the window.
    ArchiveRun* run = ArchiveRun::start(company,
                                        picker,
                                        alive.isNull() ? nullptr : this,
                                        QStringLiteral("Säkerhetskopierar…"),
                                        window);
    // Null when another run for the company began while the dialog was open, for instance from a
    // screen made anew.
    if (!run)
        return;
    // Followed before the write starts, so that the busyChanged it emits reaches this screen and
    // shows the overlay.
    if (!alive.isNull())
        follow(run);
    run->write([database, path = *path] { saveBackup(database, path); }, backupFailureTitle);
}

void ArchiveView::run(std::function<PreparedExport()> prepare, const QString& working)
{
    if (m_working)
        return;
    // Gives null when the company already has a run, which m_working doesn't reveal while that run
    // waits in its save dialog.
    ArchiveRun* run = ArchiveRun::start(m_company.id, m_picker, this, working);
    if (!run)
        return;
    // Must precede prepare, which emits busyChanged(true) at once; connected later, the screen
    // would miss it and leave its buttons enabled.
    follow(run);
    // Called from the write step on the worker, so it holds its own copy of the database and
    // doesn't touch the screen.
    run->prepare(std::move(prepare), [database = m_database](const std::string& logged) {
        database.logExport(logged);
    });
}

void ArchiveView::follow(ArchiveRun* run)
{
    if (!run)
        return;
    run->show(this);
    // With this as the context object, Qt drops the connection when the screen is deleted, while
    // the run carries on.
    connect(run, &ArchiveRun::busyChanged, this, [this](bool busy) { setWorking(busy); });
    connect(run, &ArchiveRun::ended, this, &ArchiveView::ended);
    // Takes over the present state, since a run joined midway has already emitted its busyChanged.
    setWorking(run->isBusy());
}

// Reached after a save, a cancel or a failure; the first two come with a null error and show no
// alert.
void ArchiveView::ended(const std::exception_ptr& error, const QString& title)
{
    // Needed here because ArchiveRun::end clears its busy flag without emitting busyChanged;
    // without this the buttons would stay disabled.
    setWorking(false);
    if (error)
        m_error->setError(error, title);
    emit actionFinished();
}

// Disables the actions while working. The overlay also needs overlaid: exportBackup passes false
// there, so that nothing claims to be in progress while the user picks a place.
void ArchiveView::setWorking(bool working, bool overlaid)
{
    m_working = working;
    for (QPushButton* button : m_buttons)
        button->setEnabled(!working);
    m_overlay->setVisible(working && overlaid);
    if (working && overlaid) {
        // Placed anew each time it is shown, as resizeEvent skips a hidden overlay and the screen
        // may have changed size since.
        placeOverlay();
        m_overlay->raise();
    }
}

// Centres the overlay over the content, or over the whole screen when there is none. With content
// at (0, 40) sized 800 by 600 and a hint of 200 by 100, the centre is (399, 339) and the overlay's
// top left corner lands at (300, 290).
void ArchiveView::placeOverlay()
{
    m_overlay->adjustSize();
    QRect area = rect();
    if (content())
        area = content()->geometry();
    QRect box(QPoint(), m_overlay->sizeHint());
    box.moveCenter(area.center());
    m_overlay->setGeometry(box);
}

// No layout moves the overlay, so a visible one is centred again on each resize.
void ArchiveView::resizeEvent(QResizeEvent* event)
{
    Screen::resizeEvent(event);
    if (m_overlay->isVisible())
        placeOverlay();
}

} // namespace varnolt
