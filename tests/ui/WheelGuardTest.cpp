/*
 * Checks that an event filter on the application keeps the mouse wheel from changing a combo box,
 * spin box or date field without the focus, and lets a focused combo box turn. The fixture shows
 * an active form with the focus in a text field; the test then sends wheel events to the controls
 * and compares their values before and after.
 */
#include "ui/WheelGuard.h"

#include <initializer_list>
#include <tuple>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace varnolt {
namespace {

// A form of pickers with the focus in a text field, as the forms are.
class WheelGuardTest : public ::testing::Test
{
protected:
    WheelGuard* guard = new WheelGuard(qApp);
    QWidget form;
    QLineEdit* field = new QLineEdit;
    QComboBox* combo = new QComboBox;
    QSpinBox* spin = new QSpinBox;
    QDateEdit* date = new QDateEdit(QDate(2026, 6, 15));

    void SetUp() override
    {
        qApp->installEventFilter(guard);
        auto* column = new QVBoxLayout(&form);
        combo->addItems(
            {QStringLiteral("Månad"), QStringLiteral("Kvartal"), QStringLiteral("Helår")});
        // The middle of three entries, so a turn either way would show as a change.
        combo->setCurrentIndex(1);
        spin->setValue(5);
        for (QWidget* control : std::initializer_list<QWidget*>{field, combo, spin, date})
            column->addWidget(control);
        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        field->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    }

    // A deleted QObject is also removed as an event filter, so qApp does not keep a dangling
    // guard.
    void TearDown() override { delete guard; }

    // Whether the control took the wheel; one it refuses goes on to its parents, as a real
    // wheel does.
    static bool wheel(QWidget* control)
    {
        const QPointF at = QPointF(control->rect().center());
        // An angle of -120 is one notch downwards, which moves the combo box from index 1 to 2.
        QWheelEvent event(at,
                          control->mapToGlobal(at),
                          QPoint(),
                          QPoint(0, -120),
                          Qt::NoButton,
                          Qt::NoModifier,
                          Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(control, &event);
        return event.isAccepted();
    }

    std::tuple<int, int, QDate> values() const
    {
        return {combo->currentIndex(), spin->value(), date->date()};
    }
};

TEST_F(WheelGuardTest, AWheelChangesOnlyAFocusedControl)
{
    for (QWidget* control : std::initializer_list<QWidget*>{combo, spin, date}) {
        SCOPED_TRACE(control->metaObject()->className());
        EXPECT_TRUE(WheelGuard::guards(control));
        // StrongFocus leaves out focus by wheel. With WheelFocus, Qt would focus the control as
        // the wheel turned over it.
        EXPECT_EQ(control->focusPolicy(), Qt::StrongFocus);
        const auto before = values();
        EXPECT_FALSE(wheel(control));
        EXPECT_EQ(values(), before);
        EXPECT_TRUE(field->hasFocus());
    }
    EXPECT_FALSE(WheelGuard::guards(field));
    combo->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return combo->hasFocus(); }));
    EXPECT_TRUE(wheel(combo));
    EXPECT_EQ(combo->currentIndex(), 2);
}

} // namespace
} // namespace varnolt
