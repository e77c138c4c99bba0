#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QMap>
#include <QWidget>

#include "core/books/Company.h"
#include "core/invoicing/Customer.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace varnolt {

class CompanyLookupField;
class VatRegisterClient;

// The rules of the company form that need no widgets.
namespace CompanyFormRules {

// "SE", the last ten digits of the organisation number and "01"; empty unless ten digits remain.
std::string suggestedVatNumber(std::string_view organizationNumber);

// "Momsregistrerad": off drops the number; on keeps a present number or suggests one.
void setVatRegistered(Company& company, bool on);

// An optional text as a field shows it; an emptied field stores the empty text, never none.
std::string optionalText(const std::optional<std::string>& text);

// The company as the lookup field edits it: a new customer with its name, numbers and address.
Customer asLookupCustomer(const Company& company);
// What a lookup result changes in the company: name, number and address always, the VAT number
// only when the register gave one. Never the legal form, contact, payment or invoicing fields.
void applyLookup(Company& company, const Customer& customer);

inline constexpr std::int64_t paymentTermsStep = 5;
inline constexpr std::int64_t paymentTermsMaximum = 120;
// One step up (+1) or down (-1), kept within 0 to 120.
std::int64_t steppedPaymentTerms(std::int64_t days, int direction);
// "Betalningsvillkor: 30 dagar"
std::string paymentTermsLabel(std::int64_t days);

// "Postnummer ska ha fem siffror och inte börja med 0, som 123 45." for a typed postal code that
// the tax agency's SRU file cannot take; empty for 10000-99999 (blanks between allowed) or an empty
// field.
std::string postalCodeHint(std::string_view typed);
// "Ett aktiebolag ska ange styrelsens säte, kommunen där styrelsen har sitt säte." while a limited
// company's registered office is absent or blank (an invoice would be refused); empty otherwise.
std::string registeredOfficeHint(const Company& company);
// Whether the record may be saved: no field shows a hint (the postal code, the registered office,
// the e-mail address).
bool isSavable(const Company& company);

// A typed invoice number (an optional sign and digits, no grouping); absent when it does not parse.
std::optional<std::int64_t> parseInvoiceNumber(std::string_view typed);
// The number without grouping, with the locale's minus sign.
std::string invoiceNumberText(std::int64_t number);

} // namespace CompanyFormRules

// The sections in which the company record is edited. The form edits the record its container
// owns, in place, and says so after every change; saving is the container's business.
class CompanyForm : public QWidget
{
    Q_OBJECT

public:
    struct Options
    {
        // A first section with the register lookup (the settings tab).
        bool showsLookup = false;
        // "Företagsform" is a picker (the set-up) instead of a read-only row.
        bool choosesLegalForm = false;
    };

    // `lookupClient` serves the lookup section; without one the section stays empty.
    CompanyForm(Company& company,
                Options options,
                VatRegisterClient* lookupClient = nullptr,
                QWidget* parent = nullptr);

    // Shows the record again after the container replaced it (revert, a new stored record).
    void reload();
    // Applies a lookup result as the lookup section does.
    void applyLookup(const Customer& customer);

    QWidget* lookupSection() const { return m_lookupSection; }

    // Null without a lookup section or client.
    CompanyLookupField* lookupField() const { return m_lookupField; }

    // The text field of a row, by its label ("Företagsnamn"); null for another label.
    QLineEdit* field(const QString& label) const;

    QComboBox* legalFormPicker() const { return m_legalFormPicker; }

    QLabel* legalFormLabel() const { return m_legalFormLabel; }

    QComboBox* accountingMethodPicker() const { return m_methodPicker; }

    QCheckBox* fTaxSwitch() const { return m_fTax; }

    QCheckBox* vatSwitch() const { return m_vatSwitch; }

    QComboBox* vatPeriodPicker() const { return m_vatPeriod; }

    QLabel* paymentTermsLabel() const { return m_termsLabel; }

    // Under "Postnummer", shown while the typed code is not five digits.
    QLabel* postalCodeHint() const { return m_postalCodeHint; }

    // Under "Styrelsens säte", shown while a limited company has none.
    QLabel* registeredOfficeHint() const { return m_registeredOfficeHint; }

    // Under "E-post", shown while the text is no e-mail address.
    QLabel* emailHint() const { return m_emailHint; }

    QToolButton* paymentTermsUp() const { return m_termsUp; }

    QToolButton* paymentTermsDown() const { return m_termsDown; }

    // Whether a row (by its label) is shown.
    bool showsRow(const QString& label) const;

signals:
    // The record was edited.
    void changed();

private:
    QLineEdit* addTextRow(QFormLayout* layout,
                          const QString& label,
                          const QString& prompt,
                          std::function<void(const std::string&)> write);
    void edited();
    void updateRows();
    // The organisation number or postal code in its Swedish form ("556123-4567", "123 45").
    void showSwedishForm(QLineEdit* field, const std::string& value);
    void stepPaymentTerms(int direction);

    Company& m_company;
    QMap<QString, QWidget*> m_rows;
    Options m_options;
    bool m_loading = false;

    QWidget* m_lookupSection = nullptr;
    CompanyLookupField* m_lookupField = nullptr;
    QFormLayout* m_companyRows = nullptr;
    QFormLayout* m_vatRows = nullptr;
    QComboBox* m_legalFormPicker = nullptr;
    QLabel* m_legalFormLabel = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_organizationNumber = nullptr;
    QLabel* m_numberLabel = nullptr;
    QLineEdit* m_registeredOffice = nullptr;
    QLabel* m_registeredOfficeHint = nullptr;
    QComboBox* m_methodPicker = nullptr;
    QLineEdit* m_street = nullptr;
    QLineEdit* m_postalCode = nullptr;
    QLabel* m_postalCodeHint = nullptr;
    QLineEdit* m_city = nullptr;
    QLineEdit* m_email = nullptr;
    QLabel* m_emailHint = nullptr;
    QLineEdit* m_phone = nullptr;
    QCheckBox* m_fTax = nullptr;
    QCheckBox* m_vatSwitch = nullptr;
    QLineEdit* m_vatNumber = nullptr;
    QComboBox* m_vatPeriod = nullptr;
    QLineEdit* m_bankgiro = nullptr;
    QLineEdit* m_plusgiro = nullptr;
    QLineEdit* m_iban = nullptr;
    QLineEdit* m_bic = nullptr;
    QLabel* m_termsLabel = nullptr;
    QToolButton* m_termsUp = nullptr;
    QToolButton* m_termsDown = nullptr;
    QLineEdit* m_firstInvoiceNumber = nullptr;
};

} // namespace varnolt
