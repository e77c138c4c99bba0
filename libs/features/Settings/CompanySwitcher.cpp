/*
 * Lists the library's companies as rows and lets the user open one, show its folder or add a new
 * one. Two session signals lead to rebuild(), which discards the rows and makes new ones from the
 * session's entries and active id. open() and add() pass their work to leaveThen(), which may have
 * to ask a question first, so that work can run after the method has returned. The lookup methods
 * find a row and its parts by the object names rebuild() sets.
 */
#include "features/Settings/CompanySwitcher.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "features/Settings/CompanySwitcherModel.h"
#include "features/Support/CompanySession.h"
#include "features/Support/LeavingQuestion.h"
#include "ui/ErrorAlert.h"
#include "ui/Icons.h"
#include "ui/QtText.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

QString rowName(const std::string& id)
{
    return QStringLiteral("company:") + qs(id);
}

QLabel* secondary(const QString& text)
{
    return secondaryLabel(text);
}

} // namespace

CompanySwitcher::CompanySwitcher(CompanySession* session, ErrorAlert* alert, QWidget* parent)
    : QGroupBox(QStringLiteral("Dina företag"), parent)
    , m_session(session)
    , m_alert(alert)
{
    auto* layout = new QVBoxLayout(this);
    m_rows = new QVBoxLayout;
    layout->addLayout(m_rows);

    auto* footer = new QHBoxLayout;
    auto* note = secondary(QStringLiteral(
        "Varje företag har en egen bokföring, med egna underlag, verifikationsnummer och arkiv. "
        "Varnolt tar aldrig bort ett företag; mappen finns i filhanteraren."));
    note->setWordWrap(true);
    footer->addWidget(note, 1, Qt::AlignBaseline);
    m_add = new QPushButton(QStringLiteral("Lägg till företag…"));
    footer->addWidget(m_add, 0, Qt::AlignBaseline);
    layout->addLayout(footer);
    connect(m_add, &QPushButton::clicked, this, &CompanySwitcher::add);

    // Without a session the constructor stops before rebuild(), which reads the session
    // unconditionally. No rows are made, so rowCount() is 0.
    if (m_session == nullptr) {
        setVisible(false);
        return;
    }
    connect(m_session, &CompanySession::entriesChanged, this, &CompanySwitcher::rebuild);
    connect(m_session, &CompanySession::activeIdChanged, this, &CompanySwitcher::rebuild);
    rebuild();
}

void CompanySwitcher::rebuild()
{
    // The old rows go later: a row's own button may be what changed the list.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            // deleteLater() leaves the old row a child of this widget for a while. With its name
            // cleared, row() can't find it in place of the new row for the same company.
            old->setObjectName(QString{});
            old->deleteLater();
        }
        // takeAt() hands the layout item over to the caller. Deleting the item does not delete the
        // widget it held.
        delete item;
    }
    const auto& entries = m_session->entries();
    const std::string& activeId = m_session->activeId();
    for (const auto& row : CompanySwitcherModel::rows(entries, activeId)) {
        auto* line = new QWidget;
        line->setObjectName(rowName(row.id));
        auto* columns = new QHBoxLayout(line);
        columns->setContentsMargins(0, 4, 0, 4);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = textLabel(qs(row.title));
        title->setObjectName(QStringLiteral("title"));
        if (!row.problem.empty())
            title->setToolTip(qs(row.problem));
        texts->addWidget(title);
        if (row.organizationNumber) {
            auto* number = secondary(qs(*row.organizationNumber));
            number->setObjectName(QStringLiteral("number"));
            QFont font = textFont(TextStyle::caption, number->font());
            font.setStyleHint(QFont::Monospace);
            number->setFont(font);
            texts->addWidget(number);
        }
        columns->addLayout(texts);
        columns->addStretch();

        auto* reveal = new QToolButton;
        reveal->setObjectName(QStringLiteral("reveal"));
        reveal->setAutoRaise(true);
        reveal->setIcon(symbolIcon("folder"));
        reveal->setAccessibleName(QStringLiteral("Visa i filhanteraren"));
        reveal->setToolTip(QStringLiteral("Visa i filhanteraren"));
        // The click handlers outlive the vector that row belongs to, so they capture their own
        // copy of the id.
        const std::string id = row.id;
        connect(reveal, &QToolButton::clicked, this, [this, id] {
            // The folder of a listed company always has a valid name; nothing is reported.
            try {
                // m_reveal is read at the click, so a revealer set after the rows were built is
                // used too. If the alert is gone, a default-constructed HandoffFailed takes the
                // place of its sink.
                m_reveal(m_session->library().folder(id),
                         m_alert ? m_alert->sink(QStringLiteral("Kan inte visa mappen"))
                                 : HandoffFailed());
            } catch (const std::exception&) {
            }
        });
        columns->addWidget(reveal);

        // The active company gets the mark only if its books are usable. If the active id is "a"
        // and entry "a" is unusable, its row gets "Öppna" instead.
        if (row.isOpen) {
            auto* check = textLabel();
            check->setPixmap(symbolIcon("checkmark").pixmap(16, 16));
            columns->addWidget(check);
            auto* mark = secondary(QStringLiteral("Öppet"));
            mark->setObjectName(QStringLiteral("open"));
            columns->addWidget(mark);
        } else {
            auto* open = new QPushButton(QStringLiteral("Öppna"));
            open->setObjectName(QStringLiteral("openButton"));
            connect(open, &QPushButton::clicked, this, [this, id] { this->open(id); });
            columns->addWidget(open);
        }
        m_rows->addWidget(line);
    }
    // Depends on the active entry alone: if "a" is active and has no name yet, the button is off
    // even when "b" has one. It is also off when no entry matches the active id.
    m_add->setEnabled(CompanySwitcherModel::canAddCompany(entries, activeId));
}

