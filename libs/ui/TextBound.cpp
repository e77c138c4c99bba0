#include "ui/TextBound.h"

#include <limits>

#include <QLabel>
#include <QLineEdit>

#include "core/foundation/SwedishFormat.h"
#include "core/foundation/Text.h"
#include "ui/TextStyle.h"

namespace varnolt {

bool fitsTextBound(std::string_view text, std::size_t longest)
{
    if (text.size() <= longest)
        return true;
    std::size_t count = 0;
    std::size_t index = 0;
    while (index < text.size()) {
        (void)text::nextCodePoint(text, index);
        if (++count > longest)
            return false;
    }
    return true;
}

std::string tooLongText(std::string_view what, std::size_t longest)
{
    return std::string(what) + " är för lång: högst " + swedishWholeNumber(longest) + " tecken.";
}

void takeAnyLength(QLineEdit* field)
{
    field->setMaxLength(std::numeric_limits<int>::max());
}

QLabel* boundTextField(QLineEdit* field, std::size_t longest)
{
    takeAnyLength(field);
    QLabel* note =
        captionLabel(QString::fromStdString(tooLongText("Texten", longest)), field->parentWidget());
    setTone(note, Tone::alert);
    note->setWordWrap(true);
    const auto update = [field, note, longest] {
        note->setVisible(!fitsTextBound(field->text().toStdString(), longest));
    };
    QObject::connect(field, &QLineEdit::textChanged, note, update);
    update();
    return note;
}

} // namespace varnolt
