/*
 * Lets the user create a camera link for a phone, shows it as a QR code, and lists the phones
 * already linked with a way to revoke them. update() derives the visible section, texts and
 * buttons from the relay's state, m_link and m_isCreating, and is called after changes to these.
 * reload() fetches the list into m_links and rebuildRows() displays it, so rows and m_links must
 * keep the same order. Creating a link ends with a reload, and so does a change of connection
 * while the sheet is visible. Without a session just the heading and the footer remain.
 */
#include "features/Connections/PhoneCameraSheet.h"

#include <algorithm>
#include <variant>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOption>
#include <QVBoxLayout>

#include "core/foundation/Text.h"
#include "database/UserMessage.h"
#include "features/Connections/ConnectionTexts.h"
#include "features/Connections/QRCode.h"
#include "features/Connections/Relayed.h"
#include "features/Connections/RevocableList.h"
#include "features/Support/CompanySession.h"
#include "features/Support/RelayConnection.h"
#include "ui/ErrorAlert.h"
#include "ui/Icons.h"
#include "ui/LoadingState.h"
#include "ui/QtText.h"
#include "ui/SheetFooter.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

// The form's left and right margins.
constexpr int sheetMargin = 20;

// The phone's name as it is sent, listed and written in the history: without the marks that
// would make it read as another (a right-to-left mark, a zero-width space) and blanks at its ends.
std::string phoneName(const QString& typed)
{
    return text::trimmedWhiteSpace(
        text::removingControlAndDirectionCharacters(typed.toStdString()));
}

} // namespace

