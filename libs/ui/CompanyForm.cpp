/*
 * Builds the form for a company's details, together with the plain rules behind it for checks,
 * hints and number texts. The record in m_company is the single source: an edit by the user is
 * written there first, then edited() brings the lookup field, labels, hints and row visibility in
 * line with it and emits changed(). In the other direction reload() fills the widgets from the
 * record, with m_loading set so that switches moved by code are not taken for the user's edits.
 * The lookup exchanges data as a Customer, so the company is converted on the way out and its
 * answer merged on the way back. The rules touch no widget, so the form's hints and isSavable()
 * rest on the same functions.
 */
#include "ui/CompanyForm.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/formats/SRUExport.h"
#include "core/foundation/SwedishFormat.h"
#include "core/foundation/Text.h"
#include "ui/CompanyLookup.h"
#include "ui/EmailAddress.h"
#include "ui/QtText.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace CompanyFormRules {

// Punctuation is dropped and the last ten digits are kept, so "556677-8899" gives "SE556677889901"
// and a twelve-digit personal number loses its century. With fewer than ten digits there is
// nothing to build on and the result is the empty text.
std::string suggestedVatNumber(std::string_view organizationNumber)
{
    std::string digits;
    for (const char c : organizationNumber) {
        if (text::isAsciiDigit(c))
            digits.push_back(c);
    }
    if (digits.size() < 10)
        return {};
    return "SE" + digits.substr(digits.size() - 10) + "01";
}

// Whether vatNumber holds a value is itself the registration flag. Turning it on keeps a number
// already there; otherwise the suggestion is stored, and even an empty suggestion counts as
// registered. Turning it off discards a typed number, so turning it on again brings the
// suggestion, not the old text.
void setVatRegistered(Company& company, bool on)
{
    if (!on) {
        company.vatNumber.reset();
        return;
    }
    if (!company.vatNumber)
        company.vatNumber = suggestedVatNumber(company.organizationNumber);
}

std::string optionalText(const std::optional<std::string>& text)
{
    return text.value_or(std::string{});
}

// The id is new on each call, so two conversions of the same company never match by id. The other
// fields are the ones applyLookup() takes back, apart from isActive.
Customer asLookupCustomer(const Company& company)
{
    Customer customer;
    customer.id = Uuid::random();
    customer.name = company.name;
    customer.organizationNumber = company.organizationNumber;
    customer.vatNumber = optionalText(company.vatNumber);
    customer.streetAddress = company.streetAddress;
    customer.postalCode = company.postalCode;
    customer.city = company.city;
    customer.isActive = true;
    return customer;
}

// An empty VAT number is skipped because assigning it would give the optional a value and so mark
// the company as registered. The remaining fields are overwritten even by empty text, and the
// legal form is left as it was.
void applyLookup(Company& company, const Customer& customer)
{
    company.name = customer.name;
    company.organizationNumber = customer.organizationNumber;
    if (!customer.vatNumber.empty())
        company.vatNumber = customer.vatNumber;
    company.streetAddress = customer.streetAddress;
    company.postalCode = customer.postalCode;
    company.city = customer.city;
}

// Just the sign of direction matters, and 0 counts as up. The clamp comes after the step, so a
// value less than one step from a limit lands on the limit, and a stored value outside the range
// is pulled towards it by the next step.
std::int64_t steppedPaymentTerms(std::int64_t days, int direction)
{
    const std::int64_t stepped = direction >= 0 ? days + paymentTermsStep : days - paymentTermsStep;
    return std::clamp<std::int64_t>(stepped, 0, paymentTermsMaximum);
}

std::string paymentTermsLabel(std::int64_t days)
{
    return "Betalningsvillkor: " + std::to_string(days) + " dagar";
}

namespace {
// U+2212 takes several bytes in UTF-8, so it is matched and removed as a whole prefix, not as one
// char.
constexpr std::string_view minusSign = "\u2212";
}

// A blank code gives no hint, which makes the field optional: isSavable() reads an empty hint as
// approval.
std::string postalCodeHint(std::string_view typed)
{
    if (text::isBlank(typed) || SRUExport::isPostalCode(typed))
        return {};
    return "Postnummer ska ha fem siffror och inte börja med 0, som 123 45.";
}

