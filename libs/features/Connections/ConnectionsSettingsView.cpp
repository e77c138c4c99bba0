/*
 * Shows and changes who may reach the books, keeping the widgets in step with the session and its
 * relay. build() creates the widgets once; refresh() copies the current state into them on change
 * signals and ends in checkReloadKey(), which calls reload() when a sheet opened or closed or the
 * connected state changed. reload() fetches the connections and then the phones into m_connections
 * and m_phones, and the rows are drawn from those. A row's index is also its index in the vector,
 * so the two must change together.
 */
#include "features/Connections/ConnectionsSettingsView.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "database/UserMessage.h"
#include "features/Connections/ConnectionTexts.h"
#include "features/Connections/DesktopClientSetup.h"
#include "features/Connections/PairingSheet.h"
#include "features/Connections/PhoneCameraSheet.h"
#include "features/Connections/Relayed.h"
#include "features/Connections/RevocableList.h"
#include "features/Connections/ServerInfo.h"
#include "features/Support/CompanySession.h"
#include "platform/AppInfo.h"
#include "platform/DataRoot.h"
#include "ui/ErrorAlert.h"
#include "ui/Icons.h"
#include "ui/QtText.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

// The stretch ahead of the button pushes it to the end of its line. Adding the line to `into` also
// gives the button its parent widget, so the caller need not delete it.
QPushButton* trailingButton(const QString& title, QVBoxLayout* into)
{
    auto* button = new QPushButton(title);
    auto* line = new QHBoxLayout;
    line->addStretch();
    line->addWidget(button);
    into->addLayout(line);
    return button;
}

} // namespace

// The two lookups have separate try blocks, so a missing settings folder doesn't keep the helper
// program from being found, and a failure in either still leaves the tab usable.
LocalPrograms LocalPrograms::system()
{
    LocalPrograms local;
    local.entryName = DesktopClientSetup::entryName(AppInfo::bundleIdentifier());
    try {
        local.configDirectory = DataRoot::configDirectory();
    } catch (const std::exception&) {
        // No home folder: the registration then finds no Claude Desktop.
    }
    try {
        const auto helper = DesktopClientSetup::helperPath();
        local.helperPath = helper.string();
        local.helperFound = DesktopClientSetup::isRunnable(helper);
    } catch (const std::exception&) {
        // Also reached when the path was found but the check threw, so the path set above is
        // replaced. The bare name gives the copied texts something to show, while the false flag
        // brings up the warning and disables the Claude Desktop button.
        local.helperPath = "varnolt-mcp";
        local.helperFound = false;
    }
    return local;
}