// The session may be null; the groups, fields and list are then not built, and the other methods
// test for that before using them. Like other self-deleting dialogs the sheet must be created with
// new, since finished leads to deleteLater.
PhoneCameraSheet::PhoneCameraSheet(CompanySession* session, QWidget* parent)
    : QDialog(parent)
    , m_session(session)
{
    setWindowTitle(QStringLiteral("Lägg till telefon"));
    setWindowModality(Qt::WindowModal);
    // As wide as the code and its texts need; as tall as what it shows (see fitHeight).
    setFixedWidth(480);
    connect(this, &QDialog::finished, this, &QObject::deleteLater);
    m_alert = new ErrorAlert(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    column->addWidget(scroll, 1);
    m_content = new QWidget;
    scroll->setWidget(m_content);
    auto* form = new QVBoxLayout(m_content);
    form->setContentsMargins(sheetMargin, 16, sheetMargin, 16);
    form->setSpacing(14);
    auto* heading = textLabel(QStringLiteral("Lägg till telefon"));
    setTextStyle(heading, TextStyle::title3, true);
    form->addWidget(heading);

    // The order in which groups enter m_sections is the numbering update() relies on: 0 new phone,
    // 1 link, 2 relay off. The list of linked phones is deliberately not among them, as it is
    // shown or hidden on its own account.
    if (m_session) {
        // A new phone.
        auto* newPhone = new QGroupBox(QStringLiteral("Ny telefon"));
        auto* newColumn = new QVBoxLayout(newPhone);
        m_labelField = new QLineEdit(QStringLiteral("iPhone"));
        m_labelField->setPlaceholderText(QStringLiteral("Telefonens namn"));
        m_labelField->setAccessibleName(QStringLiteral("Telefonens namn"));
        auto* labelRow = new QHBoxLayout;
        labelRow->addWidget(textLabel(QStringLiteral("Telefonens namn")));
        labelRow->addWidget(m_labelField, 1);
        newColumn->addLayout(labelRow);
        m_explanation = paragraphLabel({}, Tone::secondary);
        m_explanation->setTextFormat(Qt::PlainText);
        newColumn->addWidget(m_explanation);
        form->addWidget(newPhone);
        m_sections.push_back(newPhone);

        // The link, as a QR code only: the address itself is never shown or offered for copying.
        m_linkGroup = new QGroupBox;
        auto* linkColumn = new QVBoxLayout(m_linkGroup);
        m_qr = textLabel();
        m_qr->setObjectName(QStringLiteral("qrCode"));
        m_qr->setFixedSize(220, 220);
        auto* qrRow = new QHBoxLayout;
        qrRow->setContentsMargins(0, 8, 0, 8);
        qrRow->addStretch();
        qrRow->addWidget(m_qr);
        qrRow->addStretch();
        linkColumn->addLayout(qrRow);
        linkColumn->addWidget(paragraphLabel(
            QStringLiteral("Skanna koden med iPhonens kamera och öppna länken. Tryck sedan på Dela "
                           "→ Lägg till på hemskärmen, så finns kameran där som en app."),
            Tone::secondary));
        linkColumn->addWidget(
            paragraphLabel(QStringLiteral("Visa inte koden för någon annan: den som har länken kan "
                                          "skicka filer till inkorgen."),
                           Tone::secondary));
        form->addWidget(m_linkGroup);
        m_sections.push_back(m_linkGroup);

        // The relay cannot serve the phone yet.
        auto* relayOff = new QGroupBox;
        auto* offColumn = new QVBoxLayout(relayOff);
        offColumn->addWidget(paragraphLabel(
            QStringLiteral(
                "Kameran på telefonen når Varnolt via Varnolts server. Bokföringen stannar på "
                "datorn; "
                "kvitton som skickas när den är avstängd kommer in nästa gång Varnolt är igång."),
            Tone::secondary));
        m_connecting = paragraphLabel(QStringLiteral("Ansluter till servern…"), Tone::secondary);
        auto* connectingRow = new QWidget;
        auto* connectingLine = new QHBoxLayout(connectingRow);
        connectingLine->setContentsMargins(0, 0, 0, 0);
        m_connectingIcon = symbolLabel("arrow.triangle.2.circlepath");
        connectingLine->addWidget(m_connectingIcon, 0, Qt::AlignTop);
        connectingLine->addWidget(m_connecting, 1);
        offColumn->addWidget(connectingRow);
        m_switchOn = new QPushButton(QStringLiteral("Slå på kvitton från telefonen"));
        auto* switchRow = new QHBoxLayout;
        switchRow->addWidget(m_switchOn);
        switchRow->addStretch();
        offColumn->addLayout(switchRow);
        form->addWidget(relayOff);
        m_sections.push_back(relayOff);

        m_linksGroup = new QGroupBox(QStringLiteral("Kopplade telefoner"));
        auto* linksColumn = new QVBoxLayout(m_linksGroup);
        m_rows = new RevocableList(m_linksGroup);
        linksColumn->addWidget(m_rows);
        m_linksFailure = paragraphLabel({}, Tone::alert);
        m_linksFailure->hide();
        linksColumn->addWidget(m_linksFailure);
        form->addWidget(m_linksGroup);
        // The row number is an index into m_links. It is checked against the present size before
        // use, so a number outside the list is ignored.
        connect(m_rows, &RevocableList::revokeRequested, this, [this](int row) {
            if (row >= 0 && static_cast<std::size_t>(row) < m_links.size())
                revoke(m_links[static_cast<std::size_t>(row)]);
        });

        // Both settings are needed before isReady() can be true; the connection is the third
        // condition and follows later through statusChanged.
        connect(m_switchOn, &QPushButton::clicked, this, [this] {
            m_session->relay().setEnabled(true);
            m_session->relay().setAllowsPhone(true);
        });
        connect(m_labelField, &QLineEdit::textChanged, this, &PhoneCameraSheet::update);
        RelayConnection& relay = m_session->relay();
        // The three signals share one list, which compiles only while they have the same
        // signature.
        for (auto signal : {&RelayConnection::statusChanged,
                            &RelayConnection::enabledChanged,
                            &RelayConnection::allowsPhoneChanged})
            connect(&relay, signal, this, &PhoneCameraSheet::update);
        // Company names appear both in the explanation and in the rows, so both are refreshed.
        connect(m_session, &CompanySession::entriesChanged, this, [this] {
            update();
            rebuildRows();
        });
    }
    form->addStretch();

    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(10);
    buttonRow->addStretch();
    m_close = new QPushButton;
    m_create = new QPushButton(QStringLiteral("Skapa QR-kod"));
    buttonRow->addWidget(m_close);
    buttonRow->addWidget(m_create);
    m_creatingNote = new LoadingState(QStringLiteral("Skapar länken hos servern…"));
    m_creatingNote->setVisible(false);
    m_footer = new SheetFooter(m_creatingNote, buttons);
    column->addWidget(m_footer);
    // Return creates the link wherever the focus is, never "Slå på kvitton…" or "Avbryt".
    setDefaultAction(m_create);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_create, &QPushButton::clicked, this, &PhoneCameraSheet::create);
    // Comes after the footer and buttons exist, because update() sets their state and fitHeight()
    // measures the footer.
    update();
    rebuildRows();
}