// An absent office and one of mere white space are treated alike, since clearing the field leaves
// a text in the optional, not an absent value. Other legal forms get no hint, whatever the record
// holds.
std::string registeredOfficeHint(const Company& company)
{
    if (company.legalForm != LegalForm::limitedCompany
        || !text::isBlank(company.registeredOffice.value_or(std::string())))
        return {};
    return "Ett aktiebolag ska ange styrelsens säte, kommunen där styrelsen har sitt säte.";
}

// Built from the same hints the form shows, so a record refused here has its reason on screen. The
// name, the organization number and the payment details are not checked here.
bool isSavable(const Company& company)
{
    return postalCodeHint(company.postalCode).empty() && registeredOfficeHint(company).empty()
           && emailAddressHint(company.email).empty();
}

// Takes one optional sign directly before the digits: "+7" gives 7, and "-12" gives -12 with
// either minus. "- 12" and "--5" give nothing, because what follows the sign must be digits alone.
// The digits are parsed without their sign, so the magnitude is not negative when it is negated.
std::optional<std::int64_t> parseInvoiceNumber(std::string_view typed)
{
    const std::string trimmed = text::trimmedWhiteSpace(typed);
    std::string_view rest = trimmed;
    bool negative = false;
    if (rest.starts_with('-')) {
        negative = true;
        rest.remove_prefix(1);
    } else if (rest.starts_with(minusSign)) {
        negative = true;
        rest.remove_prefix(minusSign.size());
    } else if (rest.starts_with('+')) {
        rest.remove_prefix(1);
    }
    if (rest.empty() || !text::allAsciiDigits(rest))
        return std::nullopt;
    const auto magnitude = text::decimalInteger(rest);
    if (!magnitude)
        return std::nullopt;
    return negative ? -*magnitude : *magnitude;
}

// The hyphen is replaced in the finished text, so -12 becomes "−12" without the number being
// negated, which would overflow for the smallest value. parseInvoiceNumber() accepts this minus,
// so the field's own text can be read back.
std::string invoiceNumberText(std::int64_t number)
{
    if (number >= 0)
        return std::to_string(number);
    std::string digits = std::to_string(number);
    return std::string{minusSign} + digits.substr(1);
}

} // namespace CompanyFormRules

namespace {

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// The box has no layout of its own until rowsOf() installs one. Adding it to the form's layout
// gives it a parent, which then owns it.
QGroupBox* section(QVBoxLayout* layout, const QString& title)
{
    auto* box = new QGroupBox(title);
    layout->addWidget(box);
    return box;
}

QFormLayout* rowsOf(QGroupBox* box)
{
    auto* rows = new QFormLayout(box);
    // Some styles keep fields at their size hint by default; this lets them fill the width
    // everywhere.
    rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return rows;
}

} // namespace

