/*
 * Drives the company form the way a user does, with key presses and clicks, and then looks both at
 * the widgets and at the record. The form edits the caller's Company in place, so each test
 * declares the record before the form and can read typed values from it at once. Rows are found by
 * their Swedish label, which makes those texts part of what is tested. Some Qt signals that come
 * from a user's action are emitted by hand, because setting a widget from code doesn't send them.
 */
#include "ui/CompanyForm.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace varnolt {
namespace {

// Personnummer and Organisationsnummer are two labels for the same stored number. Switching the
// legal form swaps the row but has to carry over the text already typed.
TEST(CompanyFormTest, IdentityRowsFollowTheChosenLegalFormOnOneNumber)
{
    Company company;
    CompanyForm form(company, {.showsLookup = false, .choosesLegalForm = true});
    EXPECT_TRUE(form.lookupSection()->isHidden());
    EXPECT_TRUE(form.showsRow(QStringLiteral("Personnummer")));
    EXPECT_FALSE(form.showsRow(QStringLiteral("Organisationsnummer")));
    QTest::keyClicks(form.field(QStringLiteral("Personnummer")), QStringLiteral("19800101-1231"));

    form.legalFormPicker()->setCurrentIndex(1);
    // QComboBox sends activated only when the user picks an entry, not when setCurrentIndex is
    // called. Without this line the form wouldn't hear of the choice.
    emit form.legalFormPicker()->activated(1);
    EXPECT_EQ(company.legalForm, LegalForm::limitedCompany);
    EXPECT_TRUE(form.showsRow(QStringLiteral("Organisationsnummer")));
    EXPECT_TRUE(form.showsRow(QStringLiteral("Styrelsens säte")));
    EXPECT_FALSE(form.showsRow(QStringLiteral("Personnummer")));
    EXPECT_EQ(form.field(QStringLiteral("Organisationsnummer"))->text(),
              QStringLiteral("19800101-1231"));
    // The office has no value yet, and the field shows that as empty text.
    EXPECT_EQ(form.field(QStringLiteral("Styrelsens säte"))->text(), QString{});
    // A limited company's invoice names its registered office: the form asks for it.
    EXPECT_FALSE(form.registeredOfficeHint()->isHidden());
    EXPECT_FALSE(CompanyFormRules::isSavable(company));

    QTest::keyClicks(form.field(QStringLiteral("Styrelsens säte")), QStringLiteral("G"));
    EXPECT_TRUE(form.registeredOfficeHint()->isHidden());
    // Typing one letter and deleting it leaves an empty text where there was no value before. Both
    // states must bring the hint back, since neither names an office.
    QTest::keyClick(form.field(QStringLiteral("Styrelsens säte")), Qt::Key_Backspace);
    EXPECT_EQ(company.registeredOffice, std::string{}) << "emptied, stored as the empty text";
    EXPECT_FALSE(form.registeredOfficeHint()->isHidden());
    // Index 0 is the sole proprietorship and index 1 the limited company. With the office
    // requirement gone, the email is the only thing left that can block saving in the steps below.
    form.legalFormPicker()->setCurrentIndex(0);
    emit form.legalFormPicker()->activated(0);
    EXPECT_TRUE(form.registeredOfficeHint()->isHidden()) << "a sole proprietorship has no board";

    // An e-mail field takes an address, not a town.
    QLineEdit* email = form.field(QStringLiteral("E-post"));
    QTest::keyClicks(email, QStringLiteral("Umeå"));
    EXPECT_FALSE(form.emailHint()->isHidden());
    EXPECT_EQ(form.emailHint()->text(),
              QStringLiteral("Ange en e-postadress, som namn@företag.se."));
    EXPECT_FALSE(CompanyFormRules::isSavable(company));
    email->clear();
    QTest::keyClicks(email, QStringLiteral("anna@umea.se"));
    EXPECT_TRUE(form.emailHint()->isHidden());
    EXPECT_TRUE(CompanyFormRules::isSavable(company));
    EXPECT_EQ(form.accountingMethodPicker()->count(), 1);
    EXPECT_EQ(form.accountingMethodPicker()->itemText(0), QStringLiteral("Kontantmetoden"));
}

// The tax agency's SRU file takes five digits: the form says so while another code is typed.
TEST(CompanyFormTest, APostalCodeOfOtherThanFiveDigitsGetsAHint)
{
    Company company;
    company.postalCode = "2222";
    CompanyForm form(company, {});
    EXPECT_FALSE(form.postalCodeHint()->isHidden()) << "a stored code is checked too";
    EXPECT_EQ(form.postalCodeHint()->text(),
              QStringLiteral("Postnummer ska ha fem siffror och inte börja med 0, som 123 45."));
    QLineEdit* field = form.field(QStringLiteral("Postnummer"));
    field->clear();
    // The hint follows each key: 123 4 has four digits and shows it, the added 5 makes five and
    // hides it, and the added 6 makes six and shows it again. The record takes the text with its
    // space.
    QTest::keyClicks(field, QStringLiteral("123 4"));
    EXPECT_FALSE(form.postalCodeHint()->isHidden());
    QTest::keyClicks(field, QStringLiteral("5"));
    EXPECT_TRUE(form.postalCodeHint()->isHidden());
    EXPECT_EQ(company.postalCode, "123 45");
    QTest::keyClicks(field, QStringLiteral("6"));
    EXPECT_FALSE(form.postalCodeHint()->isHidden());
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_TRUE(form.postalCodeHint()->isHidden()) << "an empty field is not nagged about";
}

// The fields show what the user reads everywhere else; the record keeps what was typed.
TEST(CompanyFormTest, NumberAndPostalCodeShowTheirSwedishForm)
{
    Company company;
    company.legalForm = LegalForm::limitedCompany;
    // The values are set before the form is built, because the constructor fills the fields from
    // the record.
    company.organizationNumber = "5561234567";
    company.postalCode = "12345";
    CompanyForm form(company, {});
    QLineEdit* number = form.field(QStringLiteral("Organisationsnummer"));
    QLineEdit* postalCode = form.field(QStringLiteral("Postnummer"));
    EXPECT_EQ(number->text(), QStringLiteral("556123-4567"));
    EXPECT_EQ(postalCode->text(), QStringLiteral("123 45"));
    // Showing the number with its hyphen must not write it back, or opening the form would already
    // change the record.
    EXPECT_EQ(company.organizationNumber, "5561234567");

    number->clear();
    QTest::keyClicks(number, QStringLiteral("559876 5432"));
    // Key clicks alone don't end the editing, so the signal is sent by hand. The field is put into
    // its Swedish form at that point, 559876 5432 becoming 559876-5432, while the record keeps the
    // space.
    emit number->editingFinished();
    EXPECT_EQ(number->text(), QStringLiteral("559876-5432"));
    EXPECT_EQ(company.organizationNumber, "559876 5432");
    postalCode->clear();
    QTest::keyClicks(postalCode, QStringLiteral("1234"));
    emit postalCode->editingFinished();
    EXPECT_EQ(postalCode->text(), QStringLiteral("1234")) << "no Swedish form: kept as typed";
    EXPECT_FALSE(form.postalCodeHint()->isHidden());
}

TEST(CompanyFormTest, LegalFormIsReadOnlyInTheSettingsTab)
{
    Company company;
    company.legalForm = LegalForm::limitedCompany;
    CompanyForm form(company, {.showsLookup = true, .choosesLegalForm = false});
    EXPECT_FALSE(form.lookupSection()->isHidden());
    // Without the choice of legal form there is no picker at all, so callers must expect null
    // here. The label takes its place.
    EXPECT_EQ(form.legalFormPicker(), nullptr);
    EXPECT_EQ(form.legalFormLabel()->text(), QStringLiteral("Aktiebolag"));
}

TEST(CompanyFormTest, VatSwitchShowsItsRowsAndSuggestsTheNumber)
{
    Company company;
    company.organizationNumber = "556677-8899";
    CompanyForm form(company, {});
    // The spy counts from here on, so it must exist before the first click. One click fills in the
    // number and shows the VAT rows, yet has to be announced as a single change.
    QSignalSpy changed(&form, &CompanyForm::changed);
    EXPECT_FALSE(form.showsRow(QStringLiteral("Momsregistreringsnummer")));
    form.vatSwitch()->click();
    EXPECT_EQ(company.vatNumber, "SE556677889901");
    EXPECT_EQ(form.field(QStringLiteral("Momsregistreringsnummer"))->text(),
              QStringLiteral("SE556677889901"));
    EXPECT_TRUE(form.showsRow(QStringLiteral("Momsperiod")));
    EXPECT_EQ(changed.count(), 1);

    QLineEdit* number = form.field(QStringLiteral("Momsregistreringsnummer"));
    number->selectAll();
    QTest::keyClick(number, Qt::Key_Delete);
    // Deleting the text gives an empty number, which still means registered. Only the switch
    // itself removes the number and hides the rows.
    EXPECT_EQ(company.vatNumber, std::string{});
    EXPECT_TRUE(form.vatSwitch()->isChecked()) << "an emptied number keeps the switch on";
    form.vatSwitch()->click();
    EXPECT_EQ(company.vatNumber, std::nullopt);
    EXPECT_FALSE(form.showsRow(QStringLiteral("Momsperiod")));
}

TEST(CompanyFormTest, StepperAndInvoiceNumberEditTheRecord)
{
    Company company;
    // One step below the limit: 115 + 5 = 120, after which the up button has to be disabled.
    company.paymentTermsDays = 115;
    company.firstInvoiceNumber = 1;
    CompanyForm form(company, {});
    form.paymentTermsUp()->click();
    EXPECT_EQ(company.paymentTermsDays, 120);
    EXPECT_FALSE(form.paymentTermsUp()->isEnabled());
    EXPECT_EQ(form.paymentTermsLabel()->text(), QStringLiteral("Betalningsvillkor: 120 dagar"));

    QLineEdit* first = form.field(QStringLiteral("Första fakturanummer"));
    first->selectAll();
    QTest::keyClicks(first, QStringLiteral("1001"));
    EXPECT_EQ(company.firstInvoiceNumber, 1001);
    // The field now reads 1001x, which doesn't parse, so the record stays at the last good value.
    // When editing ends, the field is filled from the record again and the stray letter
    // disappears.
    QTest::keyClicks(first, QStringLiteral("x"));
    EXPECT_EQ(company.firstInvoiceNumber, 1001) << "text that does not parse changes nothing";
    emit first->editingFinished();
    EXPECT_EQ(first->text(), QStringLiteral("1001"));
}

} // namespace
} // namespace varnolt
