/*
 * Edits one customer in a sheet and passes the result to the opener's callbacks. m_customer is the
 * working copy: typing writes into it field by field, and a register lookup replaces it whole.
 * showCustomer carries it back to the widgets, with m_showing set so that the filling is not taken
 * for user input. Edits end in updateButtons, which derives the hint, the visibility of the terms
 * and the Save button from the current state. save tidies the copy, locks the form and runs onSave
 * through m_background; success calls onSaved and closes the sheet, while failure unlocks the form
 * and shows the error.
 */
#include "features/Customers/CustomerEditor.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/foundation/Text.h"
#include "ui/CompanyLookup.h"
#include "ui/EmailAddress.h"
#include "ui/ErrorAlert.h"
#include "ui/LoadingState.h"
#include "ui/QtText.h"
#include "ui/SheetFooter.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

constexpr std::int64_t defaultTermsDays = 30;

// The text fields of the form: section, label, field of the customer, placeholder.
struct TextRow
{
    const char* section;
    const char* label;
    std::string Customer::*field;
    const char* placeholder;
};

// The order matters beyond the layout: the constructor adds one entry to m_fields for each row,
// and showCustomer pairs the two lists by position. A row that gets no field would shift the texts
// after it into the wrong boxes.
const std::vector<TextRow>& textRows()
{
    static const std::vector<TextRow> rows{
        {"Kund", "Namn", &Customer::name, ""},
        {"Kund", "Organisations- eller personnummer", &Customer::organizationNumber, ""},
        {"Kund",
         "Momsregistreringsnummer",
         &Customer::vatNumber,
         "Krävs vid omvänd betalningsskyldighet"},
        {"Kund", "Kontaktperson", &Customer::contactPerson, ""},
        {"Adress", "Gatuadress", &Customer::streetAddress, ""},
        {"Adress", "Postnummer", &Customer::postalCode, ""},
        {"Adress", "Ort", &Customer::city, ""},
        {"Adress", "Land", &Customer::country, "Lämna tomt för Sverige"},
        {"Kontakt", "E-post", &Customer::email, ""},
        {"Kontakt", "Telefon", &Customer::phone, ""},
    };
    return rows;
}

// The id is set before the first save, so a retry after a failed save carries the same one.
Customer newCustomer()
{
    Customer customer;
    customer.id = Uuid::random();
    customer.isActive = true;
    return customer;
}

} // namespace

// Gives the customer as it is to be stored. Without own terms the days are dropped, even if a
// number was entered before the box was unticked. With own terms but no number, which happens when
// the box is ticked and the shown 30 is left alone, 30 is filled in.
Customer finishedCustomer(Customer customer, bool hasOwnTerms)
{
    customer.name = text::trimmedSpacesAndTabs(customer.name);
    if (!hasOwnTerms)
        customer.paymentTermsDays.reset();
    else if (!customer.paymentTermsDays)
        customer.paymentTermsDays = defaultTermsDays;
    return customer;
}

