#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QTimer>

#include "database/AppDatabase.h"
#include "database/CompanyLibrary.h"
#include "features/Support/RelayConnection.h"
#include "platform/ChangeNotifier.h"
#include "ui/Background.h"

namespace varnolt {

// The app's one handle on the open company, on the main thread: its database, its id, the
// companies of the library for the pickers, the AI-access switch and the relay connection. It
// follows the cross-process change signal: after a write by another process (varnolt-mcp) every
// running observation of the open database fetches again, once for a burst of signals. Relayed
// calls on the open company write through this handle, so theirs reach only the observations
// that read what they changed, and their signals refetch nothing.
class CompanySession : public QObject
{
    Q_OBJECT

public:
    // Moves an old one-company layout, opens the saved active company (else the first listed,
    // else a new one), logs the launch and starts following outside changes. Throws when the
    // company cannot be chosen, opened or logged. Until the library is listed in the background,
    // entries() holds the open company alone.
    explicit CompanySession(CompanyLibrary library,
                            RelayServiceFactory relayFactory = RelayConnection::systemFactory(),
                            QObject* parent = nullptr);
    // Opens the company `id` of the library instead, as the start-up does once it has chosen.
    CompanySession(CompanyLibrary library,
                   std::string id,
                   RelayServiceFactory relayFactory = RelayConnection::systemFactory(),
                   QObject* parent = nullptr);
    ~CompanySession() override;

    // The company the app starts on: moves an old one-company layout, then takes the saved active
    // company when its folder is there, else the first listed, else a new one it creates. Throws
    // when the layout cannot be moved, the library cannot be listed or the new company cannot be
    // made. On the main thread the work runs on a worker while the event loop turns.
    [[nodiscard]] static std::string startCompany(const CompanyLibrary& library);

    const AppDatabase& database() const { return m_database; }

    const std::string& activeId() const { return m_activeId; }

    const CompanyLibrary& library() const { return m_library; }

    RelayConnection& relay() const { return *m_relay; }

    const std::vector<CompanyLibrary::Entry>& entries() const { return m_entries; }

    void setEntries(std::vector<CompanyLibrary::Entry> entries);
    // Lists the library again off the main thread (listing may judge a left log on a private
    // copy); entriesChanged() follows when the list differs. A failure leaves the list empty.
    void reloadEntries();

    bool allowsAIAccess() const { return m_allowsAIAccess; }

    // Written through to the library on every call, equal or not.
    void setAllowsAIAccess(bool on);

    // Switches to another company of the library. Nothing happens for the open one. When the
    // other database cannot be opened, nothing changes and the error is thrown. Once it is open
    // the session is switched; a failure to log the launch or to remove the previous company's
    // never-set-up folder is thrown after that. The list follows off the main thread.
    void open(const std::string& id);

    // What the cross-process signal starts: a refresh of every observation, when another
    // connection has written the open company's file, and of the list, off the main thread; the
    // list is applied on the main thread. A burst of signals (a relayed call that writes, a
    // thousand times a second) makes one refresh shortly after its first signal, and one more
    // after that refresh for signals that came while it ran, so the last change is always seen
    // and the observations are not fetched once per signal.
    void refreshAfterExternalChange();

    // How long a signal waits for the others of its burst.
    static constexpr std::chrono::milliseconds refreshDelay{50};

    // How often the open file's versions are looked at for programs that send no signal (the
    // sqlite3 command line): their writes reach the screens, and a changed schema has its guards
    // and books checked again, within this time.
    static constexpr std::chrono::seconds lookForUnsignalledChangesEvery{2};

    // What the check of the books that follows each opening, or a guard put back after another
    // program changed the schema, found and did, in Swedish (guardsCheckMessage and
    // booksCheckMessage); absent while it runs, when it found nothing or could not run.
    const std::optional<std::string>& booksNotice() const { return m_booksNotice; }

signals:
    void databaseChanged();
    // A check of the books found something to tell.
    void booksNoticeChanged();
    void activeIdChanged();
    void entriesChanged();
    void allowsAIAccessChanged();

private:
    CompanySession(CompanyLibrary library,
                   std::optional<std::string> id,
                   RelayServiceFactory relayFactory,
                   QObject* parent);
    void setActiveId(std::string id);
    void refresh();
    void lookForUnsignalledChanges();
    // Checks the books again when the guards were put back or the schema changed since the last
    // check; `id` is the company the look was made on.
    void followSchemaChange(const std::string& id, const GuardsCheck& guards, bool checkDue);
    // Tells, once, that the open company's path no longer names the opened file alone (a backup
    // put in its place, a second hard-linked name): every read and write of it is refused.
    // `since` is m_problemsFound when the look began: a look that found nothing does not clear a
    // problem found after it began.
    void tellFileProblem(const std::string& id,
                         const std::optional<std::string>& problem,
                         std::uint64_t since);
    void showOpenCompanyOnly();
    void applyListing(std::uint64_t listing, std::vector<CompanyLibrary::Entry> entries);
    // The opening's audit row, written in the background once the opening's check of the books
    // has not found the file damaged.
    void logLaunch();
    // Off the main thread on a reader, so no screen waits for it, even at a million vouchers.
    // The notice tells first what the check of the guards found: `guards`, else the opening's.
    void checkBooks(const std::optional<GuardsCheck>& guards = std::nullopt);

    CompanyLibrary m_library;
    bool m_allowsAIAccess = false;
    std::unique_ptr<RelayConnection> m_relay;
    // Before the database: the start-up sets it while opening the database.
    std::string m_activeId;
    AppDatabase m_database;
    std::vector<CompanyLibrary::Entry> m_entries;
    std::optional<std::string> m_booksNotice;
    // What the last look found wrong with the open company's file (tellFileProblem).
    std::optional<std::string> m_fileProblem;
    // Counts the problems found, so that a look's older "nothing wrong" leaves a newer one told.
    std::uint64_t m_problemsFound = 0;
    // A check of the books runs (the last one started).
    bool m_checking = false;
    // The open company's launch row waits for its first check.
    bool m_launchToLog = false;
    std::uint64_t m_checksStarted = 0;
    QTimer m_refreshSoon;
    // A refresh runs; a signal meanwhile asks for one more after it.
    bool m_refreshing = false;
    bool m_refreshAgain = false;
    QTimer m_lookForUnsignalled;
    bool m_looking = false;
    // Listings are numbered as they start; only one newer than the shown list is applied.
    std::uint64_t m_listingsStarted = 0;
    std::uint64_t m_listingShown = 0;
    // Before the signal's observation, which is cancelled first.
    BackgroundWork m_background;
    // The check of the books, beside the writes; stopped when the session goes.
    BackgroundWork m_booksCheck{BackgroundWork::Lane::documents};
    ChangeNotifier::Observation m_changes;
};

} // namespace varnolt
