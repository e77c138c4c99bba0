#include "ui/TextWrap.h"

#include <QHash>
#include <QTextBoundaryFinder>

namespace varnolt {

namespace {

// The longest run of whole characters from the front of `word` that fits `width`, at least one.
qsizetype fittingCharacters(const QString& word, const QFontMetricsF& metrics, double width)
{
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, word);
    qsizetype end = characters.toNextBoundary();
    for (qsizetype next = characters.toNextBoundary(); next > 0;
         next = characters.toNextBoundary()) {
        if (metrics.horizontalAdvance(word.left(next)) > width)
            break;
        end = next;
    }
    return end;
}

} // namespace

QStringList wrappedLines(const QString& text, const QFontMetricsF& metrics, double width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return {text};
    const double blank = metrics.horizontalAdvance(QStringLiteral(" "));
    QHash<QString, double> widths;
    auto measure = [&](const QString& word) {
        auto found = widths.constFind(word);
        if (found == widths.constEnd())
            found = widths.insert(word, metrics.horizontalAdvance(word));
        return *found;
    };
    QStringList lines;
    QStringList line;
    double lineWidth = 0;
    auto finish = [&] {
        // Shaping may make the whole a little wider than its parts: give back words until it fits.
        QStringList next;
        while (line.size() > 1 && metrics.horizontalAdvance(line.join(u' ')) > width)
            next.prepend(line.takeLast());
        const QString done = line.join(u' ').trimmed();
        if (!done.isEmpty())
            lines << done;
        line = next;
        lineWidth = 0;
        for (const QString& word : line)
            lineWidth += (lineWidth > 0 ? blank : 0) + measure(word);
    };
    // Empty parts keep runs of blanks inside a line.
    for (QString word : text.split(u' ')) {
        if (line.isEmpty() && word.isEmpty())
            continue;
        double wordWidth = measure(word);
        if (line.isEmpty() || lineWidth + blank + wordWidth <= width) {
            if (!line.isEmpty() || wordWidth <= width) {
                lineWidth += (line.isEmpty() ? 0 : blank) + wordWidth;
                line << word;
                continue;
            }
        } else {
            finish();
            if (!line.isEmpty() && lineWidth + blank + wordWidth <= width) {
                lineWidth += blank + wordWidth;
                line << word;
                continue;
            }
            while (!line.isEmpty())
                finish();
        }
        // A word wider than the column alone: as many whole characters a line as fit.
        while (wordWidth > width) {
            const qsizetype cut = fittingCharacters(word, metrics, width);
            lines << word.left(cut);
            word = word.mid(cut);
            wordWidth = metrics.horizontalAdvance(word);
        }
        line = QStringList{word};
        lineWidth = wordWidth;
    }
    while (!line.isEmpty())
        finish();
    return lines;
}

} // namespace varnolt