// Tells whether a new link can be made right now: the relay is on, phones are allowed and the
// connection is up. Failing one of them puts update() on the relay-off section.
bool PhoneCameraSheet::isReady() const
{
    if (!m_session)
        return false;
    const RelayConnection& relay = m_session->relay();
    return relay.isEnabled() && relay.allowsPhone() && ConnectionTexts::isConnected(relay.status());
}

std::string PhoneCameraSheet::companyName() const
{
    if (!m_session)
        return "företaget";
    return ConnectionTexts::companyName(m_session->activeId(), m_session->entries(), "företaget");
}

// The index of the shown section, or -1 without a session. isHidden() reflects what update() set
// even before the dialog is on screen, when isVisible() would be false for them all.
int PhoneCameraSheet::section() const
{
    for (std::size_t i = 0; i < m_sections.size(); ++i)
        if (!m_sections[i]->isHidden())
            return static_cast<int>(i);
    return -1;
}

void PhoneCameraSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The first fetch happens here, since the constructor's update() just records the connection
    // state. Showing the sheet again fetches again.
    reload();
}

// Safe to repeat, as it works from state and not from what was shown before. It hides
// QWidget::update(), so calls in this class mean this method and not a repaint.
void PhoneCameraSheet::update()
{
    if (!m_session) {
        m_close->setText(QStringLiteral("Avbryt"));
        m_create->hide();
        fitHeight();
        return;
    }
    const RelayConnection& relay = m_session->relay();
    const bool ready = isReady();
    // New phone, link shown, relay off.
    const std::size_t shown = !ready ? 2 : m_link ? 1 : 0;
    // A lost connection takes precedence over a finished link: the QR code gives way to the
    // relay-off section, and returns when the relay is ready again because m_link is kept.
    for (std::size_t i = 0; i < m_sections.size(); ++i)
        m_sections[i]->setVisible(i == shown);
    m_explanation->setText(
        QStringLiteral("Telefonen får en länk till en kamera som skickar kvitton till inkorgen för "
                       "%1. Den kan bara skicka, inte läsa bokföringen, och fungerar tills du "
                       "kopplar från den här.")
            .arg(qs(companyName())));
    // A group title cannot wrap: a long name is elided rather than widen the sheet past its edge,
    // which leaves the group's frame and the scroll bar beside the form's margins.
    const QString typed = m_labelField->text();
    QStyleOptionGroupBox frame;
    frame.initFrom(m_linkGroup);
    const QFontMetrics metrics = m_linkGroup->fontMetrics();
    // The width the style adds around a group box's contents, found by asking for the size of a
    // box whose contents are one space wide.
    const int overhead =
        style()
            ->sizeFromContents(
                QStyle::CT_GroupBox, &frame, QSize(metrics.horizontalAdvance(u' '), 0), m_linkGroup)
            .width();
    // With a margin of 20, a scroll bar of 15 and an overhead of 25, the title gets 480 - 40 - 15
    // - 25 = 400 pixels. The scroll bar is subtracted even when none shows, so its appearance
    // cannot make the title too wide.
    const int titleRoom =
        width() - 2 * sheetMargin - style()->pixelMetric(QStyle::PM_ScrollBarExtent) - overhead;
    m_linkGroup->setTitle(literalMnemonic(metrics.elidedText(typed, Qt::ElideRight, titleRoom)));
    m_linkGroup->setToolTip(typed);
    const bool switchedOn = relay.isEnabled() && relay.allowsPhone();
    // This row and the switch-on button exclude each other: either the relay is switched on and
    // the sheet reports on the connection, or the button is offered.
    m_connecting->parentWidget()->setVisible(switchedOn);
    // The client retries by itself; after a failed or timed-out attempt the sheet says so rather
    // than wait on "Ansluter" without end.
    const auto status = relay.status();
    // A missing status is not treated as offline; the sheet then says it is connecting.
    const auto* offline = status ? std::get_if<RelayClient::Offline>(&*status) : nullptr;
    if (offline) {
        const QString reason = qs(offline->reason);
        // A reason that already asks for the connection to be checked is not doubled by ours.
        const bool reasonAsks =
            reason.contains(QStringLiteral("internetanslutning"), Qt::CaseInsensitive);
        // With an empty reason the sentence ends in our own advice and has no parentheses. With a
        // reason that mentions "internetanslutning" it ends in a full stop, followed by the reason
        // in parentheses.
        m_connecting->setText(
            QStringLiteral("Servern går inte att nå just nu. Varnolt försöker igen av sig själv")
            + (reasonAsks ? QStringLiteral(".")
                          : QStringLiteral("; kontrollera internetanslutningen."))
            + (reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + QStringLiteral(")")));
        setTone(m_connecting, Tone::waiting);
        // The new icon takes over the old one's size in device-independent pixels; the raw pixel
        // size would make it grow on a high-density screen.
        m_connectingIcon->setPixmap(
            symbolIcon("exclamationmark.triangle")
                .pixmap(m_connectingIcon->pixmap().deviceIndependentSize().toSize()));
    } else {
        m_connecting->setText(QStringLiteral("Ansluter till servern…"));
        setTone(m_connecting, Tone::secondary);
        m_connectingIcon->setPixmap(
            symbolIcon("arrow.triangle.2.circlepath")
                .pixmap(m_connectingIcon->pixmap().deviceIndependentSize().toSize()));
    }
    m_switchOn->setVisible(!switchedOn);

    m_close->setText(m_link ? QStringLiteral("Klar") : QStringLiteral("Avbryt"));
    // Only when the relay can take the link: a link made while phones are not allowed would not
    // reach the inbox.
    m_create->setVisible(!m_link && ready);
    // Tested on the cleaned name, the same one create() sends, so a field with nothing but blanks
    // leaves the button off.
    m_create->setEnabled(!m_isCreating && !phoneName(m_labelField->text()).empty());
    // m_isCreating stays true while the list is fetched after a link is made, but the link is
    // already on screen then, so the note goes.
    m_creatingNote->setVisible(m_isCreating && !m_link);

    fitHeight();

    const bool connected = ConnectionTexts::isConnected(relay.status());
    // An empty m_wasConnected differs from both true and false, so the first call gets in here and
    // only records the state. The new state is stored before reload(), so later calls with the
    // same state do not fetch again.
    if (m_wasConnected != connected) {
        const bool first = !m_wasConnected.has_value();
        m_wasConnected = connected;
        if (!first && isVisible())
            reload();
    }
}

