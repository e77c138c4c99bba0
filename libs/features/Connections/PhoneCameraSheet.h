#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "relay/RelayClient.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace varnolt {

class CompanySession;
class ErrorAlert;
class RevocableList;

// Links a phone's camera to the open company's inbox through the relay: asks the relay for a
// camera link and shows it as a QR code the phone scans. Lists every phone linked to this computer
// with a button that disconnects it. While the relay cannot serve the phone it explains the relay
// and offers to switch it and the phone uploads on.
class PhoneCameraSheet : public QDialog
{
    Q_OBJECT

public:
    // Without a session the sheet is empty.
    explicit PhoneCameraSheet(CompanySession* session, QWidget* parent = nullptr);

    // The link made in this sheet.
    const std::optional<std::string>& link() const { return m_link; }

    const std::vector<RelayClient::CameraLink>& links() const { return m_links; }

    bool isCreating() const { return m_isCreating; }

    // The relay is on, allows phones and is connected.
    bool isReady() const;

    // The open company's name; "företaget" when it has none.
    std::string companyName() const;

    // "Skapa QR-kod".
    void create();
    // Fetches the linked phones while the relay is connected; `done` runs when the list is in.
    void reload(std::function<void()> done = {});
    void revoke(const RelayClient::CameraLink& link);

    // The widgets the tests drive.
    QLineEdit* labelField() const { return m_labelField; }

    QLabel* explanation() const { return m_explanation; }

    QLabel* qrLabel() const { return m_qr; }

    QGroupBox* linkGroup() const { return m_linkGroup; }

    QLabel* connectingLabel() const { return m_connecting; }

    QPushButton* switchOnButton() const { return m_switchOn; }

    QPushButton* closeButton() const { return m_close; }

    QPushButton* createButton() const { return m_create; }

    // Shown while a link is being created.
    QWidget* creatingNote() const { return m_creatingNote; }

    // The linked phones' rows.
    RevocableList* linkList() const { return m_rows; }

    // Below the rows while the last fetch of the list failed: why, in place of an empty list.
    QLabel* linksFailure() const { return m_linksFailure; }

    // Which of the three sections shows: 0 new phone, 1 link shown, 2 relay off.
    int section() const;

    ErrorAlert* errorAlert() const { return m_alert; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void update();
    void rebuildRows();
    void fitHeight();

    CompanySession* m_session;
    std::optional<std::string> m_link;
    std::vector<RelayClient::CameraLink> m_links;
    bool m_isCreating = false;
    std::optional<bool> m_wasConnected;
    std::uint64_t m_reloadGeneration = 0;

    ErrorAlert* m_alert = nullptr;
    // New phone, link shown, relay off: one shows at a time.
    std::vector<QGroupBox*> m_sections;
    QLineEdit* m_labelField = nullptr;
    QLabel* m_explanation = nullptr;
    QGroupBox* m_linkGroup = nullptr;
    QLabel* m_qr = nullptr;
    QLabel* m_connecting = nullptr;
    QLabel* m_connectingIcon = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_footer = nullptr;
    QPushButton* m_switchOn = nullptr;
    QGroupBox* m_linksGroup = nullptr;
    RevocableList* m_rows = nullptr;
    QLabel* m_linksFailure = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_create = nullptr;
    QWidget* m_creatingNote = nullptr;
};

} // namespace varnolt
