#pragma once

#include <functional>
#include <string>

#include <QGroupBox>
#include <QPointer>

#include "features/Settings/FolderReveal.h"
#include "ui/MessageBox.h"

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace varnolt {

class CompanySession;
class ErrorAlert;

// "Dina företag": the companies of the library, the open one marked, with a button to open each
// other one, to show its folder, and to add a new company. Failures go to the owner's alert, each
// titled with what could not be done; without a session nothing is drawn.
class CompanySwitcher : public QGroupBox
{
    Q_OBJECT

public:
    CompanySwitcher(CompanySession* session, ErrorAlert* alert, QWidget* parent = nullptr);

    void setFolderRevealer(FolderRevealer revealer) { m_reveal = std::move(revealer); }

    int rowCount() const;
    // The parts of the row of a company; null when there is no such row or part.
    QLabel* rowTitle(const std::string& id) const;
    QLabel* rowNumber(const std::string& id) const;
    QLabel* openMark(const std::string& id) const;
    QPushButton* openButton(const std::string& id) const;
    QToolButton* revealButton(const std::string& id) const;

    QPushButton* addButton() const { return m_add; }

    // "Öppna": makes the company the open one. While a write waits it asks first whether to wait
    // or to leave, which cuts the write off.
    void open(const std::string& id);
    // "Lägg till företag…": a new empty company, opened at once; asks as open() does.
    void add();

    // The question whether to wait for a write or to leave it, while it is shown.
    MessageBox* leavingQuestion() const { return m_leavingQuestion; }

private:
    // Runs `leave` at once, or once the user has chosen to leave a write that waits.
    void leaveThen(std::function<void()> leave);
    void rebuild();
    QWidget* row(const std::string& id) const;

    CompanySession* m_session;
    QPointer<ErrorAlert> m_alert;
    FolderRevealer m_reveal = systemFolderRevealer();
    QVBoxLayout* m_rows = nullptr;
    QPushButton* m_add = nullptr;
    QPointer<MessageBox> m_leavingQuestion;
};

} // namespace varnolt
