/*
 * Keeps the relay client in line with the user's switches and records in the companies' own
 * history what happens over it. Switching on builds a service through the factory and hands it the
 * open company and the last books check; switching off lets it go. The client's status and events
 * are moved to the main thread before they touch the connection. Pairings asked for here are
 * remembered for a while, so that a reported pairing is logged only if it matches one. Audit
 * entries are written by a separate writer, with futures telling the caller how it went.
 */
#include "features/Support/RelayConnection.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include <QCoreApplication>
#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <QUrl>

#include "database/AppDatabase.h"
#include "database/UserMessage.h"
#include "mcp/MCPServer.h"
#include "mcp/VarnoltTools.h"

namespace varnolt {

namespace {

// The real service: a relay client and the tool set its server offers. Most calls go to the
// client, while the open company and the books check go to the tools, which answer the relayed
// requests.
class SystemRelayService : public RelayService
{
public:
    SystemRelayService(const CompanyLibrary& library,
                       bool allowsAI,
                       bool allowsPhone,
                       RelayClient::StatusCallback onStatus,
                       RelayClient::EventCallback onEvent)
    {
        // The relay's tool set is its own; the version relayed clients see is the fixed "1".
        m_tools = VarnoltTools::create(library);
        auto server = std::make_shared<const MCPServer>(
            "varnolt", "1", VarnoltTools::relayedInstructions(), m_tools->tools());
        m_client = std::make_unique<RelayClient>(RelayConnection::baseURL(),
                                                 std::move(server),
                                                 library,
                                                 allowsAI,
                                                 allowsPhone,
                                                 std::move(onStatus),
                                                 std::move(onEvent));
    }

    void start() override { m_client->start(); }

    void stop() override { m_client->stop(); }

    void update(bool allowsAI, bool allowsPhone) override
    {
        m_client->update(allowsAI, allowsPhone);
    }

    QFuture<RelayClient::Pairing> pairingCode(std::vector<std::string> companies,
                                              std::string permission) override
    {
        return m_client->pairingCode(std::move(companies), std::move(permission));
    }

    QFuture<std::vector<RelayClient::Connection>> connections() override
    {
        return m_client->connections();
    }

    QFuture<void> revoke(std::string id) override { return m_client->revoke(id); }

    QFuture<RelayClient::NewCameraLink>
    createCameraLink(std::string companyId, std::string companyName, std::string label) override
    {
        return m_client->createCameraLink(
            std::move(companyId), std::move(companyName), std::move(label));
    }

    QFuture<std::vector<RelayClient::CameraLink>> cameraLinks() override
    {
        return m_client->cameraLinks();
    }

    QFuture<void> revokeCameraLink(std::string id) override
    {
        return m_client->revokeCameraLink(id);
    }

    void useOpenCompany(const std::string& id, const AppDatabase& database) override
    {
        m_tools->useOpenDatabase(id, database);
    }

