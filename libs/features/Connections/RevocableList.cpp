/*
 * Shows rows without storing them: the model keeps a count and a callback, and asks the callback
 * for a row's texts when the view or row() needs them. The delegate measures, paints and hit-tests
 * the button with one shared rectangle and turns a click or Space into revokeRequested. That
 * signal removes nothing by itself; the owner answers it through setRows or removeRow. Both end in
 * fitHeight, which sizes or hides the list. The model's count and the owner's list must agree
 * whenever the view may read, so the owner's list has to change in step with these calls.
 */
#include "features/Connections/RevocableList.h"

#include <algorithm>

#include <QAbstractListModel>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

namespace varnolt {

namespace {

// Lies above Qt::UserRole so that it cannot collide with a role Qt itself asks for.
constexpr int captionRole = Qt::UserRole + 1;
// Around a row's contents (none at the sides, so rows line up with the group's other widgets),
// between its two lines, and between the texts and the button.
constexpr int horizontalMargin = 0;
constexpr int verticalMargin = 4;
constexpr int lineSpacing = 2;
constexpr int buttonGap = 8;

QString buttonTitle()
{
    return QStringLiteral("Koppla från");
}

// The caption's font: a step smaller than the row's.
QFont captionFont(QFont font)
{
    // A 10 point row font gives an 8.5 point caption.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

// A style option may carry no widget; the application's style then stands in.
QStyle* styleOf(const QWidget* widget)
{
    return widget ? widget->style() : QApplication::style();
}

} // namespace

// A flat model that caches no texts. rowAt may read the owner's list directly, so an index is
// passed to it only after a check against count.
class RevocableList::Model : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    int count = 0;
    RowAt rowAt;

    void reset(int replacementCount, RowAt replacement)
    {
        beginResetModel();
        // A negative count becomes an empty list, since rowCount must not report less than zero.
        count = std::max(0, replacementCount);
        rowAt = std::move(replacement);
        endResetModel();
    }

    // The row must exist: beginRemoveRows takes the range as given, and removeRow checks it
    // beforehand. The erasure and the count change both lie between the two announcements, so
    // views see the old rows before them and the new rows after them, and persistent indexes are
    // shifted correctly.
    void remove(int row, const std::function<void()>& erase)
    {
        beginRemoveRows({}, row, row);
        erase();
        --count;
        endRemoveRows();
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : count;
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= count || !rowAt)
            return {};
        // The callback runs once for each role asked for, so painting one row calls it at least
        // twice, for the title and for the caption.
        const Row row = rowAt(index.row());
        switch (role) {
        case Qt::DisplayRole:
            return row.title;
        case captionRole:
            return row.caption;
        // Both lines whole, for a row whose texts are elided.
        case Qt::ToolTipRole:
            return row.caption.isEmpty() ? row.title : row.title + QLatin1Char('\n') + row.caption;
        case Qt::AccessibleTextRole:
            return row.caption.isEmpty() ? row.title
                                         : row.title + QStringLiteral(", ") + row.caption;
        default:
            return {};
        }
    }
};

// Draws the button instead of placing a widget in the row, so it also has to follow the press and
// release itself.
class RevocableList::Delegate : public QStyledItemDelegate
{
public:
    explicit Delegate(RevocableList* list)
        : QStyledItemDelegate(list)
        , m_list(list)
    {}

    // The one source of the button's place: painting, size hints, mouse hits and the list's own
    // buttonRect use it, so what is drawn and what reacts cannot drift apart. The size comes from
    // the style and the row's font, and the button is centred vertically at the right edge.
    static QRect buttonRect(const QStyleOptionViewItem& option)
    {
        QStyleOptionButton button;
        button.text = buttonTitle();
        button.fontMetrics = option.fontMetrics;
        const QSize text = option.fontMetrics.size(Qt::TextShowMnemonic, button.text);
        const QSize size =
            styleOf(option.widget)
                ->sizeFromContents(QStyle::CT_PushButton, &button, text, option.widget);
        QRect rect(QPoint(), size);
        rect.moveRight(option.rect.right() - horizontalMargin);
        rect.moveTop(option.rect.top() + (option.rect.height() - size.height()) / 2);
        return rect;
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        const int texts = option.fontMetrics.height() + lineSpacing
                          + QFontMetrics(captionFont(option.font)).height();
        // The taller of texts and button decides. With lines of 16 and 14 pixels and a button of
        // 30, the texts need 16 + 2 + 14 = 32, and the row becomes 32 + 2 * 4 = 40.
        const int height = std::max(texts, buttonRect(option).height()) + 2 * verticalMargin;
        // The width leaves out the texts, which are elided to whatever room the row has.
        return {buttonRect(option).width() + 2 * horizontalMargin + buttonGap, height};
    }

    void paint(QPainter* painter,
               const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QWidget* widget = option.widget;
        QStyle* style = styleOf(widget);
        // Only the item's background panel is left to the style; drawing the whole item would add
        // the title a second time in the style's own layout.
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, widget);

