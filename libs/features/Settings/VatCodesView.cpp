/*
 * Builds a scrolling list of VAT codes in one section per direction and saves the active flag when
 * a checkbox is clicked. The constructor starts a database observation, and every delivered list
 * replaces all rows. A click doesn't change the row: it goes to setActive(), which writes in the
 * background, and the new value shows once the observation delivers the stored list. The saving
 * flag joins the two paths, as it blocks a second write, disables switches in rows built meanwhile
 * and holds back the focus until the write has ended.
 */
#include "features/Settings/VatCodesView.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/vat/VatBox.h"
#include "ui/ErrorAlert.h"
#include "ui/LoadingState.h"
#include "ui/MoneyField.h"
#include "ui/ObservationRunner.h"
#include "ui/QtText.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

// The order here is the order of the sections on screen. The constructor fills m_sections by
// walking this array, so the same index addresses both in delivered() and sections().
constexpr std::array allDirections{VatDirection::sale, VatDirection::purchase};

// The object name is the only link from a code to its widgets: row() searches by it, and
// parkFocus() cuts the prefix off again to get the id back. The prefix also keeps an id from
// matching the name of a part, such as "active".
QString rowName(const std::string& id)
{
    return QStringLiteral("code:") + QString::fromStdString(id);
}

enum class Style { plain, caption, captionDigits };

QLabel* line(const QString& text, const char* name, Style style)
{
    auto* label = textLabel(text);
    label->setObjectName(QString::fromLatin1(name));
    setSecondary(label);
    if (style != Style::plain) {
        label->setFont(
            textFont(TextStyle::caption,
                     style == Style::captionDigits ? amountFont(label->font()) : label->font()));
    }
    return label;
}

} // namespace

// The separator goes in only once the text has content, so a code with a zero rate starts directly
// with its first account. A zero rate without mappings gives an empty text.
std::string VatCodesView::mappingText(const VatCode& code)
{
    std::vector<std::string> parts;
    if (code.rate != VatRate::zero)
        parts.push_back(code.rate.description());
    for (const auto& [account, box] : code.boxMappings())
        parts.push_back(std::to_string(account) + " → ruta " + number(box));
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : " · ") + part;
    return text;
}

VatCodesView::VatCodesView(AppDatabase database, QWidget* parent)
    : QWidget(parent)
    , m_database(std::move(database))
{
    m_alert = new ErrorAlert(this);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 12);
    // Keeps the content's minimum size at what its layout needs, so the resizable scroll area
    // scrolls when the rows don't fit instead of squeezing them.
    column->setSizeConstraint(QLayout::SetMinimumSize);
    m_savingState = new LoadingState(QStringLiteral("Sparar momskoden…"));
    m_savingState->setContentsMargins(0, 0, 0, 8);
    m_savingState->hide();
    column->addWidget(m_savingState);
    for (const VatDirection direction : allDirections) {
        auto* header = textLabel(qs(title(direction)));
        QFont bold = header->font();
        bold.setBold(true);
        header->setFont(bold);
        column->addWidget(header);
        auto* rows = new QVBoxLayout;
        rows->setSpacing(0);
        rows->setContentsMargins(0, 0, 0, 12);
        column->addLayout(rows);
        m_sections.emplace_back(header, rows);
    }
    column->addStretch();
    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidget(content);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);

    // Started last because delivered() uses m_sections and m_scroll. The query works on its own
    // copy of the database handle and doesn't touch the view.
    ObservationRunner::observe(
        this,
        [observed = m_database] { return observed.observeVatCodes(); },
        m_alert->sink(),
        [this](std::vector<VatCode> codes) { delivered(std::move(codes)); });
}

