#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <QFuture>
#include <QPromise>
#include <QString>

#include "database/CompanyLibrary.h"
#include "features/Support/CompanySession.h"
#include "features/Support/RelayConnection.h"
#include "support/TestSupport.h"
#include "support/qt/WidgetTesting.h"

class QWidget;

namespace varnolt {
class RevocableList;
} // namespace varnolt

namespace varnolt::testing {

// A relay client whose answers the test scripts and whose requests it reads back. List and
// pairing requests answer at once unless `holdLists` or `holdPairings` is set; then they wait
// until the test answers them.
class ScriptedRelay : public RelayService
{
public:
    struct Script
    {
        std::vector<RelayClient::Connection> connections;
        std::vector<RelayClient::CameraLink> links;
        RelayClient::Pairing pairing{"K7P-2QX", "https://relay.example/mcp", 600};
        RelayClient::NewCameraLink newLink{"l1", "https://relay.example/c/l1?t=abc"};
        // Each set error fails the requests of its kind.
        std::exception_ptr listFailure;
        std::exception_ptr refusal;
        bool holdLists = false;
        // Pairing requests wait in `pendingPairings` until the test answers them.
        bool holdPairings = false;
        std::vector<std::shared_ptr<QPromise<RelayClient::Pairing>>> pendingPairings;
        std::vector<std::shared_ptr<QPromise<std::vector<RelayClient::Connection>>>>
            pendingConnections;

        // What was asked.
        int connectionRequests = 0;
        int linkRequests = 0;
        std::vector<std::pair<std::vector<std::string>, std::string>> pairingRequests;
        std::vector<std::vector<std::string>> createdLinks;
        std::vector<std::string> revoked;
        RelayClient::StatusCallback onStatus;
        RelayClient::EventCallback onEvent;
    };

    explicit ScriptedRelay(std::shared_ptr<Script> script)
        : m_script(std::move(script))
    {}

    static RelayServiceFactory factory(std::shared_ptr<Script> script);

    void start() override {}

    void stop() override {}

    void update(bool, bool) override {}

    QFuture<RelayClient::Pairing> pairingCode(std::vector<std::string> companies,
                                              std::string permission) override;
    QFuture<std::vector<RelayClient::Connection>> connections() override;
    QFuture<void> revoke(std::string id) override;
    QFuture<RelayClient::NewCameraLink>
    createCameraLink(std::string companyId, std::string companyName, std::string label) override;
    QFuture<std::vector<RelayClient::CameraLink>> cameraLinks() override;
    QFuture<void> revokeCameraLink(std::string id) override;

private:
    std::shared_ptr<Script> m_script;
};

// A company library in a temporary data root with the app's session on it and a scripted relay.
class ConnectionsFixture
{
public:
    ConnectionsFixture();
    ~ConnectionsFixture();

    TempDir temp;
    CompanyLibrary library;
    std::shared_ptr<ScriptedRelay::Script> script = std::make_shared<ScriptedRelay::Script>();
    std::unique_ptr<CompanySession> session;

    // A set-up company named `name`; returns its id.
    std::string setUpCompany(const std::string& name) const;
    // Opens the session on `activeId`.
    void startSession(const std::string& activeId);
    // Switches the relay on (with phones and AI allowed unless told otherwise) and reports it
    // connected.
    void connectRelay(bool allowsAI = true, bool allowsPhone = true);
    // Reports a status from the client, as its thread would.
    void report(const RelayClient::Status& status);
    // The audit summaries of a company, oldest first.
    std::vector<std::string> auditSummaries(const std::string& id) const;
};

// Lets queued events run.
void settle();

// Clicks the "Koppla från" of a row, scrolled into view first.
void clickRevoke(RevocableList* list, int row);

} // namespace varnolt::testing
