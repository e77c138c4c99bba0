#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QDialog>

#include "relay/RelayClient.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTextEdit;

namespace varnolt {

class CompanySession;
class ErrorAlert;
class RelayConnection;

// Connects a web AI service through the relay: the user picks the companies it may see and what it
// may do, asks for a one-time code, and gives the service the code and the shown address. The sheet
// closes by itself once the relay reports a pairing made after it opened.
class PairingSheet : public QDialog
{
    Q_OBJECT

public:
    PairingSheet(RelayConnection& relay, CompanySession& session, QWidget* parent = nullptr);

    // The chosen companies; only companies the library lists with a name are ever chosen.
    const std::set<std::string>& selected() const { return m_selected; }

    bool canWrite() const { return m_canWrite; }

    const std::optional<RelayClient::Pairing>& pairing() const { return m_pairing; }

    // "Skapa kod". Nothing while a request is under way.
    void createCode();

    // A code has been asked for and the relay has not answered yet: the sheet shows that it
    // waits, and "Skapa kod" is disabled.
    bool isWaiting() const { return m_waiting; }

    // The companies sent with the next request: the chosen named ones, in the library's order.
    std::vector<std::string> companies() const;

    // The widgets the tests drive.
    std::vector<QCheckBox*> companyToggles() const { return m_toggles; }

    QRadioButton* readOnlyOption() const { return m_readOnly; }

    QRadioButton* draftsOption() const { return m_drafts; }

    QPushButton* closeButton() const { return m_close; }

    QPushButton* createButton() const { return m_create; }

    QLabel* codeLabel() const { return m_code; }

    // The address, selectable and broken anywhere to fit its width.
    QTextEdit* addressView() const { return m_address; }

    ErrorAlert* errorAlert() const { return m_alert; }

    QWidget* waitingNote() const { return m_waitingNote; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();
    void fitCode();
    void fitAddress();
    void pairedCountChanged();

    RelayConnection& m_relay;
    CompanySession& m_session;
    std::set<std::string> m_selected;
    bool m_canWrite = true;
    std::optional<RelayClient::Pairing> m_pairing;
    std::int64_t m_pairedAtStart = 0;
    bool m_waiting = false;

    ErrorAlert* m_alert = nullptr;
    QStackedWidget* m_phases = nullptr;
    std::vector<QCheckBox*> m_toggles;
    QRadioButton* m_readOnly = nullptr;
    QRadioButton* m_drafts = nullptr;
    QLabel* m_code = nullptr;
    QTextEdit* m_address = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_create = nullptr;
    QWidget* m_waitingNote = nullptr;
};

} // namespace varnolt
