#pragma once

#include <functional>
#include <ostream>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QString>
#include <QTest>
#include <QWidget>

QT_BEGIN_NAMESPACE

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

QT_END_NAMESPACE

namespace varnolt::testing {

inline bool waitFor(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 10000);
}

// Writes a picture of the widget into the build tree for people to look at.
inline void screenshot(QWidget* widget, const char* name)
{
    const QString folder = QStringLiteral(VARNOLT_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    QCoreApplication::processEvents();
    widget->grab().save(folder + QStringLiteral("/") + QString::fromLatin1(name)
                        + QStringLiteral(".png"));
}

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
