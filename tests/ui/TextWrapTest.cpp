#include "ui/TextWrap.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>

namespace varnolt {
namespace {

// A wrapped text keeps every character, breaks at blanks where it can and inside a word only
// between whole characters, and no line is wider than asked unless one character alone is.
TEST(TextWrapTest, LinesFitTheWidthAndKeepTheText)
{
    const QFontMetricsF metrics(QApplication::font());
    const double em = metrics.horizontalAdvance(QStringLiteral("M"));
    // "é" as e and a combining accent: two code points, one character.
    const QString accented = QStringLiteral("e\u0301");

    const struct
    {
        const char* name;
        QString text;
        double width;
        // Whether the lines joined by a blank give the text back (a break at blanks only),
        // or joined without one (a word cut into pieces).
        bool breaksAtBlanks;
        int minimumLines;
    } cases[] = {
        {"fits as it is", QStringLiteral("Kundfordringar"), 40 * em, true, 1},
        {"words over lines",
         QStringLiteral("Ingående moms på inköp från annat EU-land, varor och tjänster"),
         12 * em,
         true,
         3},
        {"a word wider than the width",
         QStringLiteral("Leverantörsskuldsreskontraavstämning"),
         8 * em,
         false,
         3},
        {"combined characters stay whole", accented.repeated(30), 4 * em, false, 2},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = wrappedLines(c.text, metrics, c.width);
        EXPECT_GE(lines.size(), c.minimumLines);
        EXPECT_EQ(lines.join(c.breaksAtBlanks ? QStringLiteral(" ") : QString()), c.text);
        for (const QString& line : lines) {
            EXPECT_FALSE(line.isEmpty());
            EXPECT_FALSE(line.startsWith(QChar(0x0301))) << "an accent cut from its letter";
            if (line.size() > accented.size()) {
                EXPECT_LE(metrics.horizontalAdvance(line), c.width) << line.toStdString();
            }
        }
    }
}

// Runs of blanks inside a line are the text's own; the blanks a break falls on go.
TEST(TextWrapTest, BlanksInsideALineStay)
{
    const QFontMetricsF metrics(QApplication::font());
    const QString text = QStringLiteral("A  B ") + QStringLiteral("ord ").repeated(40);
    const QStringList lines = wrappedLines(text, metrics, metrics.horizontalAdvance(text) / 3);
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines.front().startsWith(QStringLiteral("A  B ord")))
        << lines.front().toStdString();
    for (const QString& line : lines)
        EXPECT_EQ(line, line.trimmed());
}

} // namespace
} // namespace varnolt