void PhoneCameraSheet::fitHeight()
{
    // As tall as the shown section and the list need, never a tall sheet around one small box; a
    // long list scrolls.
    QLayout* form = m_content->layout();
    // Sections may just have been shown or hidden; activating the layout makes it recompute, so
    // the height below is not that of the previous section.
    form->activate();
    // Wrapped paragraphs need more height the narrower they are, so the height is asked for at the
    // sheet's fixed width.
    const int content = form->hasHeightForWidth() ? form->totalHeightForWidth(width())
                                                  : form->totalSizeHint().height();
    // Content of 120 with a footer of 60 gives 180, raised to 240; content of 700 gives 760, held
    // at 640, and the rest scrolls.
    setFixedHeight(std::clamp(content + m_footer->sizeHint().height(), 240, 640));
}

void PhoneCameraSheet::rebuildRows()
{
    if (!m_rows)
        return;
    // Rows are produced on request from m_links by index; an index past its end gives an empty row
    // instead of reading outside the vector.
    m_rows->setRows(static_cast<int>(m_links.size()), [this](int i) {
        if (static_cast<std::size_t>(i) >= m_links.size())
            return RevocableList::Row{};
        const auto& link = m_links[static_cast<std::size_t>(i)];
        return RevocableList::Row{
            qs(link.label),
            qs(ConnectionTexts::companyName(link.companyId, m_session->entries(), ""))};
    });
    // isVisibleTo() asks whether the failure text would show if the group did. isVisible() is
    // false while the group is hidden, so a failure with no phones listed could never bring the
    // group up.
    m_linksGroup->setVisible(!m_links.empty() || m_linksFailure->isVisibleTo(m_linksGroup));
    fitHeight();
}