        const bool enabled = option.state.testFlag(QStyle::State_Enabled);
        const QPalette::ColorGroup group = enabled ? QPalette::Normal : QPalette::Disabled;
        const QRect button = buttonRect(option);
        const QFont small = captionFont(option.font);
        const QFontMetrics smallMetrics(small);
        const int textHeight = option.fontMetrics.height() + lineSpacing + smallMetrics.height();
        const int left = option.rect.left() + horizontalMargin;
        // In a row 300 pixels wide with a 100 pixel button, the button starts at 200 and the texts
        // get 200 - 8 = 192. A row narrower than its button gives 0 rather than a negative width.
        const int width = std::max(0, button.left() - buttonGap - left);
        const int top = option.rect.top() + (option.rect.height() - textHeight) / 2;

        painter->save();
        painter->setFont(option.font);
        painter->setPen(option.palette.color(group, QPalette::WindowText));
        const QRect titleRect(left, top, width, option.fontMetrics.height());
        painter->drawText(titleRect,
                          Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(
                              index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
        painter->setFont(small);
        painter->setPen(option.palette.color(group, QPalette::PlaceholderText));
        // QRect::bottom() is the last pixel inside the rectangle, so 1 is added before the
        // spacing.
        const QRect captionRect(
            left, titleRect.bottom() + 1 + lineSpacing, width, smallMetrics.height());
        painter->drawText(
            captionRect,
            Qt::AlignLeft | Qt::AlignVCenter,
            smallMetrics.elidedText(index.data(captionRole).toString(), Qt::ElideRight, width));
        painter->restore();

        QStyleOptionButton push;
        push.rect = button;
        push.text = buttonTitle();
        push.palette = option.palette;
        push.fontMetrics = option.fontMetrics;
        push.direction = option.direction;
        push.state = enabled ? QStyle::State_Enabled : QStyle::State_None;
        push.state |= m_pressed == index ? QStyle::State_Sunken : QStyle::State_Raised;
        // The current row's button is the one Space presses.
        if (option.state.testFlag(QStyle::State_HasFocus))
            push.state |= QStyle::State_HasFocus;
        style->drawControl(QStyle::CE_PushButton, &push, painter, widget);
    }

    bool editorEvent(QEvent* event,
                     QAbstractItemModel*,
                     const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        // Qt sends the second press of a quick pair as a double click, so it has to arm the button
        // as well or that click would be lost.
        case QEvent::MouseButtonDblClick: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton
                || !buttonRect(option).contains(mouse->position().toPoint()))
                return false;
            // Kept as a persistent index, so it follows its row if others are removed before the
            // release, and becomes invalid if the row itself goes.
            m_pressed = index;
            return true;
        }
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (!m_pressed.isValid() || mouse->button() != Qt::LeftButton)
                return false;
            // A click counts only when press and release fall on the same row's button; dragging
            // off before letting go cancels it.
            const bool clicked =
                m_pressed == index && buttonRect(option).contains(mouse->position().toPoint());
            // Cleared before the signal, because a receiver may remove the row or reset the model
            // while it runs.
            m_pressed = QPersistentModelIndex();
            if (clicked)
                emit m_list->revokeRequested(index.row());
            return true;
        }
        // The index is the view's current row, so Space needs no earlier press and does not touch
        // m_pressed.
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier)
                return false;
            emit m_list->revokeRequested(index.row());
            return true;
        }
        default:
            return false;
        }
    }

private:
    RevocableList* m_list;
    QPersistentModelIndex m_pressed;
};

RevocableList::RevocableList(QWidget* parent)
    : QListView(parent)
    , m_model(new Model(this))
{
    setModel(m_model);
    setItemDelegate(new Delegate(this));
    // The view may measure one row for all, which holds because sizeHint does not look at the
    // index.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // The rows lie on the group's own background, as labels would.
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A new list has no rows, and fitHeight shows it once there are some.
    hide();
}

void RevocableList::setRows(int count, RowAt rowAt)
{
    m_model->reset(count, std::move(rowAt));
    fitHeight();
}

void RevocableList::removeRow(int row, const std::function<void()>& erase)
{
    // An index out of range is ignored and erase does not run, so the owner's list stays unchanged
    // too.
    if (row < 0 || row >= count())
        return;
    m_model->remove(row, erase);
    fitHeight();
}

int RevocableList::count() const
{
    return m_model->rowCount();
}

RevocableList::Row RevocableList::row(int row) const
{
    if (row < 0 || row >= count() || !m_model->rowAt)
        return {};
    return m_model->rowAt(row);
}

QRect RevocableList::buttonRect(int row) const
{
    // An index out of range gives an invalid model index and with it an invalid rectangle, which
    // the check below turns into an empty result.
    const QRect rect = visualRect(m_model->index(row));
    if (!rect.isValid())
        return {};
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = rect;
    return Delegate::buttonRect(option);
}

void RevocableList::fitHeight()
{
    if (count() == 0) {
        hide();
        return;
    }
    // With rows of 40 pixels, 3 rows make the list 120 high, and 12 rows stop at 8 * 40 = 320 and
    // scroll.
    const int rows = std::min(count(), visibleRows);
    setFixedHeight(rows * sizeHintForRow(0) + 2 * frameWidth());
    // A list not yet placed in a window would show as a window of its own.
    if (parentWidget())
        show();
}

} // namespace varnolt