    void booksChecked(const std::string& id, const std::optional<std::string>& notice) override
    {
        m_tools->booksChecked(id, notice);
    }

private:
    // Declared before the client and so destroyed after it: the tools outlast the client that uses
    // them.
    std::shared_ptr<VarnoltTools> m_tools;
    std::unique_ptr<RelayClient> m_client;
};

// Gives a future that has already failed, so callers handle a refusal here the same way as one
// from the relay.
template <typename T>
QFuture<T> failedFuture(std::exception_ptr error)
{
    QPromise<T> promise;
    QFuture<T> future = promise.future();
    promise.start();
    promise.setException(std::move(error));
    promise.finish();
    return future;
}

// The relay is off: nothing is asked, and the refusal says so.
std::exception_ptr relayOff()
{
    return std::make_exception_ptr(RelayError(RelayError::SwitchedOff{}));
}

// Runs `job` on the main thread while `guard` lives.
template <typename Job>
void onMainThread(const QPointer<RelayConnection>& guard, Job job)
{
    // With no application object there is no event loop to run the job, and it is dropped.
    auto* app = QCoreApplication::instance();
    if (!app)
        return;
    // Queued even when called on the main thread, so the job never runs inside the caller. `guard`
    // is looked at when the job runs, not when it is posted: a connection destroyed in between is
    // left alone.
    QMetaObject::invokeMethod(
        app,
        [guard, job = std::move(job)]() mutable {
            if (guard)
                job(*guard);
        },
        Qt::QueuedConnection);
}

} // namespace

// The company handles the audit entries go through: one per company, opened on its first entry and
// kept, instead of a whole open (file check, pool, possible migration with backup) per entry.
struct RelayConnection::AuditBooks
{
    // The open company `id`; absent when it has no database file, which is never created here.
    std::optional<AppDatabase> open(const CompanyLibrary& library, const std::string& id)
    {
        // Held through the whole open, so two callers cannot open the same company at once and
        // both start a migration.
        std::lock_guard lock(mutex);
        if (auto found = books.find(id); found != books.end())
            return found->second;
        // An error while looking counts as no file instead of throwing. The absence is not
        // remembered, so the next entry looks again.
        std::error_code ignored;
        if (!std::filesystem::is_regular_file(library.folder(id) / AppDatabase::databaseFilename,
                                              ignored))
            return std::nullopt;
        AppDatabase opened = library.open(id);
        books.emplace(id, opened);
        return opened;
    }

    // Writes the entry into every listed company of `companies`, then announces the change.
    // Throws the first failure once every company has been tried.
    void write(const CompanyLibrary& library,
               const std::string& summary,
               const std::vector<std::string>& companies)
    {
        // Holds the first failure while the loop goes on. With companies A, B and C where B fails,
        // A and C get their entry and B's error is thrown at the end.
        std::exception_ptr failure;
        try {
            // Read anew for each entry, so a company removed since the last one is not written to.
            const std::vector<CompanyLibrary::Entry> listed = library.entries();
            for (const auto& id : companies) {
                const bool known = std::any_of(
                    listed.begin(), listed.end(), [&](const auto& e) { return e.id == id; });
                // An id outside the library is passed over and is not a failure. Ids can come from
                // a relay event, and this keeps one from naming a folder the library does not
                // list.
                if (!known)
                    continue;
                try {
                    if (std::optional<AppDatabase> book = open(library, id))
                        book->logAIAccess(summary, std::nullopt);
                } catch (...) {
                    // The other companies still get their entry; the first failure is thrown.
                    if (!failure)
                        failure = std::current_exception();
                }
            }
        } catch (...) {
            // Without the list no company can be vouched for.
            failure = std::current_exception();
        }
        // Announced after a failure too, since some of the companies may have got their entry.
        AppDatabase::announceExternalChange();
        if (failure) {
            std::fprintf(stderr,
                         "Varnolt: historikraden \"%s\" kunde inte skrivas: %s\n",
                         summary.c_str(),
                         userMessage(failure).c_str());
            std::rethrow_exception(failure);
        }
    }