ConnectionsSettingsView::ConnectionsSettingsView(CompanySession* session,
                                                 LocalPrograms local,
                                                 QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_local(std::move(local))
{
    m_alert = new ErrorAlert(this);
    build();
    if (!m_session)
        return;
    // The switches can also be changed outside this tab. All these signals lead to the same full
    // refresh, so the order they arrive in doesn't matter.
    RelayConnection& relay = m_session->relay();
    connect(&relay, &RelayConnection::statusChanged, this, &ConnectionsSettingsView::refresh);
    connect(&relay, &RelayConnection::enabledChanged, this, &ConnectionsSettingsView::refresh);
    connect(&relay, &RelayConnection::allowsAIChanged, this, &ConnectionsSettingsView::refresh);
    connect(&relay, &RelayConnection::allowsPhoneChanged, this, &ConnectionsSettingsView::refresh);
    connect(
        m_session, &CompanySession::allowsAIAccessChanged, this, &ConnectionsSettingsView::refresh);
    // The row details hold names looked up in the session's entries. Redrawing from the lists
    // already fetched is enough, without asking the relay again.
    connect(m_session, &CompanySession::entriesChanged, this, [this] {
        showConnections();
        showPhones();
    });
    // The signals report later changes only, so the starting state is read here. This also stores
    // the first reload key without fetching; the first fetch waits for showEvent().
    refresh();
}

// Child widgets are deleted by the QWidget base destructor, when this class's own part is already
// gone but connections to `this` still work. Without the disconnect, a sheet's destroyed handler
// would write to its pointer member and could call checkReloadKey() on a half-destroyed tab.
ConnectionsSettingsView::~ConnectionsSettingsView()
{
    // The sheets die with the tab; their ends must not reach a tab that is going away.
    for (QObject* child : {static_cast<QObject*>(m_pairingSheet),
                           static_cast<QObject*>(m_phoneSheet),
                           static_cast<QObject*>(m_serverInfo)})
        if (child)
            disconnect(child, nullptr, this, nullptr);
}

void ConnectionsSettingsView::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    scroll->setWidget(content);
    auto* form = new QVBoxLayout(content);
    form->setContentsMargins(20, 16, 20, 16);
    form->setSpacing(14);
    // From here on the widget pointers stay null when there is no session, which is why refresh()
    // and the functions that fill the rows test m_session before touching them.
    if (!m_session) {
        form->addStretch();
        return;
    }

    // The relay.
    auto* serverGroup = new QGroupBox(QStringLiteral("Varnolts server"));
    auto* server = new QVBoxLayout(serverGroup);
    auto* toggleLine = new QHBoxLayout;
    toggleLine->setSpacing(6);
    auto* toggleColumn = new QVBoxLayout;
    toggleColumn->setSpacing(2);
    m_relayToggle = new QCheckBox(QStringLiteral("Anslut till Varnolts server"));
    toggleColumn->addWidget(m_relayToggle);
    auto* relayCaption =
        captionLabel(QStringLiteral("För AI-tjänster på webben och kvitton från telefonen."));
    relayCaption->setWordWrap(false);
    // Indents the caption to sit under the check box's text instead of its box: with an icon width
    // of 16 it starts 24 pixels in.
    relayCaption->setContentsMargins(m_relayToggle->iconSize().width() + 8, 0, 0, 0);
    toggleColumn->addWidget(relayCaption);
    toggleLine->addLayout(toggleColumn);
    m_infoButton = new QToolButton;
    m_infoButton->setObjectName(QStringLiteral("serverInfoButton"));
    m_infoButton->setIcon(symbolIcon("info.circle"));
    m_infoButton->setAutoRaise(true);
    m_infoButton->setToolTip(QStringLiteral("Vad servern gör och vad den sparar"));
    toggleLine->addWidget(m_infoButton, 0, Qt::AlignVCenter);
    toggleLine->addStretch();
    server->addLayout(toggleLine);
    // A widget of its own, not just a layout, so that refresh() can hide the icon and the text
    // with one call.
    m_statusRow = new QWidget;
    auto* statusLine = new QHBoxLayout(m_statusRow);
    statusLine->setContentsMargins(0, 0, 0, 0);
    statusLine->setSpacing(6);
    m_statusIcon = textLabel();
    m_statusText = textLabel();
    m_statusText->setWordWrap(true);
    statusLine->addWidget(m_statusIcon);
    statusLine->addWidget(m_statusText, 1);
    server->addWidget(m_statusRow);
    form->addWidget(serverGroup);

    // Web AI services.
    m_aiGroup = new QGroupBox(QStringLiteral("AI-tjänster på webben"));
    auto* ai = new QVBoxLayout(m_aiGroup);
    m_aiToggle = new QCheckBox(
        QStringLiteral("Låt AI-tjänster som ChatGPT och Claude på webben använda Varnolt"));
    ai->addWidget(m_aiToggle);
    // Holds the rows, the failure text and the pairing button, so that all three vanish together
    // when AI access is off. The explanation below stays outside and remains visible.
    m_aiList = new QWidget;
    auto* aiList = new QVBoxLayout(m_aiList);
    aiList->setContentsMargins(0, 0, 0, 0);
    m_connectionRows = new RevocableList(m_aiList);
    m_connectionRows->setObjectName(QStringLiteral("connections"));
    aiList->addWidget(m_connectionRows);
    m_connectionsFailure = paragraphLabel({}, Tone::alert);
    m_connectionsFailure->setObjectName(QStringLiteral("connectionsFailure"));
    m_connectionsFailure->hide();
    aiList->addWidget(m_connectionsFailure);
    m_pairButton = trailingButton(QStringLiteral("Koppla en AI-tjänst…"), aiList);
    ai->addWidget(m_aiList);
    ai->addWidget(paragraphLabel(
        QStringLiteral("AI:n kan läsa bokföringen och förbereda utkast, som du själv bokför. Allt "
                       "den gör står i historiken."),
        Tone::secondary));
    form->addWidget(m_aiGroup);

    // Phones.
    m_phoneGroup = new QGroupBox(QStringLiteral("Kvitton från telefonen"));
    auto* phone = new QVBoxLayout(m_phoneGroup);
    m_phoneToggle = new QCheckBox(QStringLiteral("Ta emot kvitton från telefonens kamera"));
    phone->addWidget(m_phoneToggle);
    m_phoneList = new QWidget;
    auto* phoneList = new QVBoxLayout(m_phoneList);
    phoneList->setContentsMargins(0, 0, 0, 0);
    m_phoneRows = new RevocableList(m_phoneList);
    m_phoneRows->setObjectName(QStringLiteral("phones"));
    phoneList->addWidget(m_phoneRows);
    m_phonesFailure = paragraphLabel({}, Tone::alert);
    m_phonesFailure->setObjectName(QStringLiteral("phonesFailure"));
    m_phonesFailure->hide();
    phoneList->addWidget(m_phonesFailure);
    m_addPhoneButton = trailingButton(QStringLiteral("Lägg till telefon…"), phoneList);
    phone->addWidget(m_phoneList);
    phone->addWidget(
        paragraphLabel(QStringLiteral("Telefonen kan bara skicka kvitton till inkorgen, inte läsa "
                                      "bokföringen. Du når det här även från Underlag."),
                       Tone::secondary));
    form->addWidget(m_phoneGroup);

    // AI programs on this computer.
    m_localGroup = new QGroupBox(QStringLiteral("AI-program på den här datorn"));
    auto* local = new QVBoxLayout(m_localGroup);
    m_localToggle =
        new QCheckBox(QStringLiteral("Låt AI-program på den här datorn använda Varnolt"));
    local->addWidget(m_localToggle);
    // Decided once, from the values given to the constructor. A helper program installed while the
    // tab exists doesn't remove the warning or enable the button below.
    if (!m_local.helperFound) {
        auto* warning = new QWidget;
        auto* line = new QHBoxLayout(warning);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        line->addWidget(symbolLabel("exclamationmark.triangle"), 0, Qt::AlignTop);
        // Drops the file name and keeps the folder: /opt/varnolt/varnolt-mcp gives /opt/varnolt.
        const QString folder =
            QDir::toNativeSeparators(QFileInfo(qs(m_local.helperPath)).absolutePath());
        m_helperWarning = paragraphLabel(
            QStringLiteral("Hittade inte programmet varnolt-mcp bredvid Varnolt i mappen %1. "
                           "AI-programmen startar det för att nå bokföringen: installera Varnolt "
                           "på nytt, så att båda programmen ligger i samma mapp.")
                .arg(folder));
        // The folder name comes from the file system; as plain text, characters such as "<" in it
        // are shown and not read as markup.
        m_helperWarning->setTextFormat(Qt::PlainText);
        QPalette palette = m_helperWarning->palette();
        palette.setColor(QPalette::WindowText, toneColor(Tone::waiting));
        m_helperWarning->setPalette(palette);
        line->addWidget(m_helperWarning, 1);
        local->addWidget(warning);
    }
    m_localContent = new QWidget;
    auto* localContent = new QVBoxLayout(m_localContent);
    localContent->setContentsMargins(0, 0, 0, 0);
    auto* claudeLine = new QHBoxLayout;
    auto* claudeTitle = textLabel(QStringLiteral("Claude Desktop"));
    setSecondary(claudeTitle);
    claudeLine->addWidget(claudeTitle);
    claudeLine->addStretch();
    m_claudeButton = new QPushButton(QStringLiteral("Lägg till i Claude Desktop"));
    // Set only here; refresh() leaves this button alone, since it depends on the helper program
    // and not on the relay.
    m_claudeButton->setEnabled(m_local.helperFound);
    claudeLine->addWidget(m_claudeButton);
    localContent->addLayout(claudeLine);
    m_claudeMessageLabel = paragraphLabel({});
    m_claudeMessageLabel->setTextFormat(Qt::PlainText);
    m_claudeMessageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_claudeMessageLabel->hide();
    localContent->addWidget(m_claudeMessageLabel);

    // A checkable tool button serves as the fold-out heading: its arrow points right while
    // m_otherContent is hidden and down while it is shown.
    m_otherToggle = new QToolButton;
    m_otherToggle->setText(QStringLiteral("Andra AI-program"));
    m_otherToggle->setCheckable(true);
    m_otherToggle->setAutoRaise(true);
    m_otherToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_otherToggle->setArrowType(Qt::RightArrow);
    localContent->addWidget(m_otherToggle);
    m_otherContent = new QWidget;
    auto* other = new QVBoxLayout(m_otherContent);
    other->setContentsMargins(0, 6, 0, 0);
    other->setSpacing(10);
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Adds one line with a selectable text and its copy button. `button` is a reference to a
    // member pointer, so the same lambda fills in m_copyCode and m_copyConfig. It captures
    // build()'s locals by reference and must not outlive this function.
    auto snippet = [&](const std::string& text, QPushButton*& button) {
        auto* line = new QHBoxLayout;
        auto* label = textLabel(qs(text));
        label->setFont(mono);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        line->addWidget(label, 1, Qt::AlignTop);
        button = new QPushButton(QStringLiteral("Kopiera"));
        line->addWidget(button, 0, Qt::AlignTop);
        other->addLayout(line);
    };
    other->addWidget(paragraphLabel(QStringLiteral("Claude Code:"), Tone::secondary));
    // copy() builds its text from the same calls and values, so what is shown and what is copied
    // agree. A change to the arguments here has to be made there too.
    snippet(DesktopClientSetup::claudeCodeCommand(m_local.entryName, m_local.helperPath),
            m_copyCode);
    other->addWidget(paragraphLabel(
        QStringLiteral("Cursor, VS Code och andra som kan starta lokala MCP-servrar:"),
        Tone::secondary));
    snippet(DesktopClientSetup::configSnippet(m_local.entryName, m_local.helperPath), m_copyConfig);
    other->addWidget(
        captionLabel(QStringLiteral("Sökvägen pekar på varnolt-mcp bredvid Varnolt. Flyttar du "
                                    "Varnolt behöver AI-programmen den nya sökvägen.")));
    m_otherContent->hide();
    localContent->addWidget(m_otherContent);
    local->addWidget(m_localContent);
    local->addWidget(paragraphLabel(
        QStringLiteral(
            "Claude Desktop, Cursor och liknande kopplas direkt till Varnolt (MCP), utan "
            "servern. De kan läsa bokföringen och skapa utkast, som du själv bokför."),
        Tone::secondary));
    form->addWidget(m_localGroup);
    form->addStretch();

    // The switches use clicked, which Qt emits for the user's action but not for setChecked().
    // That lets refresh() set them without writing the value back to the relay or the session.
    connect(m_relayToggle, &QCheckBox::clicked, this, [this](bool on) {
        m_session->relay().setEnabled(on);
    });
    connect(m_aiToggle, &QCheckBox::clicked, this, [this](bool on) {
        m_session->relay().setAllowsAI(on);
    });
    connect(m_phoneToggle, &QCheckBox::clicked, this, [this](bool on) {
        m_session->relay().setAllowsPhone(on);
    });
    connect(m_localToggle, &QCheckBox::clicked, this, [this](bool on) {
        m_session->setAllowsAIAccess(on);
    });
    connect(m_infoButton, &QToolButton::clicked, this, &ConnectionsSettingsView::showServerInfo);
    connect(m_pairButton, &QPushButton::clicked, this, &ConnectionsSettingsView::openPairingSheet);
    connect(
        m_addPhoneButton, &QPushButton::clicked, this, &ConnectionsSettingsView::openPhoneSheet);
    connect(
        m_claudeButton, &QPushButton::clicked, this, &ConnectionsSettingsView::addToClaudeDesktop);
    // Uses toggled, unlike the switches above, so the section also opens and closes when the
    // button is checked from code.
    connect(m_otherToggle, &QToolButton::toggled, this, [this](bool open) {
        m_otherToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_otherContent->setVisible(open);
    });
    connect(m_copyCode, &QPushButton::clicked, this, [this] { copy("code"); });
    connect(m_copyConfig, &QPushButton::clicked, this, [this] { copy("config"); });
    // The list reports only a row number, which is looked up in m_connections. The range check
    // drops a number that no longer has an entry, for example after a reload returned fewer
    // connections.
    connect(m_connectionRows, &RevocableList::revokeRequested, this, [this](int row) {
        if (row >= 0 && static_cast<std::size_t>(row) < m_connections.size())
            revoke(m_connections[static_cast<std::size_t>(row)]);
    });
    connect(m_phoneRows, &RevocableList::revokeRequested, this, [this](int row) {
        if (row >= 0 && static_cast<std::size_t>(row) < m_phones.size())
            revoke(m_phones[static_cast<std::size_t>(row)]);
    });
}