CustomerEditor::CustomerEditor(std::optional<Customer> customer,
                               std::function<void(const Customer&)> onSave,
                               std::function<void(const Customer&)> onSaved,
                               VatRegisterClient* lookupClient,
                               QWidget* parent)
    : QDialog(parent)
    , m_onSave(std::move(onSave))
    , m_onSaved(std::move(onSaved))
    , m_customer(customer ? *customer : newCustomer())
    , m_hasOwnTerms(customer && customer->paymentTermsDays.has_value())
{
    // Blocks only the window that opened the sheet.
    setWindowModality(Qt::WindowModal);
    setMinimumSize(460, 440);
    resize(500, 640);
    m_alert = new ErrorAlert(this);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);

    // Without a client of the opener's, the sheet asks the register through its own.
    if (lookupClient == nullptr)
        lookupClient = new VatRegisterClient(this);
    m_lookup = new CompanyLookupField(m_customer, lookupClient);
    column->addWidget(m_lookup);
    // The lookup field starts from the customer last given to it, which is why edited and
    // showCustomer both pass it the current one: its answer replaces the whole working copy.
    connect(m_lookup, &CompanyLookupField::customerChanged, this, [this](const Customer& found) {
        m_customer = found;
        showCustomer();
    });

    std::map<std::string, QFormLayout*> sections;
    // Makes a group box the first time a title is asked for and returns the same form afterwards.
    // The boxes thus stand in the order of first use, not in the map's alphabetical order.
    auto section = [&](const char* title) {
        auto& form = sections[title];
        if (form == nullptr) {
            auto* box = new QGroupBox(QString::fromUtf8(title));
            form = new QFormLayout(box);
            form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
            // Labels above their fields: beside them the longest label left the fields too narrow
            // for their prompts.
            form->setRowWrapPolicy(QFormLayout::WrapAllRows);
            column->addWidget(box);
        }
        return form;
    };
    for (const TextRow& row : textRows()) {
        auto* field = new QLineEdit;
        field->setPlaceholderText(QString::fromUtf8(row.placeholder));
        const QString label = QString::fromUtf8(row.label);
        field->setAccessibleName(label);
        section(row.section)->addRow(label, field);
        m_fields.emplace_back(label, field);
        // textEdited fires for the user's changes and not for setText, so these fields need no
        // m_showing check, unlike the boxes further down.
        connect(field, &QLineEdit::textEdited, this, [this, field, member = row.field] {
            m_customer.*member = field->text().toStdString();
            edited();
        });
        // The hint gets its own row right below the e-mail field; updateButtons fills it and hides
        // it while there is nothing to say.
        if (row.field == &Customer::email) {
            m_emailHint = captionLabel({});
            section(row.section)->addRow(m_emailHint);
        }
    }

    QFormLayout* terms = section("Villkor");
    m_ownTerms = new QCheckBox(QStringLiteral("Egna betalningsvillkor"));
    terms->addRow(m_ownTerms);
    m_terms = new QSpinBox;
    m_terms->setRange(0, 120);
    m_terms->setSingleStep(5);
    m_terms->setSuffix(QStringLiteral(" dagar"));
    terms->addRow(m_terms);
    m_active = new QCheckBox(QStringLiteral("Aktiv"));
    terms->addRow(m_active);
    // toggled and valueChanged also fire when the code sets a value, so these three handlers
    // ignore changes made while showCustomer runs.
    connect(m_ownTerms, &QCheckBox::toggled, this, [this](bool on) {
        if (m_showing)
            return;
        // The number of days is left in m_customer when the box is unticked, so ticking it again
        // brings back the earlier value until the customer is saved.
        m_hasOwnTerms = on;
        edited();
    });
    connect(m_terms, &QSpinBox::valueChanged, this, [this](int days) {
        if (m_showing)
            return;
        m_customer.paymentTermsDays = days;
        edited();
    });
    connect(m_active, &QCheckBox::toggled, this, [this](bool on) {
        if (m_showing)
            return;
        m_customer.isActive = on;
        edited();
    });
    column->addStretch();

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    // Only the scrolled content is kept for the lock during a save; the footer with its buttons
    // and saving note lies outside it.
    m_form = content;

    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    m_cancel = new QPushButton(QStringLiteral("Avbryt"));
    m_save = new QPushButton(QStringLiteral("Spara"));
    m_savingState = new LoadingState(QStringLiteral("Sparar kunden…"));
    m_savingState->hide();
    row->addWidget(m_savingState);
    row->addWidget(m_cancel);
    row->addWidget(m_save);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &CustomerEditor::save);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(scroll, 1);
    layout->addWidget(new SheetFooter(nullptr, buttons));
    setDefaultAction(m_save);

    showCustomer();
}

QLineEdit* CustomerEditor::field(const QString& label) const
{
    for (const auto& [name, field] : m_fields) {
        if (name == label)
            return field;
    }
    return nullptr;
}

