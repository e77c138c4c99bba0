/*
 * Shows the model's template, amount and payment source as three fields in a row and sends the
 * user's edits back to it. Each edit sets one value on the model and then emits edited(), so a
 * listener finds the model already changed. A new template also calls refresh(), since it decides
 * which of the other two fields show and how they are labelled. refresh() refills both menus, and
 * m_refreshing keeps the index changes this causes from being taken for the user's choices.
 */
#include "features/Vouchers/TemplatePanel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QStandardItemModel>

#include "features/Vouchers/TemplatePanelModel.h"
#include "features/Vouchers/VoucherWidgets.h"
#include "ui/MoneyField.h"

namespace varnolt {

namespace {

constexpr int idRole = Qt::UserRole;

} // namespace

TemplatePanel::TemplatePanel(TemplatePanelModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    m_templates = new QComboBox(this);
    m_templates->setAccessibleName(QStringLiteral("Mall"));
    m_templates->setMaximumWidth(300);
    m_templates->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    layout->addWidget(m_templates);

    m_amount = new MoneyField(QString(), this);
    m_amount->setFixedWidth(130);
    layout->addWidget(m_amount);

    m_payment = new QComboBox(this);
    m_payment->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    layout->addWidget(m_payment);
    layout->addStretch(1);

    connect(m_templates, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_refreshing)
            return;
        // The "Ingen mall" entry and the headings carry no id, so their data becomes an empty
        // string and the model's choice is cleared.
        const QString id = m_templates->itemData(index, idRole).toString();
        m_model.setTemplateId(id.isEmpty() ? std::nullopt : Uuid::parse(id.toStdString()));
        refresh();
        emit edited();
    });
    connect(m_amount, &MoneyField::valueEdited, this, [this](std::optional<Money> amount) {
        m_model.setAmount(amount);
        emit edited();
    });
    connect(m_payment, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is -1 when the menu has no current entry; cast to size_t it would point far
        // outside the array.
        if (m_refreshing || index < 0)
            return;
        // refresh() adds one entry per payment source in array order, so the menu index is also
        // the array index.
        m_model.setPayment(allPaymentSources[static_cast<std::size_t>(index)]);
        emit edited();
    });
    refresh();
}

void TemplatePanel::refresh()
{
    m_refreshing = true;
    m_templates->clear();
    m_templates->addItem(QStringLiteral("Ingen mall – kontera själv"));
    // Flags and fonts of single entries can only be reached through the item model that QComboBox
    // uses by default.
    auto* items = qobject_cast<QStandardItemModel*>(m_templates->model());
    // Stays at 0, the entry without a template, when the chosen id is not in the list.
    int current = 0;
    for (const TemplateSection& section : templateSections(m_model.templates())) {
        m_templates->addItem(
            QString::fromUtf8(title(section.category).data(),
                              static_cast<qsizetype>(title(section.category).size())));
        // A heading, not a choice.
        if (auto* heading = items ? items->item(m_templates->count() - 1) : nullptr) {
            heading->setFlags(heading->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
            QFont bold = heading->font();
            bold.setBold(true);
            heading->setFont(bold);
        }
        for (const BookingTemplate& bookingTemplate : section.templates) {
            m_templates->addItem(QStringLiteral("  ")
                                     + QString::fromStdString(bookingTemplate.name),
                                 QString::fromStdString(bookingTemplate.id.text()));
            // Headings count as entries too. With two purchase templates and one sale template,
            // the headings stand at 1 and 4 and the sale template at 5.
            if (m_model.templateId() == bookingTemplate.id)
                current = m_templates->count() - 1;
        }
    }
    m_templates->setCurrentIndex(current);

    m_amount->setVisible(m_model.showsAmount());
    m_amount->setPlaceholderText(QString::fromStdString(m_model.amountTitle()));
    m_amount->setToolTip(QString::fromStdString(m_model.amountToolTip()));
    m_amount->setAccessibleName(QString::fromStdString(m_model.amountTitle()));
    // A field that already holds the amount is left untouched by the redraw.
    if (m_amount->value() != m_model.amount())
        m_amount->setValue(m_model.amount());

    m_payment->clear();
    for (const PaymentSource source : allPaymentSources) {
        const auto text = title(source, m_model.legalForm());
        m_payment->addItem(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
    for (std::size_t i = 0; i < allPaymentSources.size(); ++i) {
        if (allPaymentSources[i] == m_model.payment())
            m_payment->setCurrentIndex(static_cast<int>(i));
    }
    m_payment->setAccessibleName(QString::fromStdString(m_model.paymentLabel()));
    m_payment->setToolTip(QString::fromStdString(m_model.paymentLabel()));
    m_payment->setVisible(m_model.showsPayment());
    // Cleared last: the index changes above must still count as part of the redraw.
    m_refreshing = false;
}

} // namespace varnolt
