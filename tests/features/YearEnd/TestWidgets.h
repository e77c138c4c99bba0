/*
 * Clicks a message box's button by its exact text; a null box or an unknown text fails the test
 * and ends just this helper, not its caller.
 */
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QString>
#include <QTest>

#include "support/qt/WidgetTesting.h"

namespace varnolt::testing {

inline void press(QMessageBox* box, const QString& text)
{
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    FAIL() << "no button " << text.toStdString();
}

} // namespace varnolt::testing