// Safe to call repeatedly: it reads the whole state anew and overwrites what the widgets showed.
// The fetched lists are not touched directly, but the last step may start a reload.
void ConnectionsSettingsView::refresh()
{
    if (!m_session)
        return;
    const RelayConnection& relay = m_session->relay();
    const bool enabled = relay.isEnabled();
    const bool connected = ConnectionTexts::isConnected(relay.status());

    m_relayToggle->setChecked(enabled);
    m_statusRow->setVisible(enabled);
    const auto label = ConnectionTexts::statusLabel(relay.status());
    m_statusText->setText(qs(label.text));
    // Scales the symbol to the line height of the status text, so the two match at any font size.
    const int size = m_statusText->fontMetrics().height();
    m_statusIcon->setPixmap(symbolIcon(label.symbol).pixmap(size, size));
    QPalette palette = m_statusText->palette();
    switch (label.tone) {
    case ConnectionTexts::StatusLabel::Tone::green:
        palette.setColor(QPalette::WindowText, toneColor(Tone::done));
        break;
    case ConnectionTexts::StatusLabel::Tone::orange:
        palette.setColor(QPalette::WindowText, toneColor(Tone::waiting));
        break;
    case ConnectionTexts::StatusLabel::Tone::secondary:
        palette.setColor(QPalette::WindowText, secondaryColor(palette));
        break;
    }
    m_statusText->setPalette(palette);

    m_aiGroup->setEnabled(enabled);
    m_aiToggle->setChecked(relay.allowsAI());
    // Needs both switches, so turning the relay off hides the list even if AI access stays
    // allowed.
    m_aiList->setVisible(enabled && relay.allowsAI());
    // Stricter than the list's visibility: while the relay is enabled but not yet connected, the
    // list shows with a greyed button.
    m_pairButton->setEnabled(connected);
    // A greyed button says why it waits.
    const QString waits =
        connected ? QString() : QStringLiteral("Går när Varnolt är anslutet till servern.");
    m_pairButton->setToolTip(waits);

    m_phoneGroup->setEnabled(enabled);
    m_phoneToggle->setChecked(relay.allowsPhone());
    m_phoneList->setVisible(enabled && relay.allowsPhone());
    m_addPhoneButton->setEnabled(connected);
    m_addPhoneButton->setToolTip(waits);

    // The local group follows the session's switch alone and works with the relay turned off.
    m_localToggle->setChecked(m_session->allowsAIAccess());
    m_localContent->setVisible(m_session->allowsAIAccess());

    // Must come on each refresh, as the connected state is part of the key. When the status goes
    // from connecting to connected, this call is what starts the fetch in a visible tab.
    checkReloadKey();
}

