/*
 * Bounds free text by characters (code points), while the fields themselves are capped in UTF-16
 * units, a looser cap that lets a text past the bound stay in view. Both caption functions tie a
 * red note to a field and judge the text again at each change. Nothing here stops a save: the
 * container has to.
 */
#include "ui/TextBound.h"

#include <algorithm>

#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTextCursor>

#include "core/foundation/SwedishFormat.h"
#include "core/foundation/Text.h"
#include "ui/TextStyle.h"

namespace varnolt {

bool fitsTextBound(std::string_view text, std::size_t longest)
{
    // A character takes at least one byte, so a byte count within the bound settles it without
    // decoding.
    if (text.size() <= longest)
        return true;
    std::size_t count = 0;
    std::size_t index = 0;
    while (index < text.size()) {
        (void)text::nextCodePoint(text, index);
        // Stops at the first character past the bound, however long the rest is.
        if (++count > longest)
            return false;
    }
    return true;
}

std::string tooLongText(std::string_view what, std::size_t longest)
{
    return std::string(what) + " är för lång: högst " + swedishWholeNumber(longest) + " tecken.";
}

int heldUnits(std::size_t longest)
{
    // A character takes at most two UTF-16 units, so this many units are always past the bound.
    return static_cast<int>(std::min<std::size_t>(2 * longest + 2, 1'000'000));
}

void holdPastBound(QLineEdit* field, std::size_t longest)
{
    field->setMaxLength(heldUnits(longest));
}

QLabel* boundTextField(QLineEdit* field, std::size_t longest)
{
    holdPastBound(field, longest);
    QLabel* note =
        captionLabel(QString::fromStdString(tooLongText("Texten", longest)), field->parentWidget());
    setTone(note, Tone::alert);
    note->setWordWrap(true);
    const auto update = [field, note, longest] {
        note->setVisible(!fitsTextBound(field->text().toStdString(), longest));
    };
    QObject::connect(field, &QLineEdit::textChanged, note, update);
    // textChanged tells only of later changes, so the text already in the field is judged here.
    update();
    return note;
}

BoundPlainTextEdit::BoundPlainTextEdit(std::size_t longest, QWidget* parent)
    : QPlainTextEdit(parent)
    , m_longest(longest)
{}

bool BoundPlainTextEdit::fits() const
{
    return fitsTextBound(toPlainText().toStdString(), m_longest);
}

void BoundPlainTextEdit::insertFromMimeData(const QMimeData* source)
{
    if (source == nullptr || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QTextCursor cursor = textCursor();
    // What stays of the text: the selection gives way to what is inserted.
    const qsizetype kept = document()->characterCount() - 1 - cursor.selectedText().size();
    // With 8002 units held, 8000 in the document and 10 of them selected, 7990 stay and 12 may
    // come in. characterCount() includes the closing paragraph mark, hence the - 1. Typing can
    // pass the cap, so a negative room becomes 0.
    const qsizetype room = std::max<qsizetype>(0, heldUnits(m_longest) - kept);
    QString text = source->text();
    if (text.size() > room)
        text.truncate(room);
    cursor.insertText(text);
    setTextCursor(cursor);
    ensureCursorVisible();
}

QLabel* boundTextCaption(BoundPlainTextEdit* field, const QString& sentence)
{
    QLabel* note = captionLabel(sentence, field->parentWidget());
    setTone(note, Tone::alert);
    note->setWordWrap(true);
    const auto update = [field, note] {
        note->setVisible(!field->fits());
    };
    QObject::connect(field, &QPlainTextEdit::textChanged, note, update);
    update();
    return note;
}

} // namespace varnolt
