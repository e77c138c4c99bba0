#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QDialog>

#include "database/CompanyLibrary.h"
#include "features/Support/RelayConnection.h"
#include "ui/Background.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace varnolt {

class CompanySession;

// The sentence that tells the user why a company could not be opened: the Swedish text of the
// store's and the engine's errors, a Swedish sentence for the file system's.
std::string startupReason(const std::exception_ptr& error);
// The error as the log needs it (the engine's code and statement where there is one).
std::string startupDiagnosis(const std::exception_ptr& error);

// The window the app shows instead of failing silently when the company it starts on cannot be
// opened: which company (its name when it can be read; its folder below) and why, "Försök igen"
// once the user has done what the reason asks, and a way on to another company of the library or
// a new one. The broken folder is not touched. It stays until a company opens or the user closes
// it. Return tries the company again, and does nothing when there is none to try: it never opens
// another company or makes one.
class StartupProblem : public QDialog
{
    Q_OBJECT

public:
    // Tries to open the company with the id (absent: a new one); returns the failure, or null
    // when the company opened.
    using Opener = std::function<std::exception_ptr(const std::optional<std::string>& id)>;

    // `failedId` is the company that could not be opened (absent when none could even be chosen).
    StartupProblem(CompanyLibrary library,
                   const std::optional<std::string>& failedId,
                   std::exception_ptr error,
                   Opener opener,
                   QWidget* parent = nullptr);

    QString headline() const;
    QString reason() const;
    // "Företagets mapp: …", where the reason's advice is to be followed; empty when no company
    // could be chosen.
    QString folder() const;
    // "Inget annat företag …" when there is nothing else to open, else empty.
    QString hint() const;

    QListWidget* companies() const { return m_companies; }

    QPushButton* openButton() const { return m_open; }

    QPushButton* newButton() const { return m_new; }

    QPushButton* quitButton() const { return m_quit; }

    // "Försök igen": opens the company that failed last once more; hidden when none was chosen.
    QPushButton* retryButton() const { return m_retry; }

    // Opens the company selected in the list; a new one for newCompany().
    void openSelected();
    void newCompany();
    void retry();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The focus on "Försök igen", or on the window itself when there is nothing to try again.
    void focusDefault();
    // Whether the entry's folder holds, refused, the books of a company that failed here.
    bool holdsAFailedCompany(const CompanyLibrary::Entry& entry) const;
    void attempt(const std::optional<std::string>& id);
    void showFailure(const std::optional<std::string>& id, const std::exception_ptr& error);
    void listCompanies(const std::optional<std::string>& failedId);
    void showCompanies(const std::optional<std::string>& failedId,
                       const std::vector<CompanyLibrary::Entry>& entries);

    CompanyLibrary m_library;
    Opener m_opener;
    // Companies that failed while this window was shown; not offered again.
    std::set<std::string> m_failed;
    // Second folders of those companies, named by their refusals; not offered either.
    std::vector<std::filesystem::path> m_twinFolders;
    // The company that failed last, which "Försök igen" opens.
    std::optional<std::string> m_lastFailed;
    QLabel* m_headline = nullptr;
    QLabel* m_reason = nullptr;
    QLabel* m_folder = nullptr;
    QLabel* m_choose = nullptr;
    QLabel* m_hint = nullptr;
    QListWidget* m_companies = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_new = nullptr;
    QPushButton* m_quit = nullptr;
    QPushButton* m_retry = nullptr;
    // Listings started; only the latest one's list is shown.
    std::uint64_t m_listings = 0;
    BackgroundWork m_background;
};

// Shows the start-up problem window and returns the session of the company the user opened
// through it, or null when the user closed it.
std::unique_ptr<CompanySession>
recoverStartup(const CompanyLibrary& library,
               const std::optional<std::string>& failedId,
               std::exception_ptr error,
               RelayServiceFactory relayFactory = RelayConnection::systemFactory());

} // namespace varnolt