void ConnectionsSettingsView::showConnections()
{
    if (!m_session)
        return;
    // Hands over the number of rows and a function that makes row i. The function reads
    // m_connections when it is called, so it checks the index again and returns an empty row if
    // the vector has become shorter.
    m_connectionRows->setRows(static_cast<int>(m_connections.size()), [this](int i) {
        if (static_cast<std::size_t>(i) >= m_connections.size())
            return RevocableList::Row{};
        const auto& connection = m_connections[static_cast<std::size_t>(i)];
        return RevocableList::Row{
            qs(connection.client),
            qs(ConnectionTexts::connectionDetail(connection, m_session->entries()))};
    });
}

void ConnectionsSettingsView::showPhones()
{
    if (!m_session)
        return;
    // Works as in showConnections(). A phone link belongs to one company, so its id is wrapped in
    // a one-element list to share the name lookup.
    m_phoneRows->setRows(static_cast<int>(m_phones.size()), [this](int i) {
        if (static_cast<std::size_t>(i) >= m_phones.size())
            return RevocableList::Row{};
        const auto& link = m_phones[static_cast<std::size_t>(i)];
        return RevocableList::Row{
            qs(link.label), qs(ConnectionTexts::names({link.companyId}, m_session->entries()))};
    });
}

// Gives null for an id other than "code" or "config", and for those two as well when the tab was
// built without a session.
QPushButton* ConnectionsSettingsView::copyButton(const std::string& id) const
{
    return id == "code" ? m_copyCode : id == "config" ? m_copyConfig : nullptr;
}