// Copies m_customer into the widgets, after construction, a lookup and the tidying in save. It has
// to run after all fields exist.
void CustomerEditor::showCustomer()
{
    m_showing = true;
    std::size_t i = 0;
    for (const TextRow& row : textRows()) {
        QLineEdit* field = m_fields[i++].second;
        const QString text = qs(m_customer.*row.field);
        // Setting an unchanged text would still move the cursor to the end and clear the field's
        // undo history.
        if (field->text() != text)
            field->setText(text);
    }
    m_ownTerms->setChecked(m_hasOwnTerms);
    // Clamped to the box's range before narrowing: stored terms come from outside too, and a cast
    // alone would wrap a large number into a wrong one in range.
    m_terms->setValue(static_cast<int>(
        std::clamp<std::int64_t>(m_customer.paymentTermsDays.value_or(defaultTermsDays),
                                 m_terms->minimum(),
                                 m_terms->maximum())));
    m_active->setChecked(m_customer.isActive);
    // Until here the box handlers are silent. Stored terms of 500 days therefore show as 120
    // without the clamped number being written into m_customer.
    m_showing = false;
    m_lookup->setCustomer(m_customer);
    updateButtons();
}

// Follows a change the user made in a widget. The widgets already show it, so only the lookup
// field and the derived state are brought up to date.
void CustomerEditor::edited()
{
    m_lookup->setCustomer(m_customer);
    updateButtons();
}

// Works everything out anew from m_hasOwnTerms, m_customer and m_saving, so it may be called after
// any change to them, and has to be for the change to show.
void CustomerEditor::updateButtons()
{
    m_terms->setVisible(m_hasOwnTerms);
    const std::string emailHint = emailAddressHint(m_customer.email);
    m_emailHint->setText(qs(emailHint));
    m_emailHint->setVisible(!emailHint.empty());
    m_save->setEnabled(!m_saving && isSavable());
    m_cancel->setEnabled(!m_saving);
    m_savingState->setVisible(m_saving);
}

void CustomerEditor::save()
{
    // Return can also start a save, so the conditions are checked here too and a second save
    // cannot begin while one runs.
    if (m_saving || !isSavable())
        return;
    m_customer = finishedCustomer(m_customer, m_hasOwnTerms);
    // Shows the tidied values, such as a name without its surrounding spaces, before the form is
    // locked.
    showCustomer();
    m_saving = true;
    updateButtons();
    m_formLock.emplace(m_form);
    // The job gets its own copies of the customer and of onSave, so it does not reach into the
    // sheet's members while it works.
    const Customer finished = m_customer;
    m_background.write(
        [onSave = m_onSave, finished] {
            if (onSave)
                onSave(finished);
            return true;
        },
        [this, finished](bool) {
            m_saving = false;
            updateButtons();
            // The opener hears of the saved customer before the sheet closes. The form stays
            // locked on this path, as no more editing follows.
            if (m_onSaved)
                m_onSaved(finished);
            accept();
        },
        [this](std::exception_ptr error) {
            // The form is released with its contents intact, so the user can correct them and try
            // again.
            m_formLock.reset();
            m_saving = false;
            updateButtons();
            m_alert->setError(error, QStringLiteral("Kan inte spara kunden"));
        });
}

// A name of blanks alone does not count. An e-mail address blocks saving exactly when a hint is
// shown for it.
bool CustomerEditor::isSavable() const
{
    return !text::isBlank(m_customer.name) && emailAddressHint(m_customer.email).empty();
}

// Escape and the window's close button end up here as well as Avbryt, so a running save keeps the
// sheet open whichever is used.
void CustomerEditor::reject()
{
    if (!m_saving)
        QDialog::reject();
}

void CustomerEditor::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return in the lookup field looks the number up; elsewhere it saves.
        if (QApplication::focusWidget() != m_lookup->input() && m_save->isEnabled())
            save();
        // Return is taken even when it saves nothing; passed on, it would let QDialog press its
        // default button.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace varnolt
