#include "features/Connections/PhoneCameraSheet.h"

#include <algorithm>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/foundation/Text.h"
#include "features/Connections/ConnectionTexts.h"
#include "features/Connections/ConnectionWidgets.h"
#include "features/Connections/QRCode.h"
#include "features/Connections/Relayed.h"
#include "features/Support/CompanySession.h"
#include "features/Support/RelayConnection.h"
#include "ui/ErrorAlert.h"
#include "ui/QtText.h"
#include "ui/SheetFooter.h"
#include "ui/TextStyle.h"

namespace varnolt {

using namespace ConnectionWidgets;

PhoneCameraSheet::PhoneCameraSheet(CompanySession* session, QWidget* parent)
    : QDialog(parent)
    , m_session(session)
{
    setWindowTitle(QStringLiteral("Lägg till telefon"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(480, 560);
    connect(this, &QDialog::finished, this, &QObject::deleteLater);
    m_alert = new ErrorAlert(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    column->addWidget(scroll, 1);
    auto* content = new QWidget;
    scroll->setWidget(content);
    auto* form = new QVBoxLayout(content);
    form->setContentsMargins(20, 16, 20, 16);
    form->setSpacing(14);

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
        m_explanation = secondaryText({});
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
        linkColumn->addWidget(secondaryText(
            QStringLiteral("Skanna koden med iPhonens kamera och öppna länken. Tryck sedan på Dela "
                           "→ Lägg till på hemskärmen, så finns kameran där som en app.")));
        linkColumn->addWidget(
            secondaryText(QStringLiteral("Visa inte koden för någon annan: den som har länken kan "
                                         "skicka filer till inkorgen.")));
        form->addWidget(m_linkGroup);
        m_sections.push_back(m_linkGroup);

        // The relay cannot serve the phone yet.
        auto* relayOff = new QGroupBox;
        auto* offColumn = new QVBoxLayout(relayOff);
        offColumn->addWidget(secondaryText(QStringLiteral(
            "Kameran på telefonen når Varnolt via Varnolts server. Bokföringen stannar på datorn; "
            "kvitton som skickas när den är avstängd kommer in nästa gång Varnolt är igång.")));
        m_connecting = textLabel(QStringLiteral("Ansluter till servern…"));
        setSecondary(m_connecting);
        auto* connectingRow = new QWidget;
        auto* connectingLine = new QHBoxLayout(connectingRow);
        connectingLine->setContentsMargins(0, 0, 0, 0);
        connectingLine->addWidget(symbolLabel("arrow.triangle.2.circlepath"));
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
        m_rows = new QVBoxLayout(m_linksGroup);
        form->addWidget(m_linksGroup);

        connect(m_switchOn, &QPushButton::clicked, this, [this] {
            m_session->relay().setEnabled(true);
            m_session->relay().setAllowsPhone(true);
        });
        connect(m_labelField, &QLineEdit::textChanged, this, &PhoneCameraSheet::update);
        RelayConnection& relay = m_session->relay();
        for (auto signal : {&RelayConnection::statusChanged,
                            &RelayConnection::enabledChanged,
                            &RelayConnection::allowsPhoneChanged})
            connect(&relay, signal, this, &PhoneCameraSheet::update);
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
    m_close->setAutoDefault(false);
    m_create = new QPushButton(QStringLiteral("Skapa QR-kod"));
    m_create->setDefault(true);
    buttonRow->addWidget(m_close);
    buttonRow->addWidget(m_create);
    column->addWidget(new SheetFooter(nullptr, buttons));
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_create, &QPushButton::clicked, this, &PhoneCameraSheet::create);
    update();
    rebuildRows();
}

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
    reload();
}

void PhoneCameraSheet::update()
{
    if (!m_session) {
        m_close->setText(QStringLiteral("Avbryt"));
        m_create->hide();
        return;
    }
    const RelayConnection& relay = m_session->relay();
    const bool ready = isReady();
    // New phone, link shown, relay off.
    const std::size_t shown = !ready ? 2 : m_link ? 1 : 0;
    for (std::size_t i = 0; i < m_sections.size(); ++i)
        m_sections[i]->setVisible(i == shown);
    m_explanation->setText(
        QStringLiteral("Telefonen får en länk till en kamera som skickar kvitton till inkorgen för "
                       "%1. Den kan bara skicka, inte läsa bokföringen, och fungerar tills du "
                       "kopplar från den här.")
            .arg(qs(companyName())));
    m_linkGroup->setTitle(literalTitle(m_labelField->text()));
    const bool switchedOn = relay.isEnabled() && relay.allowsPhone();
    m_connecting->parentWidget()->setVisible(switchedOn);
    m_switchOn->setVisible(!switchedOn);

    m_close->setText(m_link ? QStringLiteral("Klar") : QStringLiteral("Avbryt"));
    // Only when the relay can take the link: a link made while phones are not allowed would not
    // reach the inbox.
    m_create->setVisible(!m_link && ready);
    m_create->setEnabled(!m_isCreating && !text::isBlank(m_labelField->text().toStdString()));

    const bool connected = ConnectionTexts::isConnected(relay.status());
    if (m_wasConnected != connected) {
        const bool first = !m_wasConnected.has_value();
        m_wasConnected = connected;
        if (!first && isVisible())
            reload();
    }
}

void PhoneCameraSheet::rebuildRows()
{
    if (!m_rows)
        return;
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    for (const auto& link : m_links) {
        auto* button = new QPushButton(QStringLiteral("Koppla från"));
        connect(button, &QPushButton::clicked, this, [this, link] { revoke(link); });
        m_rows->addWidget(
            row(qs(link.label),
                qs(ConnectionTexts::companyName(link.companyId, m_session->entries(), "")),
                button));
    }
    m_linksGroup->setVisible(!m_links.empty());
}

std::vector<QPushButton*> PhoneCameraSheet::revokeButtons() const
{
    std::vector<QPushButton*> buttons;
    if (!m_rows)
        return buttons;
    for (int i = 0; i < m_rows->count(); ++i)
        if (QWidget* row = m_rows->itemAt(i)->widget())
            buttons.push_back(row->findChild<QPushButton*>());
    return buttons;
}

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
    if (!relay.isEnabled() || !ConnectionTexts::isConnected(relay.status())) {
        finish();
        return;
    }
    const std::uint64_t generation = ++m_reloadGeneration;
    RelayService* client = relay.client();
    auto apply = [this, generation, finish](std::vector<RelayClient::CameraLink> links) {
        if (generation == m_reloadGeneration) {
            m_links = std::move(links);
            rebuildRows();
        }
        finish();
    };
    if (!client) {
        apply({});
        return;
    }
    whenRelayed(
        client->cameraLinks(), this, apply, [apply](std::exception_ptr) mutable { apply({}); });
}

void PhoneCameraSheet::create()
{
    if (!m_session || m_isCreating || m_link)
        return;
    const std::string label = text::trimmedSpacesAndTabs(m_labelField->text().toStdString());
    if (label.empty())
        return;
    m_isCreating = true;
    update();
    const std::string companyId = m_session->activeId();
    const std::string name = companyName();
    auto failed = [this](std::exception_ptr error) {
        m_isCreating = false;
        update();
        m_alert->setError(error);
    };
    RelayService* client = m_session->relay().client();
    if (!client) {
        failed(std::make_exception_ptr(RelayError(RelayError::Server{0})));
        return;
    }
    whenRelayed(
        client->createCameraLink(companyId, name, label),
        this,
        [this, companyId, label](const RelayClient::NewCameraLink& made) {
            m_session->relay().log("Kopplade telefonen " + label + " för kvitton", {companyId});
            m_link = made.url;
            m_qr->setPixmap(QPixmap::fromImage(QRCode::image(made.url).scaled(
                m_qr->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)));
            m_qr->setVisible(!m_qr->pixmap().isNull());
            update();
            reload([this] {
                m_isCreating = false;
                update();
            });
        },
        failed);
}

void PhoneCameraSheet::revoke(const RelayClient::CameraLink& link)
{
    if (!m_session)
        return;
    whenRelayed(
        m_session->relay().revokeCameraLink(link),
        this,
        [this, id = link.id] {
            std::erase_if(m_links, [&](const auto& l) { return l.id == id; });
            rebuildRows();
        },
        [this](std::exception_ptr error) { m_alert->setError(error); });
}

} // namespace varnolt