void ConnectionsSettingsView::showEvent(QShowEvent* event)
{
    // checkReloadKey() doesn't fetch for a hidden tab, so this is also where changes that came
    // while it was hidden are caught up.
    QWidget::showEvent(event);
    // Each time the tab comes into view, as a view's task would on appearing.
    reload();
}

void ConnectionsSettingsView::checkReloadKey()
{
    if (!m_session)
        return;
    // Opening and closing a sheet both change the key. With the relay connected, opening the phone
    // sheet turns {false, false, true} into {false, true, true}, and closing it turns it back, so
    // a phone linked in the sheet appears in the list afterwards.
    const std::tuple key{m_pairingSheet != nullptr,
                         m_phoneSheet != nullptr,
                         ConnectionTexts::isConnected(m_session->relay().status())};
    // Most refreshes end here. Without this test, flipping an unrelated switch would send new
    // requests to the relay.
    if (m_reloadKey == key)
        return;
    const bool first = !m_reloadKey.has_value();
    // Stored before reloading and also while hidden, so the same state is not seen as a change
    // twice.
    m_reloadKey = key;
    if (!first && isVisible())
        reload();
}

void ConnectionsSettingsView::showFailure(QLabel* label,
                                          const QString& what,
                                          std::exception_ptr error)
{
    // A null error only hides the label. The old text stays in it until the next failure replaces
    // it.
    label->setVisible(error != nullptr);
    if (error)
        label->setText(QStringLiteral("Kunde inte hämta %1: %2").arg(what, qs(userMessage(error))));
}

