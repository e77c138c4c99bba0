/*
 * Backs the shell tests with a fake relay and a company library in a temporary folder. Relays from
 * one factory share a log: calls that change something leave their arguments there, and a test
 * steers the relay through it by setting `refusal` or by calling the stored callbacks. The futures
 * returned here are already finished, so no event loop has to run before an answer can be read.
 */
#include "ShellFixture.h"

#include <QPromise>

#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "database/AppDatabase.h"
#include "support/CompanyFixture.h"
#include "support/LibraryFixture.h"
#include "support/qt/WidgetTesting.h"

namespace varnolt::testing {

namespace {

template <typename T>
QFuture<T> ready(T value)
{
    // The promise is local, so it must be finished before it goes: destroying an unfinished
    // QPromise cancels its future.
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

QFuture<void> done(std::exception_ptr error)
{
    QPromise<void> promise;
    promise.start();
    // A null error means success; an exception has to be set before finish() to reach the future.
    if (error)
        promise.setException(error);
    promise.finish();
    return promise.future();
}

} // namespace

RelayServiceFactory FakeRelay::factory(std::shared_ptr<Log> log)
{
    return [log](const CompanyLibrary&,
                 bool,
                 bool,
                 RelayClient::StatusCallback onStatus,
                 RelayClient::EventCallback onEvent) -> std::unique_ptr<RelayService> {
        // Each new relay overwrites the callbacks, so the log reaches only the latest one.
        ++log->created;
        log->onStatus = std::move(onStatus);
        log->onEvent = std::move(onEvent);
        return std::make_unique<FakeRelay>(log);
    };
}

QFuture<RelayClient::Pairing> FakeRelay::pairingCode(std::vector<std::string>,
                                                     std::string permission)
{
    m_log->permissions.push_back(permission);
    return ready(RelayClient::Pairing{"K7P-2QX", "https://r.example/mcp", 600});
}

QFuture<std::vector<RelayClient::Connection>> FakeRelay::connections()
{
    return ready(std::vector<RelayClient::Connection>{});
}

QFuture<void> FakeRelay::revoke(std::string id)
{
    // Recorded even when `refusal` makes the future fail.
    m_log->revoked.push_back(id);
    return done(m_log->refusal);
}

QFuture<RelayClient::NewCameraLink>
FakeRelay::createCameraLink(std::string, std::string, std::string)
{
    return ready(RelayClient::NewCameraLink{"l1", "https://r.example/c/l1"});
}

QFuture<std::vector<RelayClient::CameraLink>> FakeRelay::cameraLinks()
{
    return ready(std::vector<RelayClient::CameraLink>{});
}

QFuture<void> FakeRelay::revokeCameraLink(std::string id)
{
    // Camera links share the `revoked` list with connections.
    m_log->revoked.push_back(id);
    return done(m_log->refusal);
}

// `temp` is declared before `library`, so the folder exists when its path is used here.
LibraryFixture::LibraryFixture()
    : library(temp.path() / "data")
{
    // The change signals of this test stay among its own processes.
    std::filesystem::create_directories(temp.path() / "runtime");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((temp.path() / "runtime").string()));
}

LibraryFixture::~LibraryFixture()
{
    // The session's work holds the company; it ends before the company's folder goes.
    EXPECT_TRUE(testing::waitForBackgroundWork());
}

std::string LibraryFixture::setUpCompany(const std::string& name) const
{
    return testing::setUpCompany(library, name);
}

std::vector<std::string> LibraryFixture::auditSummaries(const std::string& id) const
{
    std::vector<std::string> summaries;
    for (const auto& event : AppDatabase::onDisk(library.folder(id)).observeAuditLog().current())
        summaries.push_back(event.summary);
    // The log comes newest first; callers expect oldest first.
    std::reverse(summaries.begin(), summaries.end());
    return summaries;
}

} // namespace varnolt::testing