    std::mutex mutex;
    std::map<std::string, AppDatabase, std::less<>> books;
};

// Takes its switches from the library's stored settings. If the relay was left on, the client is
// built here but does not run until the event loop does.
RelayConnection::RelayConnection(CompanyLibrary library,
                                 RelayServiceFactory factory,
                                 QObject* parent)
    : QObject(parent)
    , m_library(std::move(library))
    , m_factory(std::move(factory))
    , m_isEnabled(m_library.usesRelay())
    , m_allowsAI(m_library.relayAllowsAI())
    , m_allowsPhone(m_library.relayAllowsPhone())
    , m_auditBooks(std::make_shared<AuditBooks>())
{
    if (m_isEnabled)
        start();
}

RelayConnection::~RelayConnection() = default;

RelayServiceFactory RelayConnection::systemFactory()
{
    return [](const CompanyLibrary& library,
              bool allowsAI,
              bool allowsPhone,
              RelayClient::StatusCallback onStatus,
              RelayClient::EventCallback onEvent) -> std::unique_ptr<RelayService> {
        return std::make_unique<SystemRelayService>(
            library, allowsAI, allowsPhone, std::move(onStatus), std::move(onEvent));
    };
}

const char* RelayConnection::builtInAddress()
{
    return "https://relay.varnolt.se/";
}

// A value from the environment wins if it parses strictly and has both a scheme and a host.
// "host:8080" is refused, since "host" is read as the scheme and no host remains; the built-in
// address is then used. An accepted value is returned just as it was written.
std::string RelayConnection::baseURL(const Environment& environment)
{
    if (auto value = environment.value("VARNOLT_RELAY_URL")) {
        const QUrl url(QString::fromStdString(*value), QUrl::StrictMode);
        if (url.isValid() && !url.isRelative() && !url.host().isEmpty())
            return *value;
    }
    return builtInAddress();
}

void RelayConnection::setEnabled(bool on)
{
    // Setting the same value again must not build a second client over the running one.
    if (on == m_isEnabled)
        return;
    m_isEnabled = on;
    emit enabledChanged();
    m_library.setUsesRelay(on);
    if (on)
        start();
    else
        stop();
}

void RelayConnection::setAllowsAI(bool on)
{
    if (on != m_allowsAI) {
        m_allowsAI = on;
        emit allowsAIChanged();
    }
    // Stored and pushed even when the value is unchanged; only the signal depends on a change.
    m_library.setRelayAllowsAI(on);
    pushSettings();
}

void RelayConnection::setAllowsPhone(bool on)
{
    if (on != m_allowsPhone) {
        m_allowsPhone = on;
        emit allowsPhoneChanged();
    }
    m_library.setRelayAllowsPhone(on);
    pushSettings();
}

// Order matters: the new service is given the open company and the books check before its start is
// posted, so it does not answer anything without them.
void RelayConnection::start()
{
    // The callbacks may outlive this object or come on another thread, so they carry a guarded
    // pointer and go through onMainThread.
    QPointer<RelayConnection> guard(this);
    auto onStatus = [guard](const Status& status) {
        onMainThread(guard, [status](RelayConnection& self) { self.setStatus(status); });
    };
    auto onEvent = [guard](const RelayClient::Event& event) {
        onMainThread(guard, [event](RelayConnection& self) { self.handle(event); });
    };
    m_client = std::shared_ptr<RelayService>(
        m_factory(m_library, m_allowsAI, m_allowsPhone, std::move(onStatus), std::move(onEvent)));
    if (m_openCompany)
        m_client->useOpenCompany(m_openCompany->first, m_openCompany->second);
    if (m_booksCheck)
        m_client->booksChecked(m_booksCheck->first, m_booksCheck->second);
    // Started once the main thread is free again (after the start-up, or after the switch).
    QTimer::singleShot(0, this, [client = std::weak_ptr<RelayService>(m_client)] {
        if (auto running = client.lock())
            running->start();
    });
}

void RelayConnection::setOpenCompany(std::string id, AppDatabase database)
{
    // A check belongs to one company: after a check of A, opening B drops it, while opening A
    // again keeps it. The check may therefore arrive before or after its company is opened.
    if (m_booksCheck && m_booksCheck->first != id)
        m_booksCheck.reset();
    m_openCompany.emplace(std::move(id), std::move(database));
    if (m_client)
        m_client->useOpenCompany(m_openCompany->first, m_openCompany->second);
}

void RelayConnection::booksChecked(std::string id, std::optional<std::string> notice)
{
    // Kept even while the relay is off, so that start() can hand it to a later client.
    m_booksCheck.emplace(std::move(id), std::move(notice));
    if (m_client)
        m_client->booksChecked(m_booksCheck->first, m_booksCheck->second);
}

void RelayConnection::stop()
{
    // Emptied first, so that from here on the other methods see the relay as off. The local
    // pointer keeps the client alive for its stop.
    std::shared_ptr<RelayService> client = std::exchange(m_client, nullptr);
    setStatus(std::nullopt);
    if (client) {
        // Its last holder: the client ends (and its thread with it) once its stop has run.
        QTimer::singleShot(0, this, [client] { client->stop(); });
    }
}

void RelayConnection::pushSettings()
{
    if (!m_client)
        return;
    // The values are taken now and the client is held strongly, so the update can still run if the
    // relay is switched off before then.
    QTimer::singleShot(0, this, [client = m_client, ai = m_allowsAI, phone = m_allowsPhone] {
        client->update(ai, phone);
    });
}

void RelayConnection::setStatus(std::optional<Status> status)
{
    // Repeated reports of the same status are swallowed, so listeners hear only of changes. An
    // absent status is what stop() sets.
    if (status == m_status)
        return;
    m_status = std::move(status);
    emit statusChanged();
}

QFuture<RelayClient::Pairing> RelayConnection::pairingCode(std::vector<std::string> companies,
                                                           bool canWrite)
{
    if (!m_client)
        return failedFuture<RelayClient::Pairing>(relayOff());
    // `companies` is copied into this call because the continuation below still needs the list.
    QFuture<RelayClient::Pairing> asked =
        m_client->pairingCode(companies, canWrite ? "drafts" : "read");
    // Runs on this object's thread, and only when the relay gave a code; a refusal passes straight
    // to the returned future and nothing is awaited. The pairing is noted before the caller gets
    // the code, so it cannot be redeemed unnoticed.
    return asked.then(this, [this, companies = std::move(companies)](RelayClient::Pairing pairing) {
        await(companies, pairing.expiresIn);
        return pairing;
    });
}

void RelayConnection::await(std::vector<std::string> companies, std::int64_t expiresIn)
{
    // A code redeemed at the last moment is reported a little later; none is awaited past an
    // hour, whatever the relay says.
    constexpr std::int64_t grace = 60;
    constexpr std::int64_t longest = 3600;
    // A code valid for 600 seconds is awaited for 660, one said to last 10000 for 3660, and a
    // negative time for 60. The clamp comes before the sum, so a huge number cannot overflow it.
    const std::int64_t seconds = std::clamp<std::int64_t>(expiresIn, 0, longest) + grace;
    // The steady clock is used because a change of the system time must not lengthen or shorten
    // the wait.
    m_awaitedPairings.push_back(
        {std::move(companies), std::chrono::steady_clock::now() + std::chrono::seconds(seconds)});
    // Past the limit the oldest goes, since new ones are added at the back.
    if (m_awaitedPairings.size() > awaitedPairingsKept)
        m_awaitedPairings.pop_front();
}

// Finds the oldest awaited pairing that shares a company with the report, uses it up and returns
// the shared ids, each once. Awaiting A and B, a report of B, C and B gives just B; the same
// report again gives nothing unless another awaited pairing matches. An empty result means nothing
// here was waiting for it.
std::vector<std::string> RelayConnection::redeemed(const std::vector<std::string>& companies)
{
    const auto now = std::chrono::steady_clock::now();
    // Expired ones go first, so that a late report cannot match them.
    std::erase_if(m_awaitedPairings,
                  [&](const AwaitedPairing& awaited) { return awaited.until < now; });
    for (auto awaited = m_awaitedPairings.begin(); awaited != m_awaitedPairings.end(); ++awaited) {
        std::vector<std::string> shared;
        for (const std::string& id : companies)
            if (std::find(awaited->companies.begin(), awaited->companies.end(), id)
                    != awaited->companies.end()
                && std::find(shared.begin(), shared.end(), id) == shared.end())
                shared.push_back(id);
        if (!shared.empty()) {
            // Erasing ends the loop's use of the iterator, which is why the function returns right
            // after.
            m_awaitedPairings.erase(awaited);
            return shared;
        }
    }
    return {};
}

QFuture<void> RelayConnection::revoke(const RelayClient::Connection& connection)
{
    // With the relay off the pairing would live on at the relay while the log said it ended.
    if (!m_client)
        return failedFuture<void>(relayOff());
    return thenLogged(m_client->revoke(connection.id),
                      "Kopplade från " + connection.client,
                      connection.companies);
}

QFuture<void> RelayConnection::revokeCameraLink(const RelayClient::CameraLink& link)
{
    if (!m_client)
        return failedFuture<void>(relayOff());
    return thenLogged(m_client->revokeCameraLink(link.id),
                      "Kopplade från telefonen " + link.label,
                      {link.companyId});
}

// Ties a revocation to its log entry: the future returned finishes well only when the relay has
// agreed and the entry is written. A refusal by the relay fails it with the relay's error and
// writes no entry; a failed entry fails it although the revocation went through.
QFuture<void> RelayConnection::thenLogged(QFuture<void> revoked,
                                          std::string summary,
                                          std::vector<std::string> companies)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> logged = promise->future();
    QPointer<RelayConnection> guard(this);
    // Run where the relay's answer arrives; a refusal ends the future there and then, so a caller
    // that blocks on it is not waiting for the main thread.
    revoked.then([guard, promise, summary = std::move(summary), companies = std::move(companies)](
                     QFuture<void> answer) mutable {
        try {
            // The answer has already arrived, so this does not wait; it throws the error the
            // future carries, if there is one.
            answer.waitForFinished();
        } catch (...) {
            promise->setException(std::current_exception());
            promise->finish();
            return;
        }
        onMainThread(guard,
                     [promise, summary = std::move(summary), companies = std::move(companies)](
                         RelayConnection& self) mutable {
                         self.write(promise, std::move(summary), std::move(companies));
                     });
    });
    return logged;
}

