#pragma once

#include <QFontMetricsF>
#include <QString>
#include <QStringList>

namespace varnolt {

// The text broken into lines no wider than `width`: at blanks where it can, inside a word only
// where the word alone is wider (between user-perceived characters). Blanks inside a line stay as
// they are. Never empty for a non-empty text. Each word is measured once; each line once more as
// a whole. For texts drawn by hand, where no QTextLayout lays them out.
QStringList wrappedLines(const QString& text, const QFontMetricsF& metrics, double width);

} // namespace varnolt