void ConnectionsSettingsView::reload()
{
    if (!m_session)
        return;
    RelayConnection& relay = m_session->relay();
    // Returns without clearing anything: after a lost connection, the lists keep the entries last
    // fetched.
    if (!relay.isEnabled() || !ConnectionTexts::isConnected(relay.status()))
        return;
    // Numbers this round so late answers can be told apart. If round 4 is still waiting when round
    // 5 starts, the answer to round 4 finds m_reloadGeneration at 5 and is dropped, and its phone
    // request is never sent.
    const std::uint64_t generation = ++m_reloadGeneration;
    auto fetchPhones = [this, generation] {
        if (generation != m_reloadGeneration)
            return;
        // Asked for anew instead of reusing the one from the first request, because the relay's
        // client may have changed while the connections were being fetched.
        RelayService* client = m_session->relay().client();
        if (!client) {
            m_phones.clear();
            showPhones();
            return;
        }
        // Shared by success and failure. A failure passes an empty vector with the error, so the
        // old rows are removed and the reason is shown; a success passes a null error, which hides
        // an earlier reason.
        auto apply = [this, generation](std::vector<RelayClient::CameraLink> phones,
                                        std::exception_ptr error) {
            if (generation != m_reloadGeneration)
                return;
            m_phones = std::move(phones);
            showPhones();
            showFailure(m_phonesFailure, QStringLiteral("telefonerna"), error);
        };
        whenRelayed(
            client->cameraLinks(),
            this,
            [apply](std::vector<RelayClient::CameraLink> phones) mutable {
                apply(std::move(phones), nullptr);
            },
            [apply](std::exception_ptr error) mutable { apply({}, std::move(error)); });
    };
    RelayService* client = relay.client();
    // Without a client there is nothing to ask, so the old connections are cleared, and
    // fetchPhones() gets to do the same for its list.
    if (!client) {
        m_connections.clear();
        showConnections();
        fetchPhones();
        return;
    }
    // The copy of fetchPhones kept in here is what chains the two requests, as the function's
    // local variable is gone by the time an answer arrives later.
    auto apply = [this, generation, fetchPhones](std::vector<RelayClient::Connection> list,
                                                 std::exception_ptr error) {
        if (generation != m_reloadGeneration)
            return;
        m_connections = std::move(list);
        showConnections();
        showFailure(m_connectionsFailure, QStringLiteral("AI-tjänsterna"), error);
        // Runs after a failure too, so an error for the AI services doesn't keep the phones from
        // loading.
        fetchPhones();
    };
    whenRelayed(
        client->connections(),
        this,
        [apply](std::vector<RelayClient::Connection> list) mutable {
            apply(std::move(list), nullptr);
        },
        [apply](std::exception_ptr error) mutable { apply({}, std::move(error)); });
}