CompanyForm::CompanyForm(Company& company,
                         Options options,
                         VatRegisterClient* lookupClient,
                         QWidget* parent)
    : QWidget(parent)
    , m_company(company)
    , m_options(options)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* lookup = new QGroupBox;
    m_lookupSection = lookup;
    auto* lookupRows = new QVBoxLayout(lookup);
    layout->addWidget(lookup);
    // The box is made in both cases and merely hidden, so m_lookupSection can be used without a
    // null test. m_lookupField may be missing and is tested before use.
    lookup->setVisible(m_options.showsLookup);
    if (m_options.showsLookup && lookupClient != nullptr) {
        m_lookupField =
            new CompanyLookupField(CompanyFormRules::asLookupCustomer(m_company), lookupClient);
        lookupRows->addWidget(m_lookupField);
        connect(
            m_lookupField, &CompanyLookupField::customerChanged, this, &CompanyForm::applyLookup);
    }

    m_companyRows = rowsOf(section(layout, QStringLiteral("Företag")));
    m_name =
        addTextRow(m_companyRows, QStringLiteral("Företagsnamn"), {}, [this](const std::string& t) {
            m_company.name = t;
        });
    // Either the picker or the label is made, so reload() tests both. They share one key in
    // m_rows, and showsRow() works the same for either.
    if (m_options.choosesLegalForm) {
        m_legalFormPicker = new QComboBox;
        // The enum value travels as item data, so the order in the list need not follow the
        // enum's.
        for (const LegalForm form : {LegalForm::soleProprietorship, LegalForm::limitedCompany})
            m_legalFormPicker->addItem(qs(title(form)), static_cast<int>(form));
        m_companyRows->addRow(QStringLiteral("Företagsform"), m_legalFormPicker);
        m_rows.insert(QStringLiteral("Företagsform"), m_legalFormPicker);
        // activated comes from the user's choice and not from setCurrentIndex(), so the pickers
        // need no test of m_loading.
        connect(m_legalFormPicker, &QComboBox::activated, this, [this](int index) {
            m_company.legalForm =
                static_cast<LegalForm>(m_legalFormPicker->itemData(index).toInt());
            edited();
        });
    } else {
        m_legalFormLabel = textLabel();
        m_companyRows->addRow(QStringLiteral("Företagsform"), m_legalFormLabel);
        m_rows.insert(QStringLiteral("Företagsform"), m_legalFormLabel);
    }
    // One number field whose label follows the legal form, so a changed form keeps what was typed.
    m_numberLabel = textLabel();
    m_organizationNumber = new QLineEdit;
    m_companyRows->addRow(m_numberLabel, m_organizationNumber);
    // One widget under two keys: showsRow() tells them apart by the label's current text.
    m_rows.insert(QStringLiteral("Organisationsnummer"), m_organizationNumber);
    m_rows.insert(QStringLiteral("Personnummer"), m_organizationNumber);
    connect(m_organizationNumber, &QLineEdit::textEdited, this, [this](const QString& t) {
        m_company.organizationNumber = utf8(t);
        edited();
    });
    // The record keeps what was typed; the field shows the Swedish form once left.
    connect(m_organizationNumber, &QLineEdit::editingFinished, this, [this] {
        showSwedishForm(m_organizationNumber, m_company.organizationNumber);
    });
    m_registeredOffice =
        addTextRow(m_companyRows,
                   QStringLiteral("Styrelsens säte"),
                   QStringLiteral("Kommun, t.ex. Göteborg"),
                   [this](const std::string& t) { m_company.registeredOffice = t; });
    m_registeredOfficeHint = captionLabel({});
    m_companyRows->addRow(m_registeredOfficeHint);
    m_methodPicker = new QComboBox;
    for (const AccountingMethod method : {AccountingMethod::cash, AccountingMethod::invoice}) {
        if (isAvailable(method))
            m_methodPicker->addItem(qs(title(method)), static_cast<int>(method));
    }
    connect(m_methodPicker, &QComboBox::activated, this, [this](int index) {
        m_company.accountingMethod =
            static_cast<AccountingMethod>(m_methodPicker->itemData(index).toInt());
        edited();
    });
    m_companyRows->addRow(QStringLiteral("Bokföringsmetod"), m_methodPicker);
    m_rows.insert(QStringLiteral("Bokföringsmetod"), m_methodPicker);
    m_companyRows->addRow(
        captionLabel(QStringLiteral("Kontantmetoden: fakturor bokförs när de betalas, obetalda "
                                    "fakturor bokförs vid årets slut. "
                                    "Får användas vid omsättning under 3 miljoner kronor. "
                                    "Faktureringsmetoden kommer senare.")));

    auto* contact = rowsOf(section(layout, QStringLiteral("Adress och kontakt")));
    m_street = addTextRow(contact, QStringLiteral("Gatuadress"), {}, [this](const std::string& t) {
        m_company.streetAddress = t;
    });
    m_postalCode =
        addTextRow(contact, QStringLiteral("Postnummer"), {}, [this](const std::string& t) {
            m_company.postalCode = t;
        });
    connect(m_postalCode, &QLineEdit::editingFinished, this, [this] {
        showSwedishForm(m_postalCode, m_company.postalCode);
    });
    m_postalCodeHint = captionLabel({});
    contact->addRow(m_postalCodeHint);
    m_city = addTextRow(
        contact, QStringLiteral("Ort"), {}, [this](const std::string& t) { m_company.city = t; });
    m_email = addTextRow(contact, QStringLiteral("E-post"), {}, [this](const std::string& t) {
        m_company.email = t;
    });
    m_emailHint = captionLabel({});
    contact->addRow(m_emailHint);
    m_phone = addTextRow(contact, QStringLiteral("Telefon"), {}, [this](const std::string& t) {
        m_company.phone = t;
    });

    m_vatRows = rowsOf(section(layout, QStringLiteral("Skatt och moms")));
    m_fTax = new QCheckBox(QStringLiteral("Godkänd för F-skatt"));
    // Unlike activated and textEdited, toggled also fires when reload() calls setChecked(), hence
    // the test of m_loading.
    connect(m_fTax, &QCheckBox::toggled, this, [this](bool on) {
        if (m_loading)
            return;
        m_company.hasFTax = on;
        edited();
    });
    m_vatRows->addRow(m_fTax);
    m_vatSwitch = new QCheckBox(QStringLiteral("Momsregistrerad"));
    connect(m_vatSwitch, &QCheckBox::toggled, this, [this](bool on) {
        if (m_loading)
            return;
        CompanyFormRules::setVatRegistered(m_company, on);
        // The switch changes the number as well, so the fields are filled again first. reload()
        // clears m_loading at its end, without which edited() would return before emitting
        // changed().
        reload();
        edited();
    });
    m_vatRows->addRow(m_vatSwitch);
    // Clearing this field stores an empty text, not an absent value, so the company stays
    // registered and the row stays visible. Only the switch removes the number.
    m_vatNumber = addTextRow(m_vatRows,
                             QStringLiteral("Momsregistreringsnummer"),
                             QStringLiteral("SE123456789001"),
                             [this](const std::string& t) { m_company.vatNumber = t; });
    m_vatPeriod = new QComboBox;
    for (const VatPeriod period : {VatPeriod::month, VatPeriod::quarter, VatPeriod::year})
        m_vatPeriod->addItem(qs(title(period)), static_cast<int>(period));
    connect(m_vatPeriod, &QComboBox::activated, this, [this](int index) {
        m_company.vatPeriod = static_cast<VatPeriod>(m_vatPeriod->itemData(index).toInt());
        edited();
    });
    m_vatRows->addRow(QStringLiteral("Momsperiod"), m_vatPeriod);
    m_rows.insert(QStringLiteral("Momsperiod"), m_vatPeriod);

    auto* payment = rowsOf(section(layout, QStringLiteral("Betalning")));
    m_bankgiro = addTextRow(payment, QStringLiteral("Bankgiro"), {}, [this](const std::string& t) {
        m_company.bankgiro = t;
    });
    m_plusgiro = addTextRow(payment, QStringLiteral("Plusgiro"), {}, [this](const std::string& t) {
        m_company.plusgiro = t;
    });
    m_iban = addTextRow(
        payment, QStringLiteral("IBAN"), {}, [this](const std::string& t) { m_company.iban = t; });
    m_bic = addTextRow(
        payment, QStringLiteral("BIC"), {}, [this](const std::string& t) { m_company.bic = t; });

    auto* invoicing = rowsOf(section(layout, QStringLiteral("Fakturering")));
    auto* stepper = new QWidget;
    auto* stepperRow = new QHBoxLayout(stepper);
    stepperRow->setContentsMargins(0, 0, 0, 0);
    m_termsLabel = textLabel();
    m_termsDown = new QToolButton;
    m_termsDown->setArrowType(Qt::DownArrow);
    m_termsDown->setAccessibleName(QStringLiteral("Färre dagar"));
    m_termsUp = new QToolButton;
    m_termsUp->setArrowType(Qt::UpArrow);
    m_termsUp->setAccessibleName(QStringLiteral("Fler dagar"));
    stepperRow->addWidget(m_termsLabel);
    stepperRow->addStretch();
    stepperRow->addWidget(m_termsDown);
    stepperRow->addWidget(m_termsUp);
    connect(m_termsUp, &QToolButton::clicked, this, [this] { stepPaymentTerms(1); });
    connect(m_termsDown, &QToolButton::clicked, this, [this] { stepPaymentTerms(-1); });
    invoicing->addRow(stepper);
    m_firstInvoiceNumber = new QLineEdit;
    invoicing->addRow(QStringLiteral("Första fakturanummer"), m_firstInvoiceNumber);
    m_rows.insert(QStringLiteral("Första fakturanummer"), m_firstInvoiceNumber);
    // Text that does not parse leaves the stored number alone and emits nothing. Typing "-5" over
    // 7 keeps 7 at the lone "-" and stores -5 at the digit.
    connect(m_firstInvoiceNumber, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (const auto number = CompanyFormRules::parseInvoiceNumber(utf8(t))) {
            m_company.firstInvoiceNumber = *number;
            edited();
        }
    });
    // Text that did not parse gives way to the stored number when the field is left.
    connect(m_firstInvoiceNumber, &QLineEdit::editingFinished, this, [this] {
        m_firstInvoiceNumber->setText(
            qs(CompanyFormRules::invoiceNumberText(m_company.firstInvoiceNumber)));
    });
    invoicing->addRow(
        captionLabel(QStringLiteral("Fakturor numreras i en obruten serie från det här numret.")));
    layout->addStretch();

    // Must come last: it writes to widgets from every section and does not test most of them for
    // null.
    reload();
}

