/*
 * Runs a dialog with two pages: one for choosing companies and rights, one showing the code and
 * address the relay returned. State lives in m_selected, m_canWrite, m_waiting and m_pairing;
 * handlers change these and then call update(), which derives the page, texts and enabled controls
 * from them. createCode() sends the choice and its callbacks store the pairing or raise the alert.
 * Separately, the relay's count of pairings is compared with the count at opening, and a rise
 * closes the sheet.
 */
#include "features/Connections/PairingSheet.h"

#include <algorithm>
#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include "features/Connections/Relayed.h"
#include "features/Support/CompanySession.h"
#include "features/Support/RelayConnection.h"
#include "ui/ErrorAlert.h"
#include "ui/LoadingState.h"
#include "ui/SheetFooter.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

// An entry without a name does not count, even when its id matches.
bool isNamed(const std::vector<CompanyLibrary::Entry>& entries, const std::string& id)
{
    return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
        return entry.id == id && entry.name.has_value();
    });
}

} // namespace

// Builds both pages up front and wires the signals; no request is sent until createCode(). The
// relay and session are held by reference and must outlive the sheet. Closing schedules deletion
// through deleteLater, so the sheet has to be created with new and not used after it has finished.
PairingSheet::PairingSheet(RelayConnection& relay, CompanySession& session, QWidget* parent)
    : QDialog(parent)
    , m_relay(relay)
    , m_session(session)
    , m_pairedAtStart(relay.pairedCount())
{
    setWindowTitle(QStringLiteral("Koppla en AI-tjänst"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(520, 460);
    connect(this, &QDialog::finished, this, &QObject::deleteLater);
    m_alert = new ErrorAlert(this);

    // A company the user cannot see in the list is never chosen for them.
    if (isNamed(m_session.entries(), m_session.activeId()))
        m_selected.insert(m_session.activeId());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Pages are chosen by index in update(): 0 is choosing, 1 is the code. The order of the two
    // addWidget calls below must match.
    m_phases = new QStackedWidget;
    column->addWidget(m_phases, 1);

    // Choosing.
    auto* choosing = new QWidget;
    auto* choosingForm = new QVBoxLayout(choosing);
    choosingForm->setContentsMargins(20, 16, 20, 16);
    choosingForm->setSpacing(14);
    auto* companies = new QGroupBox(QStringLiteral("Företag"));
    auto* companyList = new QVBoxLayout(companies);
    for (const auto& entry : m_session.entries()) {
        if (!entry.name)
            continue;
        auto* toggle = new QCheckBox(literalMnemonic(QString::fromStdString(*entry.name)));
        // Set before the signal is connected, so the initial tick does not call update() while the
        // buttons it uses are still missing.
        toggle->setChecked(m_selected.contains(entry.id));
        // The id is copied into the handler, because the loop's entry is a reference into the
        // session's list, which may change while the sheet is open.
        connect(toggle, &QCheckBox::toggled, this, [this, id = entry.id](bool on) {
            if (on)
                m_selected.insert(id);
            else
                m_selected.erase(id);
            update();
        });
        companyList->addWidget(toggle);
        m_toggles.push_back(toggle);
    }
    choosingForm->addWidget(companies);
    auto* rights = new QGroupBox(QStringLiteral("Får göra"));
    auto* rightsList = new QVBoxLayout(rights);
    auto* permission = new QButtonGroup(this);
    m_readOnly = new QRadioButton(QStringLiteral("Läsa bokföringen"));
    m_readOnly->setAccessibleDescription(QStringLiteral("Behörighet"));
    m_drafts = new QRadioButton(QStringLiteral("Läsa, skicka underlag och skapa utkast"));
    m_drafts->setAccessibleDescription(QStringLiteral("Behörighet"));
    permission->addButton(m_readOnly);
    permission->addButton(m_drafts);
    m_drafts->setChecked(true);
    // The two options exclude each other, so this one signal covers both directions: picking
    // read-only unticks drafts and delivers false. It is connected after setChecked(true), so
    // m_canWrite has to start as true in the class to agree with the ticked option.
    connect(m_drafts, &QRadioButton::toggled, this, [this](bool on) { m_canWrite = on; });
    rightsList->addWidget(m_readOnly);
    rightsList->addWidget(m_drafts);
    rightsList->addWidget(paragraphLabel(QStringLiteral("Utkast bokför du alltid själv i Varnolt."),
                                         Tone::secondary));
    choosingForm->addWidget(rights);
    choosingForm->addStretch();
    m_phases->addWidget(choosing);

    // The code.
    auto* shown = new QWidget;
    auto* shownForm = new QVBoxLayout(shown);
    shownForm->setContentsMargins(20, 16, 20, 16);
    auto* codeGroup = new QGroupBox(QStringLiteral("Koden"));
    auto* codeColumn = new QVBoxLayout(codeGroup);
    codeColumn->setSpacing(10);
    m_code = textLabel();
    QFont codeFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    codeFont.setPointSize(40);
    codeFont.setWeight(QFont::DemiBold);
    m_code->setFont(codeFont);
    m_code->setAlignment(Qt::AlignCenter);
    m_code->setContentsMargins(0, 8, 0, 8);
    m_code->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Fitted again whenever its width is known anew: the page is laid out only once it shows.
    m_code->installEventFilter(this);
    codeColumn->addWidget(m_code);
    codeColumn->addWidget(paragraphLabel(
        QStringLiteral("Lägg till Varnolt som en anpassad koppling (connector) i AI-tjänsten med "
                       "adressen nedan. "
                       "När den ber dig logga in anger du koden. Den gäller i tio minuter."),
        Tone::secondary));
    auto* addressRow = new QFormLayout;
    // The address breaks where its line ends, between any two characters when it has no place
    // of its own to break (a long token), and is copied as it is. One as long as the relay may
    // send scrolls in a few lines of its own, so the code above always keeps its whole height.
    m_address = new QTextEdit;
    m_address->setObjectName(QStringLiteral("addressView"));
    m_address->setAccessibleName(QStringLiteral("Adress"));
    m_address->setReadOnly(true);
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_address->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_address->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_address->setFrameShape(QFrame::NoFrame);
    m_address->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_address->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_address->viewport()->setAutoFillBackground(false);
    m_address->document()->setDocumentMargin(0);
    m_address->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The document's height changes with new text and with a new width that wraps it differently;
    // both arrive through this signal.
    connect(m_address->document()->documentLayout(),
            &QAbstractTextDocumentLayout::documentSizeChanged,
            this,
            &PairingSheet::fitAddress);
    addressRow->addRow(QStringLiteral("Adress"), m_address);
    codeColumn->addLayout(addressRow);
    shownForm->addWidget(codeGroup);
    shownForm->addStretch();
    m_phases->addWidget(shown);

    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(10);
    buttonRow->addStretch();
    m_close = new QPushButton;
    m_create = new QPushButton(QStringLiteral("Skapa kod"));
    buttonRow->addWidget(m_close);
    buttonRow->addWidget(m_create);
    m_waitingNote = new LoadingState(QStringLiteral("Väntar på koden från servern…"));
    m_waitingNote->setVisible(false);
    column->addWidget(new SheetFooter(m_waitingNote, buttons));
    setDefaultAction(m_create);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_create, &QPushButton::clicked, this, &PairingSheet::createCode);
    connect(
        &m_relay, &RelayConnection::pairedCountChanged, this, &PairingSheet::pairedCountChanged);
    // Must come last: update() uses the pages, toggles, buttons and note created above, and gives
    // the close button its first text.
    update();
}

// Filters the session's present entries by the selection instead of returning m_selected. A
// company that has since left the list or lost its name is thus not sent, even though its id may
// remain in the set.
std::vector<std::string> PairingSheet::companies() const
{
    std::vector<std::string> ids;
    for (const auto& entry : m_session.entries())
        if (entry.name && m_selected.contains(entry.id))
            ids.push_back(entry.id);
    return ids;
}

void PairingSheet::createCode()
{
    // The button's state follows the same conditions, but the method is public and can be called
    // without the button, so it checks them itself.
    const auto ids = companies();
    if (ids.empty() || m_waiting)
        return;
    // The relay's client bounds every request in time, so the wait always ends: with the code or
    // with the alert, the sheet back as it was.
    m_waiting = true;
    update();
    // The choice is handed over here, and update() has just disabled the toggles and options, so
    // what the sheet shows stays what was asked for. Both callbacks clear m_waiting before
    // update(); otherwise the controls would stay disabled.
    whenRelayed(
        m_relay.pairingCode(ids, m_canWrite),
        this,
        [this](RelayClient::Pairing pairing) {
            m_waiting = false;
            m_pairing = std::move(pairing);
            update();
        },
        [this](std::exception_ptr error) {
            m_waiting = false;
            update();
            m_alert->setError(error, QStringLiteral("Kan inte skapa koden"));
        });
}

// Measures the text at the largest size and scales down in proportion. With 400 pixels of room and
// a text 500 wide, 40 * 0.95 * 400 / 500 = 30.4, floored to 30; the 0.95 leaves a little slack.
// Each call starts again from 40, so the result depends on the present width and not on earlier
// fits, and the type can grow back.
void PairingSheet::fitCode()
{
    // Large type, smaller as far as a long code needs to stay whole on the sheet's width.
    constexpr qreal largest = 40;
    constexpr qreal smallest = 10;
    QFont font = m_code->font();
    font.setPointSizeF(largest);
    const int room = m_code->contentsRect().width();
    const int width = QFontMetrics(font).horizontalAdvance(m_code->text());
    // Before the layout has given the label a width there is nothing to divide by, and the largest
    // size stays until the next resize. Below 10 points the type shrinks no further.
    if (room > 0 && width > room)
        font.setPointSizeF(std::max(smallest, std::floor(largest * 0.95 * room / width)));
    m_code->setFont(font);
}

void PairingSheet::fitAddress()
{
    // As tall as its lines, at most four: more scroll.
    const int line = QFontMetrics(m_address->font()).lineSpacing();
    // With lines of 18 pixels, a document 50 high gives 2.78, rounded up to 3 lines; one 200 high
    // is held at 4. An empty document still gets one line.
    const int lines = std::clamp(
        static_cast<int>(std::ceil(m_address->document()->size().height() / line)), 1, 4);
    const int height = lines * line + 2 * m_address->frameWidth() + 2;
    // A new height can lay the document out again and bring control back here through
    // documentSizeChanged, so an unchanged height is not set again.
    if (m_address->height() != height)
        m_address->setFixedHeight(height);
}

bool PairingSheet::eventFilter(QObject* watched, QEvent* event)
{
    // Until there is a pairing the label has no code to fit. The event is passed on in either
    // case, so the label still handles its own resize.
    if (watched == m_code && event->type() == QEvent::Resize && m_pairing)
        fitCode();
    return QDialog::eventFilter(watched, event);
}

// Brings the widgets in line with the state and can be called at any time after construction. It
// hides QWidget::update(), so a plain update() in this class refreshes the contents and does not
// merely request a repaint.
void PairingSheet::update()
{
    const bool shown = m_pairing.has_value();
    m_phases->setCurrentIndex(shown ? 1 : 0);
    if (shown) {
        m_code->setText(QString::fromStdString(m_pairing->code));
        fitCode();
        // Setting the same text again would discard the user's selection and scroll position.
        if (m_address->toPlainText() != QString::fromStdString(m_pairing->connectorURL))
            m_address->setPlainText(QString::fromStdString(m_pairing->connectorURL));
    }
    m_close->setText(shown ? QStringLiteral("Stäng") : QStringLiteral("Avbryt"));
    m_create->setVisible(!shown);
    // Asks companies() and not m_selected, so the button is off when the ticked companies are no
    // longer listed with a name.
    m_create->setEnabled(!m_waiting && !companies().empty());
    m_waitingNote->setVisible(m_waiting);
    for (QCheckBox* toggle : m_toggles)
        toggle->setEnabled(!m_waiting);
    m_readOnly->setEnabled(!m_waiting);
    m_drafts->setEnabled(!m_waiting);
}

void PairingSheet::pairedCountChanged()
{
    // Compared with the count taken at construction: opened at 2, the sheet closes at 3 but stays
    // open at 2 or 1. accept() emits finished, which also schedules the deletion.
    if (m_relay.pairedCount() > m_pairedAtStart)
        accept();
}

} // namespace varnolt