void ConnectionsSettingsView::revoke(const RelayClient::Connection& connection)
{
    if (!m_session)
        return;
    // The row is removed only once the relay has confirmed; on an error the list stays as it was
    // and an alert appears. The id is copied because `connection` may refer to an element of
    // m_connections, which a reload can replace before the answer comes.
    whenRelayed(
        m_session->relay().revoke(connection),
        this,
        [this, id = connection.id] {
            // Counts down with an unsigned index: three entries are visited as 2, 1, 0, and an
            // empty list is not entered. Going backwards, an erase moves only entries already
            // visited. If a reload has already dropped the id, nothing matches and nothing
            // happens.
            for (auto i = m_connections.size(); i-- > 0;) {
                if (m_connections[i].id != id)
                    continue;
                // The erase is handed to the list so that row and entry go together. It captures
                // `i` by reference, so removeRow() has to run it before returning.
                m_connectionRows->removeRow(static_cast<int>(i), [&] {
                    m_connections.erase(m_connections.begin() + static_cast<std::ptrdiff_t>(i));
                });
            }
        },
        [this](std::exception_ptr error) {
            m_alert->setError(error, QStringLiteral("Kan inte ta bort anslutningen"));
        });
}

void ConnectionsSettingsView::revoke(const RelayClient::CameraLink& link)
{
    if (!m_session)
        return;
    // Same course as for a connection: wait for the relay, then find the link by its copied id,
    // since its position may have changed.
    whenRelayed(
        m_session->relay().revokeCameraLink(link),
        this,
        [this, id = link.id] {
            // Backwards for the same reason as above, so an erase doesn't shift entries still to
            // be visited.
            for (auto i = m_phones.size(); i-- > 0;) {
                if (m_phones[i].id != id)
                    continue;
                m_phoneRows->removeRow(static_cast<int>(i), [&] {
                    m_phones.erase(m_phones.begin() + static_cast<std::ptrdiff_t>(i));
                });
            }
        },
        [this](std::exception_ptr error) {
            m_alert->setError(error, QStringLiteral("Kan inte ta bort telefonen"));
        });
}