void VatCodesView::delivered(std::vector<VatCode> codes)
{
    // The rows are made anew where they stood: the list keeps its place.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    // Must run while the old rows still exist, since the focused code is read from the name of its
    // row.
    parkFocus();
    m_codes = std::move(codes);
    for (std::size_t section = 0; section < allDirections.size(); ++section) {
        QVBoxLayout* rows = m_sections[section].second;
        // Deleting a layout item leaves its widget alive, so the widget is removed separately.
        // deleteLater() keeps it until control is back in the event loop; until then it is hidden,
        // and its name is cleared so that row() finds the new row with the same id and not the old
        // one.
        while (QLayoutItem* item = rows->takeAt(0)) {
            if (QWidget* old = item->widget()) {
                old->hide();
                old->setObjectName(QString{});
                old->deleteLater();
            }
            delete item;
        }
        for (const VatCode& code : m_codes) {
            if (code.direction != allDirections[section])
                continue;
            auto* widget = new QWidget;
            widget->setObjectName(rowName(code.id));
            auto* columns = new QHBoxLayout(widget);
            columns->setContentsMargins(0, 2, 0, 2);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(3);
            auto* first = new QHBoxLayout;
            // The code reads apart from its name: a monospaced blank at least between them.
            first->setSpacing(8);
            QLabel* id = line(QString::fromStdString(code.id), "id", Style::plain);
            QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            mono.setPointSizeF(id->font().pointSizeF());
            id->setFont(mono);
            first->addWidget(id);
            auto* name = textLabel(QString::fromStdString(code.name));
            name->setObjectName(QStringLiteral("name"));
            if (!code.isActive)
                setSecondary(name);
            first->addWidget(name);
            first->addStretch();
            texts->addLayout(first);
            texts->addWidget(
                line(QString::fromStdString(mappingText(code)), "mapping", Style::captionDigits));
            if (!code.invoiceText.empty())
                texts->addWidget(line(QStringLiteral("På fakturan: ”")
                                          + QString::fromStdString(code.invoiceText)
                                          + QStringLiteral("”"),
                                      "invoiceText",
                                      Style::caption));
            if (code.validFrom || code.validTo)
                texts->addWidget(line(
                    QStringLiteral("Gäller ")
                        + QString::fromStdString(code.validFrom ? code.validFrom->description()
                                                                : "")
                        + QStringLiteral(" – ")
                        + QString::fromStdString(code.validTo ? code.validTo->description() : ""),
                    "validity",
                    Style::caption));
            columns->addLayout(texts, 1);
            auto* active = new QCheckBox;
            active->setObjectName(QStringLiteral("active"));
            active->setAccessibleName(QStringLiteral("Aktiv"));
            active->setToolTip(QStringLiteral("Aktiv"));
            active->setChecked(code.isActive);
            // A list can arrive while a save is still running; its new switches must then start
            // disabled like the ones they replace.
            active->setEnabled(!m_saving);
            // clicked comes from the user's action and not from setChecked(), so resetting the box
            // inside the handler doesn't call it again. The code is captured by value because
            // m_codes is replaced at the next delivery.
            connect(active, &QCheckBox::clicked, this, [this, code, active](bool on) {
                // The box shows the stored value until the saved list comes back.
                active->setChecked(code.isActive);
                setActive(code, on);
            });
            columns->addWidget(active, 0, Qt::AlignTop);
            rows->addWidget(widget);
        }
    }
    // Lays out the new rows at once, so that the scroll position is set against their sizes as far
    // as these are known.
    m_scroll->widget()->layout()->activate();
    m_scroll->verticalScrollBar()->setValue(scrolled);
    // The bar may not have its new range yet (the area takes the rows' sizes in a later turn),
    // and a value past the old one is clamped.
    if (m_scroll->verticalScrollBar()->value() != scrolled)
        QTimer::singleShot(
            0, this, [this, scrolled] { m_scroll->verticalScrollBar()->setValue(scrolled); });
    // During a save the new switches are disabled and can't take the focus; the end of the write
    // in setActive() returns it instead.
    if (!m_saving)
        returnFocus();
}

// The focus moves to the view itself, which returnFocus() later takes as the sign that the user
// hasn't gone elsewhere. If no switch has the focus, m_focusedCode is left as it is, so a delivery
// during a save keeps the code parked when the save began.
void VatCodesView::parkFocus()
{
    const QWidget* focused = QApplication::focusWidget();
    auto* active = qobject_cast<const QCheckBox*>(focused);
    if (!active || !isAncestorOf(active) || active->objectName() != QStringLiteral("active"))
        return;
    // The checkbox's parent is the row widget, whose layout adopted it. From "code:X" the five
    // characters of the prefix are cut, leaving "X".
    const QString name = active->parentWidget()->objectName();
    m_focusedCode = name.mid(rowName(std::string()).size()).toStdString();
    setFocus(Qt::OtherFocusReason);
}

void VatCodesView::returnFocus()
{
    if (!m_focusedCode)
        return;
    // Emptied even when the focus isn't given back, so that an old code can't draw the focus at a
    // later delivery.
    const std::string id = *std::exchange(m_focusedCode, std::nullopt);
    QCheckBox* active = activeSwitch(id);
    if (!active || !hasFocus())
        return;
    active->setFocus(Qt::OtherFocusReason);
    // Once the scroll area has taken the rows' new sizes.
    QTimer::singleShot(0, this, [this, id] {
        if (QWidget* shown = row(id))
            m_scroll->ensureWidgetVisible(shown, 0, 0);
    });
}

std::vector<std::pair<QString, QStringList>> VatCodesView::sections() const
{
    std::vector<std::pair<QString, QStringList>> result;
    for (std::size_t section = 0; section < allDirections.size(); ++section) {
        QStringList ids;
        for (const VatCode& code : m_codes)
            if (code.direction == allDirections[section] && row(code.id))
                ids << QString::fromStdString(code.id);
        result.emplace_back(m_sections[section].first->text(), ids);
    }
    return result;
}

QWidget* VatCodesView::row(const std::string& id) const
{
    return findChild<QWidget*>(rowName(id));
}

QLabel* VatCodesView::rowLine(const std::string& id, const char* name) const
{
    const QWidget* widget = row(id);
    return widget ? widget->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
}

QCheckBox* VatCodesView::activeSwitch(const std::string& id) const
{
    const QWidget* widget = row(id);
    return widget ? widget->findChild<QCheckBox*>(QStringLiteral("active")) : nullptr;
}

// A call during a running save is dropped, not queued.
void VatCodesView::setActive(const VatCode& code, bool isActive)
{
    if (m_saving)
        return;
    VatCode switched = code;
    switched.isActive = isActive;
    // Set before enableSwitches(), which reads it. Parking the focus comes in between, while the
    // switch is still enabled.
    m_saving = true;
    parkFocus();
    m_savingState->show();
    enableSwitches();
    // The write works on copies, so a delivery that replaces m_codes meanwhile doesn't affect it.
    m_background.write([database = m_database, switched] { database.save(switched); },
                       [this](std::exception_ptr error) {
                           // The flag is cleared first, then the switches are enabled, and only
                           // then can one of them take the focus. After an error there is nothing
                           // to roll back in the row, as its box kept showing the stored value.
                           m_saving = false;
                           m_savingState->hide();
                           enableSwitches();
                           returnFocus();
                           if (error)
                               m_alert->setError(error, QStringLiteral("Kan inte spara momskoden"));
                       });
}

void VatCodesView::enableSwitches()
{
    for (QCheckBox* active : findChildren<QCheckBox*>(QStringLiteral("active")))
        active->setEnabled(!m_saving);
}

} // namespace varnolt