// Fetches the links and calls done, if given, on each way out, including the early returns and a
// failed or outdated reply. create() depends on this to clear m_isCreating.
void PhoneCameraSheet::reload(std::function<void()> done)
{
    auto finish = [done = std::move(done)] {
        if (done)
            done();
    };
    if (!m_session) {
        finish();
        return;
    }
    RelayConnection& relay = m_session->relay();
    // Does not ask for allowsPhone() as isReady() does, so phones already linked can be listed and
    // revoked while that setting is off. Returning here leaves the present list as it is.
    if (!relay.isEnabled() || !ConnectionTexts::isConnected(relay.status())) {
        finish();
        return;
    }
    // Fetches can overlap. If number 5 starts before number 4 has answered, the answer to 4 no
    // longer matches and leaves the list alone, though its done still runs.
    const std::uint64_t generation = ++m_reloadGeneration;
    RelayService* client = relay.client();
    // Handles success and failure alike: a failure empties the list and shows the reason, a
    // success hides an earlier failure. The links are stored and the failure text is shown or
    // hidden before rebuildRows(), which reads both.
    auto apply = [this, generation, finish](std::vector<RelayClient::CameraLink> links,
                                            std::exception_ptr error) {
        if (generation == m_reloadGeneration) {
            m_links = std::move(links);
            m_linksFailure->setVisible(error != nullptr);
            if (error)
                m_linksFailure->setText(
                    QStringLiteral("Kunde inte hämta telefonerna: %1").arg(qs(userMessage(error))));
            rebuildRows();
        }
        finish();
    };
    // Without a client the list is emptied and no error is shown.
    if (!client) {
        apply({}, nullptr);
        return;
    }
    whenRelayed(
        client->cameraLinks(),
        this,
        [apply](std::vector<RelayClient::CameraLink> links) mutable {
            apply(std::move(links), nullptr);
        },
        [apply](std::exception_ptr error) mutable { apply({}, std::move(error)); });
}

void PhoneCameraSheet::create()
{
    // One link per sheet: once m_link is set nothing here clears it, so another phone needs a new
    // sheet.
    if (!m_session || m_isCreating || m_link)
        return;
    const std::string label = phoneName(m_labelField->text());
    if (label.empty())
        return;
    m_isCreating = true;
    update();
    // Company and label are fixed before the request, so the history entry names what was asked
    // for even if the user switches company or edits the field meanwhile.
    const std::string companyId = m_session->activeId();
    const std::string name = companyName();
    // Shared by the missing client below and a failed request. m_isCreating is cleared before
    // update(), so the button can be used for another try.
    auto failed = [this](std::exception_ptr error) {
        m_isCreating = false;
        update();
        m_alert->setError(error, QStringLiteral("Kan inte skapa QR-koden"));
    };
    RelayService* client = m_session->relay().client();
    if (!client) {
        failed(std::make_exception_ptr(RelayError(RelayError::SwitchedOff{})));
        return;
    }
    whenRelayed(
        client->createCameraLink(companyId, name, label),
        this,
        [this, companyId, label](const RelayClient::NewCameraLink& made) {
            m_session->relay().log("Kopplade telefonen " + label + " för kvitton", {companyId});
            m_link = made.url;
            // Fast scaling keeps the edges of the squares sharp, where smooth scaling would blur
            // them. If no image could be made the pixmap is null, and the empty label is hidden.
            m_qr->setPixmap(QPixmap::fromImage(QRCode::image(made.url).scaled(
                m_qr->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)));
            m_qr->setVisible(!m_qr->pixmap().isNull());
            // Shows the code at once; the phone list follows when the reload is done, and only
            // then does creation count as finished.
            update();
            reload([this] {
                m_isCreating = false;
                update();
            });
        },
        failed);
}

// Asks the relay first and removes the row once it has agreed, so a failure leaves the list
// unchanged.
void PhoneCameraSheet::revoke(const RelayClient::CameraLink& link)
{
    if (!m_session)
        return;
    whenRelayed(
        m_session->relay().revokeCameraLink(link),
        this,
        [this, id = link.id] {
            // The phone is looked up by id, as its position may have changed since the click.
            // Going backwards keeps the remaining indexes valid after an erase: with three links
            // and the middle one revoked, 2 is passed over, 1 is erased and 0 is still correct.
            for (auto i = m_links.size(); i-- > 0;) {
                if (m_links[i].id != id)
                    continue;
                // The element is erased in the callback given to removeRow(), which ties the
                // change in m_links to the change in the rows. It uses i by reference and so has
                // to run before this loop goes on.
                m_rows->removeRow(static_cast<int>(i), [&] {
                    m_links.erase(m_links.begin() + static_cast<std::ptrdiff_t>(i));
                });
            }
            m_linksGroup->setVisible(!m_links.empty());
        },
        [this](std::exception_ptr error) {
            m_alert->setError(error, QStringLiteral("Kan inte ta bort telefonen"));
        });
}

} // namespace varnolt
