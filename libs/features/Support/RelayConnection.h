#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QFuture>
#include <QObject>
#include <QPromise>

#include "database/AppDatabase.h"
#include "database/CompanyLibrary.h"
#include "platform/Environment.h"
#include "relay/RelayClient.h"
#include "ui/Background.h"

namespace varnolt {

// What the relay connection asks of a relay client. The app's is RelayClient with its own tool
// set; tests hand in a fake.
class RelayService
{
public:
    virtual ~RelayService() = default;

    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void update(bool allowsAI, bool allowsPhone) = 0;

    virtual QFuture<RelayClient::Pairing> pairingCode(std::vector<std::string> companies,
                                                      std::string permission) = 0;
    virtual QFuture<std::vector<RelayClient::Connection>> connections() = 0;
    virtual QFuture<void> revoke(std::string id) = 0;
    virtual QFuture<RelayClient::NewCameraLink>
    createCameraLink(std::string companyId, std::string companyName, std::string label) = 0;
    virtual QFuture<std::vector<RelayClient::CameraLink>> cameraLinks() = 0;
    virtual QFuture<void> revokeCameraLink(std::string id) = 0;

    // The app's handle on the company it has open, for the relayed calls on that company.
    virtual void useOpenCompany(const std::string& id, const AppDatabase& database)
    {
        (void)id;
        (void)database;
    }

    // What the window's check of the books of its open company found, in Swedish (absent:
    // nothing), for the relayed callers.
    virtual void booksChecked(const std::string& id, const std::optional<std::string>& notice)
    {
        (void)id;
        (void)notice;
    }
};

// Makes the client of a relay that is switched on. The callbacks may be called on any thread.
using RelayServiceFactory =
    std::function<std::unique_ptr<RelayService>(const CompanyLibrary& library,
                                                bool allowsAI,
                                                bool allowsPhone,
                                                RelayClient::StatusCallback onStatus,
                                                RelayClient::EventCallback onEvent)>;

// The app's owner of the relay client, on the main thread. Keeps the three relay switches in the
// company library, runs a client (on its own thread) while the relay is on, mirrors its status,
// asks it for pairing codes and revocations, and writes pairings, revocations and failed queued
// deliveries into the audit logs of the companies concerned.
class RelayConnection : public QObject
{
    Q_OBJECT

public:
    using Status = RelayClient::Status;

    // Reads the switches; with the relay on, makes the client and starts it once the event loop
    // runs.
    explicit RelayConnection(CompanyLibrary library,
                             RelayServiceFactory factory = systemFactory(),
                             QObject* parent = nullptr);
    ~RelayConnection() override;

    // A RelayClient with a tool set of its own on the relay of baseURL().
    static RelayServiceFactory systemFactory();

    // VARNOLT_RELAY_URL when it is set and reads as an absolute URL; else the built-in address.
    static std::string baseURL(const Environment& environment = Environment::process());
    static const char* builtInAddress();

    std::optional<Status> status() const { return m_status; }

    std::int64_t pairedCount() const { return m_pairedCount; }

    bool isEnabled() const { return m_isEnabled; }

    void setEnabled(bool on);

    bool allowsAI() const { return m_allowsAI; }

    void setAllowsAI(bool on);

    bool allowsPhone() const { return m_allowsPhone; }

    void setAllowsPhone(bool on);

    // The company the window has open, with its handle: relayed calls on it write through that
    // handle, so that their writes reach the window as its own do and need no refresh after the
    // change signal. Kept for the clients made later.
    void setOpenCompany(std::string id, AppDatabase database);
    // What the window's check of the books of its open company `id` found (absent: nothing):
    // told to the relayed callers, also by a client made later.
    void booksChecked(std::string id, std::optional<std::string> notice);

    // Present exactly while the relay is on: the connection screens list and link through it.
    RelayService* client() const { return m_client.get(); }

    // A pairing code with "drafts" rights when `canWrite`, else "read". Fails with the relay's
    // error 0 while the relay is off. The code is awaited until it expires: only a pairing
    // reported for it is written into the history.
    QFuture<RelayClient::Pairing> pairingCode(std::vector<std::string> companies, bool canWrite);
    // Tells the relay, then logs "Kopplade från <client>" in the connection's companies. Fails
    // (and logs nothing) when the relay refuses or is off, and fails when the entry cannot be
    // written.
    QFuture<void> revoke(const RelayClient::Connection& connection);
    // Likewise for a phone's camera link: "Kopplade från telefonen <label>".
    QFuture<void> revokeCameraLink(const RelayClient::CameraLink& link);

    // One AI-access audit entry per listed company, then the change announcement. Only companies
    // the library lists and whose database exists are written; nothing is created. Each company's
    // handle is opened on its first entry and kept while the connection lives. Runs off the main
    // thread, as the connection's own work; the future ends on the main thread once the
    // announcement is out, and is cancelled when the connection goes first. Call it on the main
    // thread and never block that thread on the future. A company whose entry cannot be
    // written does not stop the others; the future then fails with the first such error (also
    // reported on standard error, for the entries nobody waits for), as it does when the library
    // cannot be listed.
    QFuture<void> log(std::string summary, std::vector<std::string> companies);

    // The audit summary of a pairing.
    static std::string pairedSummary(const RelayClient::Paired& paired);
    static std::string queuedFailedSummary(const RelayClient::QueuedFailed& failed);

    // A report of the client, as it arrives on the main thread. A pairing counts for the sheet
    // whatever it names; its history entry is written only for the companies of a code this
    // connection asked for and still awaits, once per code.
    void handle(const RelayClient::Event& event);

    // The codes still awaited at most; an older one is forgotten.
    static constexpr std::size_t awaitedPairingsKept = 16;

signals:
    void statusChanged();
    void pairedCountChanged();
    void enabledChanged();
    void allowsAIChanged();
    void allowsPhoneChanged();

private:
    void start();
    void stop();
    void pushSettings();
    void setStatus(std::optional<Status> status);

    struct AuditBooks;
    // Writes the entry through the connection's own background work and ends `promise` with the
    // outcome on the main thread; when the connection goes first the promise is dropped, which
    // cancels its future.
    void write(const std::shared_ptr<QPromise<void>>& promise,
               std::string summary,
               std::vector<std::string> companies);
    // Logs the entry once the relay has taken the revocation; the relay's refusal ends the
    // future with nothing logged.
    QFuture<void>
    thenLogged(QFuture<void> revoked, std::string summary, std::vector<std::string> companies);

    // A pairing code asked for and not yet reported paired.
    struct AwaitedPairing
    {
        std::vector<std::string> companies;
        std::chrono::steady_clock::time_point until;
    };

    void await(std::vector<std::string> companies, std::int64_t expiresIn);
    // The companies of the oldest awaited code that shares any with `companies`, those shared,
    // in their order; the code is no longer awaited. Empty when none.
    std::vector<std::string> redeemed(const std::vector<std::string>& companies);

    CompanyLibrary m_library;
    std::deque<AwaitedPairing> m_awaitedPairings;
    RelayServiceFactory m_factory;
    std::optional<Status> m_status;
    std::int64_t m_pairedCount = 0;
    bool m_isEnabled = false;
    bool m_allowsAI = false;
    bool m_allowsPhone = false;
    std::shared_ptr<RelayService> m_client;
    std::optional<std::pair<std::string, AppDatabase>> m_openCompany;
    // The open company's last check of the books, with what it told.
    std::optional<std::pair<std::string, std::optional<std::string>>> m_booksCheck;
    std::shared_ptr<AuditBooks> m_auditBooks;
    BackgroundWork m_audit;
};

} // namespace varnolt