// The label serves as caption, accessible name and key in m_rows, so it must be unique within the
// form; a second row with the same label would replace the first in the lookup by label.
QLineEdit* CompanyForm::addTextRow(QFormLayout* layout,
                                   const QString& label,
                                   const QString& prompt,
                                   std::function<void(const std::string&)> write)
{
    auto* field = new QLineEdit;
    field->setPlaceholderText(prompt);
    field->setAccessibleName(label);
    layout->addRow(label, field);
    m_rows.insert(label, field);
    connect(
        field, &QLineEdit::textEdited, this, [this, write = std::move(write)](const QString& t) {
            // The record must hold the text before edited() runs, because the hints are computed
            // from the record and not from the field.
            write(utf8(t));
            edited();
        });
    return field;
}

// The signal goes out last, so a listener finds the lookup field and the rows already up to date.
void CompanyForm::edited()
{
    if (m_loading)
        return;
    // The lookup applies to the record as it is now.
    if (m_lookupField)
        m_lookupField->setCustomer(CompanyFormRules::asLookupCustomer(m_company));
    updateRows();
    emit changed();
}

void CompanyForm::reload()
{
    // Without the flag, setting the VAT switch below would run its handler, which calls reload()
    // again in the middle of this one.
    m_loading = true;
    const auto show = [](QLineEdit* field, const std::string& value) {
        const QString text = qs(value);
        // Rewriting the same text would move the cursor while the user types.
        if (field->text() != text)
            field->setText(text);
    };
    show(m_name, m_company.name);
    showSwedishForm(m_organizationNumber, m_company.organizationNumber);
    show(m_registeredOffice, CompanyFormRules::optionalText(m_company.registeredOffice));
    if (m_legalFormPicker)
        m_legalFormPicker->setCurrentIndex(
            m_legalFormPicker->findData(static_cast<int>(m_company.legalForm)));
    if (m_legalFormLabel)
        m_legalFormLabel->setText(qs(title(m_company.legalForm)));
    // A method left out of the picker is not found; findData() then gives -1 and the picker shows
    // no choice, while the record keeps its method.
    m_methodPicker->setCurrentIndex(
        m_methodPicker->findData(static_cast<int>(m_company.accountingMethod)));
    show(m_street, m_company.streetAddress);
    showSwedishForm(m_postalCode, m_company.postalCode);
    show(m_city, m_company.city);
    show(m_email, m_company.email);
    show(m_phone, m_company.phone);
    m_fTax->setChecked(m_company.hasFTax);
    m_vatSwitch->setChecked(m_company.vatNumber.has_value());
    show(m_vatNumber, CompanyFormRules::optionalText(m_company.vatNumber));
    m_vatPeriod->setCurrentIndex(m_vatPeriod->findData(static_cast<int>(m_company.vatPeriod)));
    show(m_bankgiro, m_company.bankgiro);
    show(m_plusgiro, m_company.plusgiro);
    show(m_iban, m_company.iban);
    show(m_bic, m_company.bic);
    // While the user is in the field, text that means the stored number stays as typed, such as
    // "+7" for 7. Text that does not parse compares unequal to any number and is replaced.
    if (!m_firstInvoiceNumber->hasFocus()
        || CompanyFormRules::parseInvoiceNumber(utf8(m_firstInvoiceNumber->text()))
               != m_company.firstInvoiceNumber)
        show(m_firstInvoiceNumber,
             CompanyFormRules::invoiceNumberText(m_company.firstInvoiceNumber));
    if (m_lookupField)
        m_lookupField->setCustomer(CompanyFormRules::asLookupCustomer(m_company));
    updateRows();
    m_loading = false;
}

