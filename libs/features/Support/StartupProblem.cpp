#include "features/Support/StartupProblem.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "database/DatabaseError.h"
#include "features/Support/CompanySession.h"
#include "features/Support/CompanyTitles.h"
#include "ui/TextStyle.h"
#include "ui/UserMessage.h"

namespace varnolt {

namespace {

constexpr int companyIdRole = Qt::UserRole + 1;

QString inQuotes(const std::string& text)
{
    return QStringLiteral("”") + QString::fromStdString(text) + QStringLiteral("”");
}

// The other folder that holds the books of the company that could not be opened, where the
// refusal names one: refused for the same reason, it is no other company to offer.
std::optional<std::filesystem::path> twinFolder(const std::exception_ptr& error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const StoreError& refusal) {
        const auto* books = refusal.getIf<StoreError::BooksOfAnotherCompany>();
        if (books && books->ownFolderUnknown && !books->companyFolder.empty())
            return std::filesystem::path(books->companyFolder);
    } catch (...) {
        // Any other failure names no second folder.
    }
    return std::nullopt;
}

bool sameFolder(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) || a.lexically_normal() == b.lexically_normal();
}

} // namespace

std::string startupReason(const std::exception_ptr& error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::filesystem::filesystem_error& e) {
        // The folder the system refused tells the user where to look.
        std::string sentence =
            "Varnolts mapp kunde inte användas: " + systemFailureReason(e.code());
        if (!e.path1().empty())
            sentence += " (" + e.path1().string() + ")";
        return sentence + ".";
    } catch (...) {
        // Any other error is said by the one translator below.
    }
    return userMessage(error);
}

std::string startupDiagnosis(const std::exception_ptr& error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseError& e) {
        return e.detail();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        // Not thrown by our code: there is no text to give.
        return "okänt fel";
    }
}

StartupProblem::StartupProblem(CompanyLibrary library,
                               const std::optional<std::string>& failedId,
                               std::exception_ptr error,
                               Opener opener,
                               QWidget* parent)
    : QDialog(parent)
    , m_library(std::move(library))
    , m_opener(std::move(opener))
{
    setWindowTitle(QStringLiteral("Varnolt – företaget kunde inte öppnas"));
    auto* layout = new QVBoxLayout(this);
    m_headline = textLabel(this);
    setTextStyle(m_headline, TextStyle::title3, true);
    m_headline->setWordWrap(true);
    m_headline->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_headline);
    m_reason = textLabel(this);
    m_reason->setWordWrap(true);
    m_reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_reason);
    m_folder = textLabel(this);
    setSecondary(m_folder);
    m_folder->setWordWrap(true);
    m_folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_folder);

    m_choose = textLabel(QStringLiteral("Öppna ett annat företag:"), this);
    layout->addWidget(m_choose);
    m_companies = new QListWidget(this);
    m_companies->setAccessibleName(QStringLiteral("Företag"));
    m_choose->setBuddy(m_companies);
    layout->addWidget(m_companies, 1);
    m_hint = textLabel(this);
    m_hint->setWordWrap(true);
    layout->addWidget(m_hint);
    // Without the list the texts keep together at the top, the room below them.
    layout->addStretch(0);

    auto* buttons = new QHBoxLayout;
    m_new = new QPushButton(QStringLiteral("Lägg upp nytt företag"), this);
    m_quit = new QPushButton(QStringLiteral("Avsluta"), this);
    m_retry = new QPushButton(QStringLiteral("Försök igen"), this);
    m_open = new QPushButton(QStringLiteral("Öppna"), this);
    // Return tries the company again, or does nothing: it never opens another company, makes a
    // new one or quits. No button becomes the default by taking the focus.
    for (QPushButton* button : {m_new, m_quit, m_retry, m_open})
        button->setAutoDefault(false);
    buttons->addWidget(m_new);
    buttons->addStretch(1);
    buttons->addWidget(m_quit);
    buttons->addWidget(m_retry);
    buttons->addWidget(m_open);
    layout->addLayout(buttons);

    connect(m_open, &QPushButton::clicked, this, &StartupProblem::openSelected);
    connect(m_new, &QPushButton::clicked, this, &StartupProblem::newCompany);
    connect(m_quit, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_retry, &QPushButton::clicked, this, &StartupProblem::retry);
    connect(m_companies, &QListWidget::itemActivated, this, [this] { openSelected(); });
    // Return in the list, where the user has put the focus, opens its company and goes no
    // further: the window's default would try the failed one as well.
    m_companies->installEventFilter(this);
    connect(m_companies, &QListWidget::currentRowChanged, this, [this](int row) {
        m_open->setEnabled(row >= 0);
    });

    resize(560, 420);
    showFailure(failedId, error);
}

