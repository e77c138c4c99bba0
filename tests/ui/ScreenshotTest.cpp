/*
 * Lays out the shared controls in one sheet, shows it and saves a picture of it as
 * shared-controls.png. The test fails only if the window is never exposed or the picture cannot be
 * saved; how the controls look is left to the reader. Widgets created without a parent become
 * children of the sheet through its layouts, which is why none is deleted here.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include <QFormLayout>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "ui/CompanyLookup.h"
#include "ui/DayEdit.h"
#include "ui/EmptyState.h"
#include "ui/MoneyField.h"
#include "ui/SheetFooter.h"
#include "ui/StatusToast.h"

namespace varnolt {
namespace {

// The shared controls together, written to the build tree for people to look at (not compared).
TEST(ScreenshotTest, SharedControls)
{
    QWidget sheet;
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(0, 0, 0, 0);
    VatRegisterClient client;
    column->addWidget(new CompanyLookupField(Customer{}, &client));
    auto* form = new QFormLayout;
    auto* debit = new MoneyField(QStringLiteral("Debet"));
    debit->setValue(Money(123456));
    form->addRow(QStringLiteral("Debet"), debit);
    form->addRow(QStringLiteral("Kredit"), new MoneyField(QStringLiteral("Kredit")));
    form->addRow(QStringLiteral("Summa"), new AmountText(Money(-50000), false));
    // The parsed day is dereferenced unchecked, so the literal has to stay a valid date.
    form->addRow(QStringLiteral("Datum"), new DayEdit(*Day::parse("2025-03-14")));
    column->addLayout(form);
    // The stretch of 1 gives this item the spare height, as the others are added with none.
    column->addWidget(
        new EmptyState("calendar",
                       QStringLiteral("Inget räkenskapsår"),
                       QStringLiteral("Skapa ett räkenskapsår under Inställningar (Ctrl+,).")),
        1);
    auto* toast = new StatusToast;
    column->addWidget(toast);
    column->addWidget(new SheetFooter(new QPushButton(QStringLiteral("Avbryt")),
                                      new QPushButton(QStringLiteral("Spara"))));
    sheet.resize(560, 520);
    sheet.show();
    // The message has to stay up until the grab below, however long the window takes to appear.
    toast->setMessage(QStringLiteral("2 underlag importerade, 1 fanns redan"),
                      StatusToast::Keep::untilDismissed);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));

    std::filesystem::create_directories(VARNOLT_SCREENSHOT_DIR);
    // Saving does not create folders, hence the call above; the macro must be a string literal,
    // since it is joined to the file name at compile time.
    EXPECT_TRUE(sheet.grab().save(QStringLiteral(VARNOLT_SCREENSHOT_DIR "/shared-controls.png")));
}

} // namespace
} // namespace varnolt
