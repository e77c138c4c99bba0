#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "relay/RelayClient.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace varnolt {

class CompanySession;
class ErrorAlert;
class PairingSheet;
class PhoneCameraSheet;
class RevocableList;
class ServerInfo;

// What the tab needs to register varnolt-mcp with AI programs on this computer.
struct LocalPrograms
{
    // Where other programs keep their settings ($XDG_CONFIG_HOME, else ~/.config).
    std::filesystem::path configDirectory;
    // "varnolt", or "varnolt-dev" for a development build.
    std::string entryName;
    // varnolt-mcp beside the running program.
    std::string helperPath;
    // varnolt-mcp is there and may be run: AI programs can start it from the path they are given.
    bool helperFound = true;

    // The values of the running program.
    static LocalPrograms system();
};

// The settings window's "Anslutningar" tab: who may reach the books from outside the app. Four
// groups: the relay switch and its status; paired web AI services; linked phones; AI programs on
// this computer (the AI-access switch, the Claude Desktop registration and texts to copy). The
// switches are the relay connection's and the session's; the two lists come from the relay.
class ConnectionsSettingsView : public QWidget
{
    Q_OBJECT

public:
    // Without a session the tab is empty.
    explicit ConnectionsSettingsView(CompanySession* session,
                                     LocalPrograms local = LocalPrograms::system(),
                                     QWidget* parent = nullptr);
    ~ConnectionsSettingsView() override;

    const std::vector<RelayClient::Connection>& connections() const { return m_connections; }

    const std::vector<RelayClient::CameraLink>& phones() const { return m_phones; }

    const std::optional<std::string>& claudeMessage() const { return m_claudeMessage; }

    // "code" or "config": the text copied last.
    const std::optional<std::string>& copied() const { return m_copied; }

    // Fetches both lists while the relay is connected; a newer reload drops an older one's result.
    void reload();
    void revoke(const RelayClient::Connection& connection);
    void revoke(const RelayClient::CameraLink& link);
    // "Lägg till i Claude Desktop".
    void addToClaudeDesktop();
    // "Kopiera" of the text `id` ("code" or "config").
    void copy(const std::string& id);

    // The sheets while they are open.
    PairingSheet* pairingSheet() const { return m_pairingSheet; }

    PhoneCameraSheet* phoneSheet() const { return m_phoneSheet; }

    ServerInfo* serverInfo() const { return m_serverInfo; }

    void openPairingSheet();
    void openPhoneSheet();
    void showServerInfo();

    ErrorAlert* errorAlert() const { return m_alert; }

    // The widgets the tests drive.
    QCheckBox* relayToggle() const { return m_relayToggle; }

    QLabel* statusText() const { return m_statusText; }

    QCheckBox* aiToggle() const { return m_aiToggle; }

    QPushButton* pairButton() const { return m_pairButton; }

    QCheckBox* phoneToggle() const { return m_phoneToggle; }

    QPushButton* addPhoneButton() const { return m_addPhoneButton; }

    QCheckBox* localToggle() const { return m_localToggle; }

    // Shown when varnolt-mcp is missing beside the program.
    QLabel* helperWarning() const { return m_helperWarning; }

    QPushButton* claudeButton() const { return m_claudeButton; }

    QLabel* claudeMessageLabel() const { return m_claudeMessageLabel; }

    QToolButton* otherProgramsToggle() const { return m_otherToggle; }

    QPushButton* copyButton(const std::string& id) const;

    QGroupBox* aiGroup() const { return m_aiGroup; }

    QGroupBox* phoneGroup() const { return m_phoneGroup; }

    // The rows of paired services and of linked phones, in list order.
    RevocableList* connectionList() const { return m_connectionRows; }

    RevocableList* phoneList() const { return m_phoneRows; }

    // Below each list while its last fetch failed: why, in place of an empty list.
    QLabel* connectionsFailure() const { return m_connectionsFailure; }

    QLabel* phonesFailure() const { return m_phonesFailure; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void refresh();
    void showConnections();
    void showPhones();
    // Shows why a list could not be fetched, or nothing with no error.
    static void showFailure(QLabel* label, const QString& what, std::exception_ptr error);
    // Reloads when the sheets or the connected state changed since the last look.
    void checkReloadKey();

    CompanySession* m_session;
    LocalPrograms m_local;
    std::vector<RelayClient::Connection> m_connections;
    std::vector<RelayClient::CameraLink> m_phones;
    std::optional<std::string> m_claudeMessage;
    std::optional<std::string> m_copied;
    std::uint64_t m_reloadGeneration = 0;
    std::optional<std::tuple<bool, bool, bool>> m_reloadKey;

    ErrorAlert* m_alert = nullptr;
    PairingSheet* m_pairingSheet = nullptr;
    PhoneCameraSheet* m_phoneSheet = nullptr;
    ServerInfo* m_serverInfo = nullptr;

    QCheckBox* m_relayToggle = nullptr;
    QToolButton* m_infoButton = nullptr;
    QWidget* m_statusRow = nullptr;
    QLabel* m_statusIcon = nullptr;
    QLabel* m_statusText = nullptr;
    QGroupBox* m_aiGroup = nullptr;
    QCheckBox* m_aiToggle = nullptr;
    QWidget* m_aiList = nullptr;
    RevocableList* m_connectionRows = nullptr;
    QLabel* m_connectionsFailure = nullptr;
    QPushButton* m_pairButton = nullptr;
    QGroupBox* m_phoneGroup = nullptr;
    QCheckBox* m_phoneToggle = nullptr;
    QWidget* m_phoneList = nullptr;
    RevocableList* m_phoneRows = nullptr;
    QLabel* m_phonesFailure = nullptr;
    QPushButton* m_addPhoneButton = nullptr;
    QGroupBox* m_localGroup = nullptr;
    QCheckBox* m_localToggle = nullptr;
    QLabel* m_helperWarning = nullptr;
    QWidget* m_localContent = nullptr;
    QPushButton* m_claudeButton = nullptr;
    QLabel* m_claudeMessageLabel = nullptr;
    QToolButton* m_otherToggle = nullptr;
    QWidget* m_otherContent = nullptr;
    QPushButton* m_copyCode = nullptr;
    QPushButton* m_copyConfig = nullptr;
};

} // namespace varnolt