void ConnectionsSettingsView::addToClaudeDesktop()
{
    const auto result = DesktopClientSetup::addToClaudeDesktop(
        m_local.configDirectory, m_local.entryName, m_local.helperPath);
    // A successful registration also turns on the local AI switch, so the user need not do both.
    // If nothing was written, the switch keeps its value.
    if (result.written && m_session)
        m_session->setAllowsAIAccess(true);
    // Kept and shown on success and failure alike, as the result's message covers both. The label
    // stays visible from then on.
    m_claudeMessage = result.message;
    m_claudeMessageLabel->setText(qs(result.message));
    m_claudeMessageLabel->show();
}

void ConnectionsSettingsView::copy(const std::string& id)
{
    // An id other than "code" falls through to the configuration text, so callers should pass just
    // the two known ids.
    const std::string text =
        id == "code" ? DesktopClientSetup::claudeCodeCommand(m_local.entryName, m_local.helperPath)
                     : DesktopClientSetup::configSnippet(m_local.entryName, m_local.helperPath);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(qs(text));
    m_copied = id;
    // The buttons are null in a tab built without a session. Both texts are set each time, so at
    // most one reads "Kopierat", and it does so until the other text is copied.
    if (m_copyCode)
        m_copyCode->setText(m_copied == "code" ? QStringLiteral("Kopierat")
                                               : QStringLiteral("Kopiera"));
    if (m_copyConfig)
        m_copyConfig->setText(m_copied == "config" ? QStringLiteral("Kopierat")
                                                   : QStringLiteral("Kopiera"));
}

void ConnectionsSettingsView::openPairingSheet()
{
    // Allows one pairing sheet at a time; a second request while it exists is ignored.
    if (!m_session || m_pairingSheet)
        return;
    m_pairingSheet = new PairingSheet(m_session->relay(), *m_session, this);
    // The pointer is cleared when the sheet is destroyed, not when it is merely hidden. It must be
    // null before checkReloadKey() runs, because the key is computed from it; in the other order
    // the closing would go unnoticed.
    connect(m_pairingSheet, &QObject::destroyed, this, [this] {
        m_pairingSheet = nullptr;
        checkReloadKey();
    });
    m_pairingSheet->open();
    checkReloadKey();
}

void ConnectionsSettingsView::openPhoneSheet()
{
    if (!m_session || m_phoneSheet)
        return;
    // Follows the same steps as the pairing sheet, with its own pointer in the key, so either
    // sheet can trigger a reload independently of the other.
    m_phoneSheet = new PhoneCameraSheet(m_session, this);
    connect(m_phoneSheet, &QObject::destroyed, this, [this] {
        m_phoneSheet = nullptr;
        checkReloadKey();
    });
    m_phoneSheet->open();
    checkReloadKey();
}

void ConnectionsSettingsView::showServerInfo()
{
    if (m_serverInfo)
        return;
    // Errors from opening a link go to this tab's alert, under the title given here.
    m_serverInfo = new ServerInfo(this, m_alert->sink(QStringLiteral("Kan inte öppna länken")));
    // No reload check here: this window is not part of the key, as it has no effect on the lists.
    // Clearing the pointer is what allows it to be opened again.
    connect(m_serverInfo, &QObject::destroyed, this, [this] { m_serverInfo = nullptr; });
    m_serverInfo->showBeside(m_infoButton);
}

} // namespace varnolt
