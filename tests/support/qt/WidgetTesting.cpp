#include "support/qt/WidgetTesting.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QWidget>

namespace varnolt::testing {

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

void saveScreenshot(QWidget* widget, const QString& folder, const QString& name)
{
    QDir().mkpath(folder);
    QTest::qWait(50);
    EXPECT_TRUE(widget->grab().save(folder + QStringLiteral("/") + name + QStringLiteral(".png")))
        << name.toStdString();
}

QMessageBox* openBox(QWidget* parent)
{
    for (QMessageBox* box : parent->findChildren<QMessageBox*>()) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

QAbstractButton* buttonNamed(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

void typeAmount(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->setText(text);
    emit field->editingFinished();
}

} // namespace varnolt::testing
