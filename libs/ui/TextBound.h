#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <QPlainTextEdit>
#include <QString>

class QMimeData;

class QLabel;
class QLineEdit;

namespace varnolt {

// The most characters a free text takes (a voucher's text, its counterparty, a line's note): what
// the tools take as well.
inline constexpr std::size_t longestFreeText = 4000;

// Whether the UTF-8 text has at most `longest` characters (code points).
[[nodiscard]] bool fitsTextBound(std::string_view text, std::size_t longest = longestFreeText);

// "Texten är för lång: högst 4 000 tecken." with the text's own first words ("Texten",
// "Motparten").
[[nodiscard]] std::string tooLongText(std::string_view what, std::size_t longest = longestFreeText);

// The most UTF-16 units a field bound to `longest` characters holds: one character past the bound
// whatever the characters are, so the field still shows a text that is too long, and few enough
// for the field to stay quick. Qt lays a line out whole at each change: a pasted book held the
// window for a minute.
[[nodiscard]] int heldUnits(std::size_t longest = longestFreeText);

// Lets the field hold a text past `longest`, up to heldUnits(): a paste beyond that is cut there,
// and the text is then past the bound, which its container tells at once and refuses to save.
void holdPastBound(QLineEdit* field, std::size_t longest = longestFreeText);

// Holds past the bound as holdPastBound() does, and returns a caption (parented as the field)
// that shows "Texten är för lång: högst 4 000 tecken." while the field holds more than `longest`
// characters. The container places the caption and refuses to save while it shows.
QLabel* boundTextField(QLineEdit* field, std::size_t longest = longestFreeText);

// A plain text field that holds at most heldUnits(longest) UTF-16 units: a paste or drop past
// that is cut there (a single line of a million characters held Qt's layout for minutes). Typing
// past the bound is left to the container, which tells it and refuses to save.
class BoundPlainTextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit BoundPlainTextEdit(std::size_t longest = longestFreeText, QWidget* parent = nullptr);

    // Whether the text is within the bound.
    bool fits() const;

protected:
    void insertFromMimeData(const QMimeData* source) override;

private:
    std::size_t m_longest;
};

// The caption under a BoundPlainTextEdit (parented as the field), saying `sentence` while the field
// holds too much. The container places it and refuses to save while it shows.
QLabel* boundTextCaption(BoundPlainTextEdit* field, const QString& sentence);

} // namespace varnolt
