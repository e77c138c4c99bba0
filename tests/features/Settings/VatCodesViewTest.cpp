/*
 * Checks how VAT codes are put into words and how the tab's switches save. The mapping text is
 * tested as a pure function on codes built by hand, while the fixture tests use a shown view on a
 * company's starter codes. A click only starts a background write, and the switch keeps the stored
 * value until the list has been read back. For that reason the tests fetch rows and switches by
 * code id again after a save instead of keeping pointers.
 */
#include "features/Settings/VatCodesView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>

#include "SettingsTabTesting.h"
#include "support/CompanyFixture.h"
#include "ui/ErrorAlert.h"

namespace varnolt {
namespace {

using testing::waitFor;

// Accounts and boxes are left at their defaults, so each test sets only what it wants to see in
// the mapping text.
VatCode code(std::string id, VatRate rate)
{
    VatCode made;
    made.id = std::move(id);
    made.name = "Test";
    made.rate = rate;
    return made;
}

// Rates are held in hundredths of a percent: 2500 reads as "25 %" and 600 as "6 %". Accounts
// follow in the order base, output VAT and input VAT, each with its box.
TEST(VatCodesViewMappingTest, RateFirstThenEachAccountAndItsBox)
{
    VatCode sale = code("MP1", VatRate{2500});
    sale.baseAccount = 3001;
    sale.baseBox = VatBox::sales;
    sale.outputVatAccount = 2611;
    sale.outputVatBox = VatBox::outputVat25;
    // A zero rate is left out of the text, so this one begins with the account.
    VatCode exempt = code("MF", VatRate::zero);
    exempt.baseAccount = 3004;
    exempt.baseBox = VatBox::otherExempt;
    VatCode reverse = code("IEUV", VatRate{2500});
    reverse.direction = VatDirection::purchase;
    reverse.baseAccount = 4515;
    reverse.baseBox = VatBox::goodsFromEu;
    reverse.outputVatAccount = 2614;
    reverse.outputVatBox = VatBox::reverseChargeVat25;
    // No box is set for input VAT, yet the text shows box 48: it comes from the mapping function,
    // not from the code.
    reverse.inputVatAccount = 2645;
    // An account without a box is left out, so only the rate remains.
    VatCode halfMapped = code("X", VatRate{600});
    halfMapped.baseAccount = 3003;

    const struct
    {
        VatCode code;
        std::string text;
    } cases[] = {
        {sale, "25 % · 3001 → ruta 05 · 2611 → ruta 10"},
        {exempt, "3004 → ruta 42"},
        {reverse, "25 % · 4515 → ruta 20 · 2614 → ruta 30 · 2645 → ruta 48"},
        {halfMapped, "6 %"},
        {code("Y", VatRate::zero), ""},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.code.id);
        EXPECT_EQ(VatCodesView::mappingText(c.code), c.text);
    }
}

class VatCodesViewTest : public ::testing::Test
{
protected:
    testing::CompanyFixture company{LegalForm::soleProprietorship};
    VatCodesView view{company.database};

    // The rows arrive after the view is shown, and the tests dereference them directly. A fatal
    // failure here makes GoogleTest skip the test body, so a missing list never leads to a null
    // row being used.
    void SetUp() override
    {
        testing::showTab(view);
        ASSERT_TRUE(waitFor([&] { return view.row("MPL") != nullptr; }));
    }