// Changes the display only; the record keeps its own text. Enter also ends editing while the field
// still has focus, and then the typed text stays until the field is left.
void CompanyForm::showSwedishForm(QLineEdit* field, const std::string& value)
{
    // Any field other than the postal code is formatted as an organization number, so a third kind
    // of field needs its own case here.
    const auto form = field == m_postalCode ? swedishPostalCode : swedishOrganizationNumber;
    // A field being typed in keeps the user's text while it says the same.
    if (field->hasFocus() && form(utf8(field->text())) == form(value))
        return;
    const QString text = qs(form(value));
    if (field->text() != text)
        field->setText(text);
}

// Reads the record alone and leaves the value fields' text untouched, so it can run on every
// keystroke without moving the cursor.
void CompanyForm::updateRows()
{
    const bool limited = m_company.legalForm == LegalForm::limitedCompany;
    // These two texts are also keys in m_rows and are compared in showsRow(), so they must change
    // together.
    m_numberLabel->setText(limited ? QStringLiteral("Organisationsnummer")
                                   : QStringLiteral("Personnummer"));
    m_organizationNumber->setAccessibleName(m_numberLabel->text());
    m_organizationNumber->setPlaceholderText(limited ? QStringLiteral("NNNNNN-NNNN")
                                                     : QStringLiteral("ÅÅÅÅMMDD-NNNN"));
    // Hiding the row leaves the office in the record, so it is back if the legal form is switched
    // back.
    m_companyRows->setRowVisible(m_registeredOffice, limited);
    const bool registered = m_company.vatNumber.has_value();
    m_vatRows->setRowVisible(m_vatNumber, registered);
    m_vatRows->setRowVisible(m_vatPeriod, registered);
    const auto showHint = [](QLabel* label, const std::string& hint) {
        label->setText(qs(hint));
        label->setVisible(!hint.empty());
    };
    showHint(m_postalCodeHint, CompanyFormRules::postalCodeHint(m_company.postalCode));
    showHint(m_registeredOfficeHint, CompanyFormRules::registeredOfficeHint(m_company));
    showHint(m_emailHint, emailAddressHint(m_company.email));
    m_termsLabel->setText(qs(CompanyFormRules::paymentTermsLabel(m_company.paymentTermsDays)));
    // The buttons' limits are those of the clamp in steppedPaymentTerms(), so a button is disabled
    // where its step would change nothing.
    m_termsUp->setEnabled(m_company.paymentTermsDays < CompanyFormRules::paymentTermsMaximum);
    m_termsDown->setEnabled(m_company.paymentTermsDays > 0);
}

void CompanyForm::stepPaymentTerms(int direction)
{
    m_company.paymentTermsDays =
        CompanyFormRules::steppedPaymentTerms(m_company.paymentTermsDays, direction);
    edited();
}

// edited() is not needed here: reload() has already renewed the lookup field and the rows, which
// leaves the signal. A VAT number found by the lookup also turns the switch on, without running
// its handler.
void CompanyForm::applyLookup(const Customer& customer)
{
    CompanyFormRules::applyLookup(m_company, customer);
    reload();
    emit changed();
}

// Null for an unknown label and also for rows that hold a picker or a label, such as "Momsperiod".
QLineEdit* CompanyForm::field(const QString& label) const
{
    return qobject_cast<QLineEdit*>(m_rows.value(label));
}

bool CompanyForm::showsRow(const QString& label) const
{
    // An unknown label gives null and ends as false. isHidden() tells whether the row itself was
    // hidden, so the answer holds even before the form is on screen, where isVisible() would be
    // false for every row.
    const QWidget* row = m_rows.value(label);
    if (row == m_organizationNumber)
        return m_numberLabel->text() == label;
    return row != nullptr && !row->isHidden();
}

} // namespace varnolt
