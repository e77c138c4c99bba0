/*
 * Filters accounts by a search text and shows the matches in a popup. Each change of the text runs
 * refresh(), which recomputes m_matches and rebuilds the model from it in the same order, so a row
 * in the view is also an index into m_matches. A click or Return goes through selectRow(), which
 * turns that index back into an account and emits it. Names and search text are both folded by
 * foldedForSearch() before they are compared.
 */
#include "ui/AccountPicker.h"

#include <algorithm>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <QFontDatabase>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "core/foundation/Text.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

// The number is stored apart from the display text, so that the delegate can draw the two in
// different fonts and colours.
constexpr int numberRole = Qt::UserRole + 1;

// Draws the number in equal-width digits and the secondary colour, then the name.
class AccountRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter,
               const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        // With the text emptied, the style draws only the rest of the row, such as the selection
        // background; the number and name are painted over it below.
        base.text.clear();
        QStyle* style = base.widget ? base.widget->style() : nullptr;
        if (style)
            style->drawControl(QStyle::CE_ItemViewItem, &base, painter, base.widget);

        const QRect area = option.rect.adjusted(8, 0, -8, 0);
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // The fixed font comes with the system's own size, so it takes the size of the view's font
        // to match the name beside it.
        digits.setPointSizeF(option.font.pointSizeF());
        painter->save();
        painter->setFont(digits);
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                                 : secondaryColor(option.palette));
        const QString number = index.data(numberRole).toString();
        // Measured from five digits and not from the number itself, so that the names start at the
        // same position in each row.
        const int numberWidth = QFontMetrics(digits).horizontalAdvance(QStringLiteral("00000"));
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, number);
        painter->setFont(option.font);
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                                 : option.palette.color(QPalette::Text));
        const QRect nameArea = area.adjusted(numberWidth + 8, 0, 0, 0);
        painter->drawText(nameArea,
                          Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(option.font)
                              .elidedText(index.data(Qt::DisplayRole).toString(),
                                          Qt::ElideRight,
                                          nameArea.width()));
        painter->restore();
    }
};

} // namespace

std::string foldedForSearch(std::string_view text)
{
    // ASCII has nothing to decompose and folds to its lower case: most texts, without ICU.
    if (std::all_of(text.begin(), text.end(), [](char c) {
            // Where char is signed, a byte from 0x80 up is negative and would pass this test as
            // ASCII without the cast.
            return static_cast<unsigned char>(c) < 0x80;
        })) {
        std::string folded(text);
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return folded;
    }
    // Decomposition has to come before the marks are dropped: "Ö" becomes "O" and a combining
    // diaeresis, the loop leaves out the diaeresis, and case folding gives "o". A composed "Ö" is
    // a letter to u_charType and would be kept whole.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString source = text::fromUtf8(text);
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(source, status) : source;
    // Without a working normalizer the text goes on undecomposed: searches still ignore case, but
    // composed letters keep their accents.
    if (U_FAILURE(status))
        decomposed = source;
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK)
            kept.append(c);
        // Moves by code point: a character outside the basic plane takes two UTF-16 units, and
        // stepping by one would read its second half as a character.
        i += U16_LENGTH(c);
    }
    kept.foldCase();
    return text::toUtf8(kept);
}

// Only the haystack is folded here, so a caller that tests many names folds its needle once. An
// unfolded needle such as "Bank" would never be found, since the folded haystack holds "bank".
bool containsFolded(std::string_view haystack, std::string_view foldedNeedle)
{
    return foldedForSearch(haystack).find(foldedNeedle) != std::string::npos;
}

std::vector<Account> accountMatches(const std::vector<Account>& accounts, std::string_view query)
{
    const std::string trimmed = text::trimmedSpacesAndTabs(query);
    if (trimmed.empty())
        return accounts;
    const std::string needle = foldedForSearch(trimmed);
    std::vector<Account> found;
    for (const Account& account : accounts) {
        // Numbers match from the start and names anywhere: "19" finds 1910 and 1930 but not 2019,
        // unless its name holds "19". The number is compared with the unfolded text, the name with
        // the folded one.
        if (std::to_string(account.number).starts_with(trimmed)
            || containsFolded(account.name, needle))
            found.push_back(account);
    }
    return found;
}

AccountPicker::AccountPicker(std::vector<Account> accounts, QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , m_accounts(std::move(accounts))
{
    setFrameShape(QFrame::StyledPanel);
    setFixedSize(420, 360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(QStringLiteral("Sök konto"));
    m_search->setAccessibleName(QStringLiteral("Sök konto"));
    m_search->setClearButtonEnabled(true);
    auto* searchBox = new QVBoxLayout;
    searchBox->setContentsMargins(8, 8, 8, 8);
    searchBox->addWidget(m_search);
    layout->addLayout(searchBox);

    m_model = new QStandardItemModel(this);
    m_list = new QListView(this);
    m_list->setModel(m_model);
    // The view does not take ownership of its delegate; the parent given here is what deletes it.
    m_list->setItemDelegate(new AccountRowDelegate(m_list));
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Lets the view measure one row and use its size for the rest, which holds because each row is
    // a single line.
    m_list->setUniformItemSizes(true);
    layout->addWidget(m_list);

    connect(m_search, &QLineEdit::textChanged, this, [this] { refresh(); });
    // Return with no match does nothing and leaves the popup open.
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        if (!m_matches.empty())
            selectRow(0);
    });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        selectRow(index.row());
    });
    // Fills the list for the first time: the search text is still empty, so all the accounts are
    // listed.
    refresh();
    m_search->setFocus();
}

void AccountPicker::refresh()
{
    // m_matches and the model must change together, since selectRow() looks up a view row in
    // m_matches.
    m_matches = accountMatches(m_accounts, m_search->text().toStdString());
    m_model->clear();
    for (const Account& account : m_matches) {
        auto* item = new QStandardItem(QString::fromStdString(account.name));
        item->setData(QString::number(account.number), numberRole);
        item->setToolTip(QString::fromStdString(account.title()));
        m_model->appendRow(item);
    }
}

void AccountPicker::selectRow(int row)
{
    // Ignores a row without a match, including the -1 that an invalid model index gives.
    if (row < 0 || static_cast<std::size_t>(row) >= m_matches.size())
        return;
    // The handler may close and delete the popup.
    const Account chosen = m_matches[static_cast<std::size_t>(row)];
    emit accountSelected(chosen);
}

} // namespace varnolt