void CompanySwitcher::leaveThen(std::function<void()> leave)
{
    // The first request stands. If the question was raised by opening "a", a click on "b" only
    // brings that question to the front, and the action for "b" is dropped. The pointer clears
    // itself when the box is destroyed, so later requests can ask again.
    if (m_leavingQuestion) {
        m_leavingQuestion->raise();
        return;
    }
    // Leaving the open company cuts off a write that has not ended: asked as closing asks.
    m_leavingQuestion =
        askBeforeLeaving(this, m_session->database(), switchingCompanyTexts(), std::move(leave));
}

void CompanySwitcher::open(const std::string& id)
{
    // The id is captured by value and the try sits inside the function, because the function may
    // run after open() has returned. A try around leaveThen() would miss a failure that comes
    // then.
    leaveThen([this, id] {
        try {
            m_session->open(id);
        } catch (...) {
            if (m_alert)
                m_alert->setError(std::current_exception(),
                                  QStringLiteral("Kan inte öppna företaget"));
        }
    });
}

void CompanySwitcher::add()
{
    // Holds direct calls to the rule that rebuild() applied to the button through canAddCompany().
    if (!m_add->isEnabled())
        return;
    leaveThen([this] {
        try {
            // If create() throws, open() is skipped and the company that was open stays the
            // session's choice. Failures of either call get the same title.
            const std::string id = m_session->library().create();
            m_session->open(id);
        } catch (...) {
            if (m_alert)
                m_alert->setError(std::current_exception(),
                                  QStringLiteral("Kan inte lägga till ett företag"));
        }
    });
}

int CompanySwitcher::rowCount() const
{
    // rebuild() takes old items out of the layout at once, so rows still waiting for deletion are
    // not counted.
    return m_rows->count();
}

QWidget* CompanySwitcher::row(const std::string& id) const
{
    return findChild<QWidget*>(rowName(id));
}

QLabel* CompanySwitcher::rowTitle(const std::string& id) const
{
    const QWidget* line = row(id);
    return line ? line->findChild<QLabel*>(QStringLiteral("title")) : nullptr;
}

QLabel* CompanySwitcher::rowNumber(const std::string& id) const
{
    const QWidget* line = row(id);
    // Null also for a listed company whose entry has no organization number, or an empty one.
    return line ? line->findChild<QLabel*>(QStringLiteral("number")) : nullptr;
}

QLabel* CompanySwitcher::openMark(const std::string& id) const
{
    const QWidget* line = row(id);
    // A listed row has either this mark or the button that openButton() finds, not both.
    return line ? line->findChild<QLabel*>(QStringLiteral("open")) : nullptr;
}

QPushButton* CompanySwitcher::openButton(const std::string& id) const
{
    const QWidget* line = row(id);
    return line ? line->findChild<QPushButton*>(QStringLiteral("openButton")) : nullptr;
}

QToolButton* CompanySwitcher::revealButton(const std::string& id) const
{
    const QWidget* line = row(id);
    return line ? line->findChild<QToolButton*>(QStringLiteral("reveal")) : nullptr;
}

} // namespace varnolt