    QString text(const std::string& id, const char* line) const
    {
        const QLabel* label = view.rowLine(id, line);
        return label ? label->text() : QStringLiteral("<none>");
    }
};

TEST_F(VatCodesViewTest, StarterCodesByDirectionWithTheirLines)
{
    // The order counts, since the lists are compared as they stand with the view's sections.
    const QStringList sales{QStringLiteral("MP1"),
                            QStringLiteral("MP2"),
                            QStringLiteral("MP3"),
                            QStringLiteral("MPL"),
                            QStringLiteral("MF"),
                            QStringLiteral("UTT"),
                            QStringLiteral("OBS"),
                            QStringLiteral("EUT"),
                            QStringLiteral("EUV"),
                            QStringLiteral("EXV"),
                            QStringLiteral("EXT")};
    const QStringList purchases{QStringLiteral("IP1"),
                                QStringLiteral("IP2"),
                                QStringLiteral("IP3"),
                                QStringLiteral("IOBS"),
                                QStringLiteral("IVS"),
                                QStringLiteral("IEUT"),
                                QStringLiteral("IEUV"),
                                QStringLiteral("IUT"),
                                QStringLiteral("IMP")};
    EXPECT_EQ(view.sections(),
              (std::vector<std::pair<QString, QStringList>>{{QStringLiteral("Försäljning"), sales},
                                                            {QStringLiteral("Inköp"), purchases}}));
    // Codes that aren't in this list are expected to be off. The loop goes through every code in
    // both sections, so a switch that is wrongly on fails as well.
    const QStringList on{QStringLiteral("MP1"),
                         QStringLiteral("MP2"),
                         QStringLiteral("MP3"),
                         QStringLiteral("MF"),
                         QStringLiteral("OBS"),
                         QStringLiteral("IP1"),
                         QStringLiteral("IP2"),
                         QStringLiteral("IP3"),
                         QStringLiteral("IOBS"),
                         QStringLiteral("IEUT")};
    for (const QString& id : sales + purchases)
        EXPECT_EQ(view.activeSwitch(id.toStdString())->isChecked(), on.contains(id))
            << id.toStdString();

    EXPECT_EQ(text("MP1", "name"), QStringLiteral("Försäljning 25 %"));
    EXPECT_EQ(text("MP1", "mapping"), QStringLiteral("25 % · 3001 → ruta 05 · 2611 → ruta 10"));
    // Lines with nothing to say aren't created at all: MP1 has neither an invoice text nor a
    // validity period.
    EXPECT_EQ(view.rowLine("MP1", "invoiceText"), nullptr);
    EXPECT_EQ(view.rowLine("MP1", "validity"), nullptr);
    EXPECT_EQ(text("MF", "invoiceText"), QStringLiteral("På fakturan: ”Momsfri försäljning”"));
    EXPECT_EQ(text("MPL", "mapping"), QStringLiteral("6 % · 3003 → ruta 05 · 2631 → ruta 12"));
    EXPECT_EQ(text("MPL", "validity"), QStringLiteral("Gäller 2026-04-01 – 2027-12-31"));
    EXPECT_EQ(text("IEUV", "mapping"),
              QStringLiteral("25 % · 4515 → ruta 20 · 2614 → ruta 30 · 2645 → ruta 48"));
    // Dimming is done through the label's foreground role, so the roles are compared and not
    // actual colours, which depend on the palette.
    EXPECT_NE(view.rowLine("MPL", "name")->foregroundRole(),
              view.rowLine("MP1", "name")->foregroundRole())
        << "an inactive code's name is dimmed";
    testing::screenshot(&view, QStringLiteral("vat-codes"));
}

// MPL starts switched off. The test follows one click from the unchanged box, through the stored
// code and the audit log, to the updated row.
TEST_F(VatCodesViewTest, SwitchingSavesOnlyTheFlagAndTheBoxWaitsForTheStoredList)
{
    const auto before = company.database.observeVatCodes().current();
    // This copy from before the click becomes the expected value below. The find result is
    // dereferenced unchecked because `SetUp` has already waited for the MPL row.
    VatCode mpl = *std::ranges::find(before, std::string("MPL"), &VatCode::id);
    QCheckBox* box = view.activeSwitch("MPL");
    box->click();
    EXPECT_FALSE(box->isChecked()) << "the stored value until the list comes back";
    ASSERT_TRUE(testing::waitForBackgroundWork());
    const auto after = company.database.observeVatCodes().current();
    // Only the flag is changed in the old copy, so comparing the whole code proves that the save
    // left the other fields alone.
    mpl.isActive = true;
    EXPECT_EQ(*std::ranges::find(after, std::string("MPL"), &VatCode::id), mpl);
    EXPECT_TRUE(company.auditSummaries().back().starts_with("Aktiverade momskoden MPL"));
    // The switch is looked up on each try instead of using `box`, since the returning list may
    // have replaced it.
    ASSERT_TRUE(
        waitFor([&] { return view.activeSwitch("MPL") && view.activeSwitch("MPL")->isChecked(); }));
    EXPECT_EQ(view.rowLine("MPL", "name")->foregroundRole(),
              view.rowLine("MP1", "name")->foregroundRole());
}

// Ticking a code by the keyboard in a list scrolled past its top: the switches wait and the list
// comes back anew, and the code stays where it was with its switch still in hand.
TEST_F(VatCodesViewTest, TickingACodeKeepsItInViewWithTheFocus)
{
    // The low height forces the list to scroll.
    view.resize(820, 240);
    view.activateWindow();
    // Keyboard focus can only be checked in an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    auto* scroll = view.findChild<QScrollArea*>();
    const QStringList sales = view.sections().front().second;
    ASSERT_GE(sales.size(), 3);
    // The second code is used because the list can then be scrolled past its top with the row
    // still in view.
    const std::string id = sales.at(1).toStdString();
    // Scrolled once the list has come and is laid out, which a loaded machine may not have done.
    ASSERT_TRUE(testing::waitForBackgroundWork());
    // The position is set again on every try, since a scroll bar clamps its value to a range that
    // is still zero before layout. The row's top should end up 20 pixels below the top of the
    // viewport, and a value above zero proves that the list really scrolled.
    ASSERT_TRUE(waitFor([&] {
        scroll->verticalScrollBar()->setValue(view.row(id)->y() - 20);
        return scroll->verticalScrollBar()->value() > 0;
    }));
    const int scrolled = scroll->verticalScrollBar()->value();
    const bool wasActive = view.activeSwitch(id)->isChecked();
    view.activeSwitch(id)->setFocus();
    // Space toggles a focused checkbox, so the write starts without the mouse moving the focus.
    QTest::keyClick(view.activeSwitch(id), Qt::Key_Space);
    ASSERT_TRUE(testing::waitForBackgroundWork());
    // The null check covers the moment when the rows are being replaced. The changed state shows
    // that the new list has come, and `isSaving` that the wait is over.
    ASSERT_TRUE(waitFor([&] {
        return view.activeSwitch(id) && view.activeSwitch(id)->isChecked() != wasActive
               && !view.isSaving();
    }));
    // Leaves time for late layout or scrolling, which could otherwise move the list after it was
    // measured.
    QTest::qWait(50);

    const QWidget* shown = view.row(id);
    // The row's rectangle is translated into viewport coordinates, so `contains` tells whether the
    // whole row is visible and not just part of it.
    const QRect inView(shown->mapTo(scroll->viewport(), QPoint(0, 0)), shown->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(inView)) << inView.y();
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(QApplication::focusWidget(), view.activeSwitch(id));
}

// This test builds its own company and view because the fixture's view works on a writable
// database.
TEST(VatCodesViewRefusalTest, AFailedSaveShowsTheAlertAndTheStoredValue)
{
    testing::CompanyFixture company(LegalForm::soleProprietorship);
    // Every write of a read-only handle fails.
    const AppDatabase readOnly = AppDatabase::openReadOnly(company.databaseFile());
    VatCodesView view(readOnly);
    testing::showTab(view);
    ASSERT_TRUE(waitFor([&] { return view.row("MPL") != nullptr; }));
    view.activeSwitch("MPL")->click();
    // The failure is reported from the background, so the alert has to be awaited.
    ASSERT_TRUE(waitFor([&] { return view.errorAlert()->box() != nullptr; }));
    EXPECT_FALSE(view.errorAlert()->box()->text().isEmpty());
    // The click must not leave the box ticked: MPL was off in the database and the write never
    // changed it.
    EXPECT_FALSE(view.activeSwitch("MPL")->isChecked());
}

} // namespace
} // namespace varnolt