QString StartupProblem::headline() const
{
    return m_headline->text();
}

QString StartupProblem::reason() const
{
    return m_reason->text();
}

QString StartupProblem::folder() const
{
    return m_folder->text();
}

QString StartupProblem::hint() const
{
    return m_hint->text();
}

bool StartupProblem::holdsAFailedCompany(const CompanyLibrary::Entry& entry) const
{
    // Only while its books are refused: once they open, the folder is that company's own.
    if (entry.condition != CompanyLibrary::Entry::Condition::otherCompany)
        return false;
    std::filesystem::path folder;
    try {
        folder = m_library.folder(entry.id);
    } catch (...) {
        return false;
    }
    return std::any_of(m_twinFolders.begin(), m_twinFolders.end(), [&](const auto& twin) {
        return sameFolder(folder, twin);
    });
}

void StartupProblem::focusDefault()
{
    // With nothing to try again the window itself holds the focus (no Tab stops on it): no button
    // has it for Return to press.
    if (m_retry->isVisibleTo(this))
        m_retry->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

bool StartupProblem::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_companies && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (!key->isAutoRepeat())
                openSelected();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void StartupProblem::openSelected()
{
    QListWidgetItem* item = m_companies->currentItem();
    if (!item)
        return;
    attempt(item->data(companyIdRole).toString().toStdString());
}

void StartupProblem::newCompany()
{
    attempt(std::nullopt);
}

void StartupProblem::retry()
{
    if (m_lastFailed)
        attempt(m_lastFailed);
}

void StartupProblem::attempt(const std::optional<std::string>& id)
{
    std::exception_ptr error = m_opener(id);
    if (!error) {
        accept();
        return;
    }
    showFailure(id, error);
}

void StartupProblem::showFailure(const std::optional<std::string>& id,
                                 const std::exception_ptr& error)
{
    QString headline;
    m_lastFailed = id;
    if (const auto twin = twinFolder(error))
        m_twinFolders.push_back(*twin);
    if (id) {
        m_failed.insert(*id);
        std::string folder;
        try {
            folder = m_library.folder(*id).string();
        } catch (...) {
            // An id that names no folder is shown as it is.
            folder = *id;
        }
        // Named once the list, which reads the name, comes; the folder is where to look, not
        // what the company is called.
        headline = QStringLiteral("Företaget kunde inte öppnas.");
        m_folder->setText(
            QStringLiteral("Företagets mapp: %1").arg(QString::fromStdString(folder)));
    } else {
        headline = QStringLiteral("Inget företag kunde öppnas i %1.")
                       .arg(inQuotes(m_library.root().string()));
        m_folder->clear();
    }
    m_folder->setVisible(id.has_value());
    // Whatever the reason asks of the user (rights, a file put back, a moment's wait), this
    // company can be tried again once it is done.
    m_retry->setVisible(id.has_value());
    m_retry->setDefault(id.has_value());
    m_headline->setText(headline);
    // The store's refusals say themselves that the folder was left as it was.
    m_reason->setText(QString::fromStdString(startupReason(error)));
    listCompanies(id);
}

void StartupProblem::listCompanies(const std::optional<std::string>& failedId)
{
    // Listing may judge a left log on a private copy: off the main thread, the list empty and its
    // button waiting meanwhile. The list stays enabled, so the window's first focus is there and
    // not on "Lägg upp nytt företag": Return pressed before the list comes does nothing.
    const std::uint64_t listing = ++m_listings;
    m_companies->clear();
    m_open->setEnabled(false);
    focusDefault();
    m_background.run(
        [library = m_library] {
            try {
                return library.entries();
            } catch (...) {
                // No other company to offer; creating a new one or quitting stays possible.
                return std::vector<CompanyLibrary::Entry>{};
            }
        },
        [this, listing, failedId](const std::vector<CompanyLibrary::Entry>& entries) {
            // Only the latest failure's list is shown.
            if (listing == m_listings)
                showCompanies(failedId, entries);
        },
        [](const std::exception_ptr&) {});
}

void StartupProblem::showCompanies(const std::optional<std::string>& failedId,
                                   const std::vector<CompanyLibrary::Entry>& entries)
{
    if (failedId) {
        for (const auto& entry : entries) {
            if (entry.id == *failedId && entry.name) {
                m_headline->setText(
                    QStringLiteral("Företaget %1 kunde inte öppnas.").arg(inQuotes(*entry.name)));
            }
        }
    }
    m_companies->clear();
    // Numbered among those offered: the ones that failed here are not.
    std::vector<CompanyLibrary::Entry> offered;
    for (const auto& entry : entries)
        if (!m_failed.contains(entry.id) && !holdsAFailedCompany(entry))
            offered.push_back(entry);
    const auto broken = brokenCompanyTitles(offered);
    for (std::size_t i = 0; i < offered.size(); ++i) {
        const auto& entry = offered[i];
        const QString id = QString::fromStdString(entry.id);
        QString text;
        if (broken[i])
            text = QString::fromStdString(*broken[i]);
        else if (entry.name)
            text = QString::fromStdString(*entry.name);
        else
            text = QStringLiteral("Företag som inte är upplagt än (%1)").arg(id);
        auto* item = new QListWidgetItem(text, m_companies);
        if (!entry.problem.empty())
            item->setToolTip(QString::fromStdString(entry.problem));
        item->setData(companyIdRole, QString::fromStdString(entry.id));
    }
    const bool any = m_companies->count() > 0;
    if (any)
        m_companies->setCurrentRow(0);
    m_open->setEnabled(any);
    // A list about to go takes the focus with it to the next widget, a button: the focus goes
    // where Return tries the company again first.
    if (!any && m_companies->hasFocus())
        focusDefault();
    m_companies->setVisible(any);
    m_choose->setVisible(any);
    auto* column = static_cast<QBoxLayout*>(layout());
    column->setStretch(column->indexOf(m_hint) + 1, any ? 0 : 1);
    m_hint->setText(any ? QString()
                        : QStringLiteral("Det finns inget annat företag som kan öppnas. Lägg upp "
                                         "ett nytt företag, eller avsluta."));
    m_hint->setVisible(!any);
    // The window keeps its width and is as tall as its texts need when there is no list.
    if (!any && column->hasHeightForWidth())
        resize(width(), column->totalHeightForWidth(width()));
}

std::unique_ptr<CompanySession> recoverStartup(const CompanyLibrary& library,
                                               const std::optional<std::string>& failedId,
                                               std::exception_ptr error,
                                               RelayServiceFactory relayFactory)
{
    std::unique_ptr<CompanySession> session;
    StartupProblem window(library,
                          failedId,
                          std::move(error),
                          [&](const std::optional<std::string>& id) -> std::exception_ptr {
                              try {
                                  const std::string chosen = id ? *id : library.create();
                                  session = std::make_unique<CompanySession>(
                                      library, chosen, relayFactory);
                                  return nullptr;
                              } catch (...) {
                                  std::fprintf(stderr,
                                               "Kunde inte öppna databasen: %s\n",
                                               startupDiagnosis(std::current_exception()).c_str());
                                  return std::current_exception();
                              }
                          });
    if (window.exec() != QDialog::Accepted)
        return nullptr;
    return session;
}

} // namespace varnolt
