#include "features/Support/CompanySession.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>
#include <tuple>
#include <utility>

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>

#include "database/HandedOverWrite.h"
#include "ui/OpeningProgress.h"

namespace varnolt {

namespace fs = std::filesystem;

namespace {

// Runs `work` on a worker while the event loop of the main thread keeps turning (painting, other
// programs' signals; input waits, as Qt keeps it), and returns its result or throws its error.
// Anywhere else it simply runs.
template <typename Work>
auto whileTheEventLoopTurns(Work work) -> decltype(work())
{
    using Result = decltype(work());
    auto* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread())
        return work();
    std::optional<Result> result;
    std::exception_ptr error;
    QEventLoop loop;
    BackgroundWork background;
    background.run(
        std::move(work),
        [&](Result done) {
            result = std::move(done);
            loop.quit();
        },
        [&](std::exception_ptr failure) {
            error = std::move(failure);
            loop.quit();
        });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

std::string chooseStartCompany(const CompanyLibrary& library)
{
    library.moveSingleCompanyLayout();
    const std::optional<std::string> saved = library.activeId();
    // The saved company's folder is all the list would show of it: the others need not be
    // judged before it opens.
    if (saved && CompanyLibrary::isCompanyId(*saved)) {
        std::error_code error;
        if (fs::is_directory(library.folder(*saved), error))
            return *saved;
    }
    const std::vector<CompanyLibrary::Entry> entries = library.entries();
    if (!entries.empty())
        return entries.front().id;
    return library.create();
}

} // namespace

std::string CompanySession::startCompany(const CompanyLibrary& library)
{
    // Moving an old layout and listing may judge a left log on a private copy: never on the
    // main thread.
    return whileTheEventLoopTurns([library] { return chooseStartCompany(library); });
}

CompanySession::CompanySession(CompanyLibrary library,
                               RelayServiceFactory relayFactory,
                               QObject* parent)
    : CompanySession(std::move(library), std::nullopt, std::move(relayFactory), parent)
{}

CompanySession::CompanySession(CompanyLibrary library,
                               std::string id,
                               RelayServiceFactory relayFactory,
                               QObject* parent)
    : CompanySession(std::move(library),
                     std::optional<std::string>(std::move(id)),
                     std::move(relayFactory),
                     parent)
{}

CompanySession::CompanySession(CompanyLibrary library,
                               std::optional<std::string> id,
                               RelayServiceFactory relayFactory,
                               QObject* parent)
    : QObject(parent)
    , m_library(std::move(library))
    , m_allowsAIAccess(m_library.allowsAIAccess())
    , m_relay(std::make_unique<RelayConnection>(m_library, std::move(relayFactory)))
    , m_database([this, &id] {
        std::string chosen = id ? std::move(*id) : startCompany(m_library);
        AppDatabase opened = openShowingProgress(m_library.folder(chosen));
        m_activeId = std::move(chosen);
        return opened;
    }())
{
    m_library.setActiveId(m_activeId);
    m_relay->setOpenCompany(m_activeId, m_database);
    m_launchToLog = true;
    checkBooks();
    // The pickers show the open company until the whole list comes.
    showOpenCompanyOnly();
    reloadEntries();
    m_refreshSoon.setSingleShot(true);
    m_refreshSoon.setInterval(refreshDelay);
    connect(&m_refreshSoon, &QTimer::timeout, this, &CompanySession::refresh);
    m_lookForUnsignalled.setInterval(lookForUnsignalledChangesEvery);
    connect(
        &m_lookForUnsignalled, &QTimer::timeout, this, &CompanySession::lookForUnsignalledChanges);
    m_lookForUnsignalled.start();
    QPointer<CompanySession> guard(this);
    // Without the signal folder the app still works on its own writes: it only misses other
    // programs' changes until the next switch, so that is no reason to refuse to start.
    try {
        // Called on the notifier's thread: only a guarded hop to the main thread from there.
        m_changes = AppDatabase::observeExternalChange([guard] {
            auto* app = QCoreApplication::instance();
            if (!app)
                return;
            QMetaObject::invokeMethod(
                app,
                [guard] {
                    if (guard)
                        guard->refreshAfterExternalChange();
                },
                Qt::QueuedConnection);
        });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Varnolt: ändringar från andra program syns inte: %s\n", error.what());
    }
}

CompanySession::~CompanySession()
{
    m_changes.cancel();
}

void CompanySession::setEntries(std::vector<CompanyLibrary::Entry> entries)
{
    if (entries == m_entries)
        return;
    m_entries = std::move(entries);
    emit entriesChanged();
}

void CompanySession::showOpenCompanyOnly()
{
    CompanyLibrary::Entry open;
    open.id = m_activeId;
    try {
        // A read of the file, which may wait for the disk or another program: not on the
        // main thread.
        const auto company = whileTheEventLoopTurns(
            [database = m_database] { return database.observeCompany().current(); });
        if (company) {
            open.name = company->name;
            open.organizationNumber = company->organizationNumber;
        }
    } catch (...) {
        // Shown without a name until the list comes.
    }
    setEntries({std::move(open)});
}

void CompanySession::reloadEntries()
{
    const std::uint64_t listing = ++m_listingsStarted;
    m_background.run(
        [library = m_library] {
            try {
                return library.entries();
            } catch (...) {
                // The pickers then offer no other company; the open one works on.
                return std::vector<CompanyLibrary::Entry>{};
            }
        },
        [this, listing](std::vector<CompanyLibrary::Entry> entries) {
            applyListing(listing, std::move(entries));
        },
        [](const std::exception_ptr&) {});
}

void CompanySession::applyListing(std::uint64_t listing, std::vector<CompanyLibrary::Entry> entries)
{
    // Listings finish in any order: one started before the shown list says less than it.
    if (listing <= m_listingShown)
        return;
    m_listingShown = listing;
    setEntries(std::move(entries));
}

void CompanySession::setAllowsAIAccess(bool on)
{
    if (on != m_allowsAIAccess) {
        m_allowsAIAccess = on;
        emit allowsAIAccessChanged();
    }
    m_library.setAllowsAIAccess(on);
}

void CompanySession::setActiveId(std::string id)
{
    if (id == m_activeId)
        return;
    m_activeId = std::move(id);
    emit activeIdChanged();
}

void CompanySession::open(const std::string& id)
{
    if (id == m_activeId)
        return;
    const std::string previous = m_activeId;
    AppDatabase opened = openShowingProgress(m_library.folder(id));
    m_database = std::move(opened);
    m_fileProblem.reset();
    emit databaseChanged();
    setActiveId(id);
    m_library.setActiveId(id);
    m_relay->setOpenCompany(id, m_database);
    m_launchToLog = true;
    checkBooks();
    // Only a folder whose database reads and shows no company row goes.
    if (m_library.removeIfNotSetUp(previous)) {
        std::vector<CompanyLibrary::Entry> kept = m_entries;
        std::erase_if(kept,
                      [&](const CompanyLibrary::Entry& entry) { return entry.id == previous; });
        // Newer than any listing still running, which may show the removed folder.
        applyListing(++m_listingsStarted, std::move(kept));
    }
    // Listing may judge other companies' left logs on private copies: never on this thread.
    refreshAfterExternalChange();
}

void CompanySession::logLaunch()
{
    if (!m_launchToLog)
        return;
    m_launchToLog = false;
    // Off this thread: the commit's sync, or another program's write, would hold the window
    // while the company opens.
    m_background.run(
        [database = m_database] {
            const UpkeepWrites upkeep;
            database.logLaunch();
            return true;
        },
        [](bool) {},
        [](const std::exception_ptr&) {
            // Busy or unwritable now: the company opens without the row.
        });
}

void CompanySession::checkBooks(const std::optional<GuardsCheck>& guards)
{
    if (m_booksNotice) {
        m_booksNotice.reset();
        emit booksNoticeChanged();
    }
    // A check of the company left behind is of no use: it stops.
    m_booksCheck.stop();
    const std::uint64_t run = ++m_checksStarted;
    m_checking = true;
    m_booksCheck.run(
        [database = m_database, guards](const std::stop_token& stop) {
            return std::pair{guards ? *guards : database.guardsCheckedAtOpening(),
                             database.checkBooks(stop)};
        },
        [this, id = m_activeId, run](const std::pair<GuardsCheck, BooksCheck>& checks) {
            if (run == m_checksStarted)
                m_checking = false;
            // A check of a company the user has left tells nothing now.
            if (id != m_activeId)
                return;
            if (!checks.second.damaged) {
                logLaunch();
            } else {
                // The looks that follow find the same refusal: it is told once, here or by the
                // look that met it first.
                const bool told = m_fileProblem.has_value();
                m_fileProblem =
                    StoreError(StoreError::DamagedDatabase{checks.second.hasBackups, true}).what();
                ++m_problemsFound;
                if (told)
                    return;
            }
            std::string text;
            for (const auto& paragraph :
                 {guardsCheckMessage(checks.first), booksCheckMessage(checks.second)})
                if (paragraph)
                    text += (text.empty() ? "" : "\n\n") + *paragraph;
            m_booksNotice.reset();
            if (!text.empty())
                m_booksNotice = std::move(text);
            // Relayed callers hear of it too.
            m_relay->booksChecked(id, m_booksNotice);
            if (m_booksNotice)
                emit booksNoticeChanged();
        },
        [this, id = m_activeId, run](const std::exception_ptr&) {
            // Busy or unreadable now: the next opening or change checks again. The launch row
            // is still written: into a file known damaged the database writes nothing.
            if (run == m_checksStarted)
                m_checking = false;
            if (id == m_activeId)
                logLaunch();
        });
}

void CompanySession::refreshAfterExternalChange()
{
    if (m_refreshing) {
        m_refreshAgain = true;
        return;
    }
    // Not restarted by later signals: a steady stream of them still refreshes now and then.
    if (!m_refreshSoon.isActive())
        m_refreshSoon.start();
}

void CompanySession::refresh()
{
    m_refreshing = true;
    m_refreshAgain = false;
    const std::uint64_t listing = ++m_listingsStarted;
    const std::uint64_t since = m_problemsFound;
    auto settled = [this] {
        m_refreshing = false;
        if (m_refreshAgain)
            refreshAfterExternalChange();
    };
    m_background.run(
        [database = m_database, library = m_library] {
            GuardsCheck guards;
            std::optional<std::string> fileProblem;
            try {
                guards = database.refreshIfChangedElsewhere();
            } catch (const StoreError& error) {
                fileProblem = error.what();
            } catch (...) {
                // Busy or unwritable now: the screens keep their last values until the next
                // change.
            }
            bool checkDue = false;
            try {
                checkDue = database.booksCheckDue();
            } catch (...) {
                // Unreadable now: the next change looks again.
            }
            std::optional<std::vector<CompanyLibrary::Entry>> entries;
            try {
                entries = library.entries();
            } catch (...) {
                // Unlisted now: the list stays as it was until the next change.
            }
            return std::tuple{
                std::move(guards), checkDue, std::move(entries), std::move(fileProblem)};
        },
        [this, settled, listing, since, id = m_activeId](
            const std::tuple<GuardsCheck,
                             bool,
                             std::optional<std::vector<CompanyLibrary::Entry>>,
                             std::optional<std::string>>& refreshed) {
            const auto& [guards, checkDue, entries, fileProblem] = refreshed;
            if (entries)
                applyListing(listing, *entries);
            tellFileProblem(id, fileProblem, since);
            followSchemaChange(id, guards, checkDue);
            settled();
        },
        [settled](const std::exception_ptr&) { settled(); });
}

void CompanySession::lookForUnsignalledChanges()
{
    // A refresh looks at the same versions; one look at a time is enough.
    if (m_refreshing || m_looking)
        return;
    m_looking = true;
    m_background.run(
        [database = m_database] {
            GuardsCheck guards;
            bool checkDue = false;
            std::optional<std::string> fileProblem;
            try {
                guards = database.refreshIfChangedElsewhere();
                checkDue = database.booksCheckDue();
            } catch (const StoreError& error) {
                fileProblem = error.what();
            } catch (...) {
                // Busy or unreadable now: the next look tries again.
            }
            return std::tuple{std::move(guards), checkDue, std::move(fileProblem)};
        },
        [this, id = m_activeId, since = m_problemsFound](
            const std::tuple<GuardsCheck, bool, std::optional<std::string>>& looked) {
            m_looking = false;
            tellFileProblem(id, std::get<2>(looked), since);
            followSchemaChange(id, std::get<0>(looked), std::get<1>(looked));
        },
        [this](const std::exception_ptr&) { m_looking = false; });
}

void CompanySession::tellFileProblem(const std::string& id,
                                     const std::optional<std::string>& problem,
                                     std::uint64_t since)
{
    if (id != m_activeId)
        return;
    // Told once, and again only when it changes or comes back after it was mended.
    if (problem == m_fileProblem || (!problem && since != m_problemsFound))
        return;
    m_fileProblem = problem;
    if (!problem)
        return;
    ++m_problemsFound;
    m_booksNotice = *problem;
    emit booksNoticeChanged();
}

void CompanySession::followSchemaChange(const std::string& id,
                                        const GuardsCheck& guards,
                                        bool checkDue)
{
    // A file refused as a whole is not checked again: every look tells the same refusal.
    if (id != m_activeId || m_fileProblem)
        return;
    // What another program did while a guard was gone shows in the books; after any schema
    // change the figures come from the lines until the books are checked again.
    if (!guards.foundNothing())
        checkBooks(guards);
    else if (checkDue && !m_checking)
        checkBooks(GuardsCheck{});
}

} // namespace varnolt