// Like thenLogged, but with nothing to wait for first. The future may be ignored; the entry is
// written all the same.
QFuture<void> RelayConnection::log(std::string summary, std::vector<std::string> companies)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> written = promise->future();
    write(promise, std::move(summary), std::move(companies));
    return written;
}

void RelayConnection::write(const std::shared_ptr<QPromise<void>>& promise,
                            std::string summary,
                            std::vector<std::string> companies)
{
    // The job carries its own library and a share in the open books and does not use `this`, so it
    // does not depend on the connection still being there when it runs.
    m_audit.write([library = m_library,
                   books = m_auditBooks,
                   summary = std::move(summary),
                   companies = std::move(companies)] { books->write(library, summary, companies); },
                  [promise](const std::exception_ptr& error) {
                      // The exception must be set before finish(), as a finished promise takes no
                      // more results. The caller's future then throws it.
                      if (error)
                          promise->setException(error);
                      promise->finish();
                  });
}

std::string RelayConnection::pairedSummary(const RelayClient::Paired& paired)
{
    // Any permission other than "read" is described with the wider rights, so the history does not
    // understate what was granted.
    const char* rights =
        paired.permission == "read" ? "läsa" : "läsa, skicka underlag och skapa utkast";
    return "Kopplade " + paired.client + " (" + rights + ")";
}

std::string RelayConnection::queuedFailedSummary(const RelayClient::QueuedFailed& failed)
{
    return failed.what + " från " + failed.client + " kunde inte sparas: " + failed.reason;
}

void RelayConnection::handle(const RelayClient::Event& event)
{
    if (const auto* paired = std::get_if<RelayClient::Paired>(&event)) {
        // Counts every reported pairing, including one that matches no code asked for here and so
        // gets no entry.
        ++m_pairedCount;
        emit pairedCountChanged();
        // What a peer may write into the permanent history: one entry per company of a code
        // asked for here, once.
        std::vector<std::string> companies = redeemed(paired->companies);
        if (!companies.empty())
            log(pairedSummary(*paired), std::move(companies));
    } else if (const auto* failed = std::get_if<RelayClient::QueuedFailed>(&event)) {
        // A failure that names no company leaves the list empty, and no company's history gets an
        // entry.
        std::vector<std::string> companies;
        if (failed->companyId)
            companies.push_back(*failed->companyId);
        log(queuedFailedSummary(*failed), std::move(companies));
    }
}

} // namespace varnolt
