/*
 * Gives the connection tests a session whose relay is played by a script instead of a network
 * client. The factory hands the same shared Script to each relay it makes, so a test fills in
 * answers and failures there, reads back the recorded requests, and fires the status and event
 * callbacks stored in it. Call order matters: set up companies, start the session, then connect
 * the relay or report a status, because the callbacks are filled in when the factory's function
 * runs.
 */
#include "ConnectionsFixture.h"

#include <algorithm>
#include <filesystem>

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QWidget>

#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "database/AppDatabase.h"
#include "features/Connections/RevocableList.h"
#include "support/CompanyFixture.h"
#include "support/LibraryFixture.h"
#include "support/qt/WidgetTesting.h"

namespace varnolt::testing {

namespace {

// The future is already finished on return: it holds the failure if one is given, else the value.
// finish() has to run before the promise goes out of scope, as a QPromise destroyed unfinished
// cancels its future.
template <typename T>
QFuture<T> answered(T value, std::exception_ptr failure)
{
    QPromise<T> promise;
    promise.start();
    if (failure)
        promise.setException(failure);
    else
        promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

QFuture<void> done(std::exception_ptr failure)
{
    QPromise<void> promise;
    promise.start();
    if (failure)
        promise.setException(failure);
    promise.finish();
    return promise.future();
}

} // namespace

RelayServiceFactory ScriptedRelay::factory(std::shared_ptr<Script> script)
{
    return [script](const CompanyLibrary&,
                    bool,
                    bool,
                    RelayClient::StatusCallback onStatus,
                    RelayClient::EventCallback onEvent) -> std::unique_ptr<RelayService> {
        script->onStatus = std::move(onStatus);
        script->onEvent = std::move(onEvent);
        return std::make_unique<ScriptedRelay>(script);
    };
}

QFuture<RelayClient::Pairing> ScriptedRelay::pairingCode(std::vector<std::string> companies,
                                                         std::string permission)
{
    m_script->pairingRequests.emplace_back(std::move(companies), std::move(permission));
    if (m_script->holdPairings) {
        // Shared, because a QPromise cannot be copied and has to outlive this call: the script
        // keeps it until the test finishes it. The scripted refusal plays no part in a held
        // request.
        auto promise = std::make_shared<QPromise<RelayClient::Pairing>>();
        promise->start();
        m_script->pendingPairings.push_back(promise);
        return promise->future();
    }
    return answered(m_script->pairing, m_script->refusal);
}

QFuture<std::vector<RelayClient::Connection>> ScriptedRelay::connections()
{
    ++m_script->connectionRequests;
    if (m_script->holdLists) {
        auto promise = std::make_shared<QPromise<std::vector<RelayClient::Connection>>>();
        promise->start();
        m_script->pendingConnections.push_back(promise);
        return promise->future();
    }
    return answered(m_script->connections, m_script->listFailure);
}

QFuture<void> ScriptedRelay::revoke(std::string id)
{
    // Noted before the outcome is decided, so refused requests show up in the list too.
    m_script->revoked.push_back(std::move(id));
    return done(m_script->refusal);
}

QFuture<RelayClient::NewCameraLink>
ScriptedRelay::createCameraLink(std::string companyId, std::string companyName, std::string label)
{
    m_script->createdLinks.push_back(
        {std::move(companyId), std::move(companyName), std::move(label)});
    return answered(m_script->newLink, m_script->refusal);
}

QFuture<std::vector<RelayClient::CameraLink>> ScriptedRelay::cameraLinks()
{
    ++m_script->linkRequests;
    return answered(m_script->links, m_script->listFailure);
}

QFuture<void> ScriptedRelay::revokeCameraLink(std::string id)
{
    m_script->revoked.push_back(std::move(id));
    return done(m_script->refusal);
}

ConnectionsFixture::ConnectionsFixture()
    : library(temp.path() / "data")
{
    // The change signals of this test stay in its own folder.
    std::filesystem::create_directories(temp.path() / "runtime");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((temp.path() / "runtime").string()));
}

ConnectionsFixture::~ConnectionsFixture()
{
    // The session goes first, so that it starts no more work while the rest is waited for. The
    // folder is a member and outlives this body.
    session.reset();
    // The relay connection's audit writes run off the main thread; let them end in this folder.
    EXPECT_TRUE(testing::waitForBackgroundWork());
    settle();
}

std::string ConnectionsFixture::setUpCompany(const std::string& name) const
{
    return testing::setUpCompany(library, name);
}

void ConnectionsFixture::startSession(const std::string& activeId)
{
    library.setActiveId(activeId);
    session = std::make_unique<CompanySession>(library, ScriptedRelay::factory(script));
    // The library's list comes in the background: a test's own entries must not be replaced by it.
    EXPECT_TRUE(testing::waitForBackgroundWork());
}

void ConnectionsFixture::connectRelay(bool allowsAI, bool allowsPhone)
{
    RelayConnection& relay = session->relay();
    relay.setEnabled(true);
    relay.setAllowsAI(allowsAI);
    relay.setAllowsPhone(allowsPhone);
    report(RelayClient::Connected{});
}

void ConnectionsFixture::report(const RelayClient::Status& status)
{
    script->onStatus(status);
    settle();
}

std::vector<std::string> ConnectionsFixture::auditSummaries(const std::string& id) const
{
    std::vector<std::string> summaries;
    for (const auto& event : AppDatabase::onDisk(library.folder(id)).observeAuditLog().current())
        summaries.push_back(event.summary);
    // The log comes newest first; turned round, back() is the latest event.
    std::reverse(summaries.begin(), summaries.end());
    return summaries;
}

void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        // processEvents() leaves deleteLater() objects alone outside a running event loop, so
        // their deletion is sent by hand. The repeated rounds let handlers queue further events.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void clickRevoke(RevocableList* list, int row)
{
    // The click takes viewport coordinates, so the row must be in view before its button's
    // rectangle is read.
    list->scrollTo(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->buttonRect(row).center());
}

} // namespace varnolt::testing
