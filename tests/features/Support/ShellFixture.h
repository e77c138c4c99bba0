#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QFuture>

#include "database/CompanyLibrary.h"
#include "features/Support/RelayConnection.h"
#include "support/TestSupport.h"

namespace varnolt::testing {

// How long a shell test waits for a background result before it fails.
inline constexpr int waitMs = 15000;

// A relay client that only records what it is asked; tests answer its futures.
class FakeRelay : public RelayService
{
public:
    struct Log
    {
        int created = 0;
        int started = 0;
        int stopped = 0;
        std::vector<std::pair<bool, bool>> updates;
        std::vector<std::string> permissions;
        std::vector<std::string> revoked;
        // The ids handed over as the window's open company.
        std::vector<std::string> openCompanies;
        // What the window's checks of the books told, by company.
        std::vector<std::pair<std::string, std::optional<std::string>>> booksChecks;
        // Refuses revocations with this error when set.
        std::exception_ptr refusal;
        RelayClient::StatusCallback onStatus;
        RelayClient::EventCallback onEvent;
    };

    explicit FakeRelay(std::shared_ptr<Log> log)
        : m_log(std::move(log))
    {}

    // A factory whose clients all write into `log`.
    static RelayServiceFactory factory(std::shared_ptr<Log> log);

    void start() override { ++m_log->started; }

    void stop() override { ++m_log->stopped; }

    void update(bool ai, bool phone) override { m_log->updates.emplace_back(ai, phone); }

    QFuture<RelayClient::Pairing> pairingCode(std::vector<std::string>,
                                              std::string permission) override;
    QFuture<std::vector<RelayClient::Connection>> connections() override;
    QFuture<void> revoke(std::string id) override;
    QFuture<RelayClient::NewCameraLink>
        createCameraLink(std::string, std::string, std::string) override;
    QFuture<std::vector<RelayClient::CameraLink>> cameraLinks() override;
    QFuture<void> revokeCameraLink(std::string id) override;

    void useOpenCompany(const std::string& id, const AppDatabase&) override
    {
        m_log->openCompanies.push_back(id);
    }

    void booksChecked(const std::string& id, const std::optional<std::string>& notice) override
    {
        m_log->booksChecks.emplace_back(id, notice);
    }

private:
    std::shared_ptr<Log> m_log;
};

// A data root in a temporary folder, with the change signals of this process kept in it too.
class LibraryFixture
{
public:
    LibraryFixture();
    // Background work of the sessions made here (audit writes, refreshes) uses the folder: it ends
    // before the folder goes.
    ~LibraryFixture();
    LibraryFixture(const LibraryFixture&) = delete;
    LibraryFixture& operator=(const LibraryFixture&) = delete;

    TempDir temp;
    CompanyLibrary library;
    std::shared_ptr<FakeRelay::Log> relayLog = std::make_shared<FakeRelay::Log>();

    // A company folder with a set-up company named `name`; returns its id.
    std::string setUpCompany(const std::string& name) const;
    // The audit summaries of a company, oldest first.
    std::vector<std::string> auditSummaries(const std::string& id) const;
};

} // namespace varnolt::testing
