/*
 * Drives widgets in tests and reports texts that do not fit. The waits run the event loop in small
 * steps until a condition holds, so that timers, queued calls and deferred deletes happen while
 * the test's own thread waits. cutTexts() goes through the visible widgets under a root and gives
 * each to the check for its kind, which works out the room the style leaves for the text, compares
 * it with what the text needs and adds a line to a shared list. Two more checks then look at all
 * labels together, for letters clipped by a parent and for neighbours standing too close.
 */
#include "support/qt/WidgetTesting.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QColor>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTest>
#include <QTextDocument>
#include <QThread>
#include <QToolButton>
#include <QWidget>
#include <QtMath>

#include "ui/Background.h"
#include "ui/LoadingState.h"

namespace varnolt::testing {

// Only fully opaque pixels count, so smoothed edges with partial alpha are left out. A picture
// without any gives an invalid colour; on a tie the lowest colour value wins, as the map is sorted
// by it.
QColor dominantColour(const QPixmap& picture)
{
    std::map<QRgb, int> counts;
    const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                ++counts[image.pixel(x, y)];
    if (counts.empty())
        return {};
    return QColor::fromRgb(
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first);
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    // In short slices, the condition checked after each: QTest::qWaitFor hands all the time left
    // to one processEvents call, which keeps going while events come. On a slow machine a running
    // timer or animation always has its next event due, and the condition was first checked when
    // the whole timeout had passed.
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    // Checked before the deadline, so a condition that already holds succeeds even with no time
    // left. It can run twice in a round and should not change anything.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Sent by hand, because processEvents() alone can leave objects given to deleteLater()
        // alive when no event loop runs around it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Sleeps only while there is still something to wait for, so the loop does not use up a
        // processor that other threads need.
        if (!condition())
            QThread::msleep(1);
    }
    return true;
}

bool waitForBackgroundWork(int timeoutMs)
{
    const bool done = BackgroundWork::waitForAll(timeoutMs);
    // Lets what the finished work has posted to this thread arrive before the test looks. This
    // happens after a time-out too; the result speaks only of the work.
    settleEvents();
    return done;
}

bool waitUntilEnabled(const QWidget* widget, int timeoutMs)
{
    // The events run while waiting may delete the widget. The pointer then turns null, which ends
    // the wait at once and gives false.
    const QPointer<const QWidget> watched(widget);
    return waitFor([&] { return watched.isNull() || watched->isEnabled(); }, timeoutMs)
           && !watched.isNull();
}

bool clickWhenEnabled(QAbstractButton* button, int timeoutMs)
{
    const QPointer<QAbstractButton> watched(button);
    if (!waitUntilEnabled(button, timeoutMs) || watched.isNull())
        return false;
    // The click may delete the button, so nothing touches it afterwards.
    watched->click();
    return true;
}

void settleEvents()
{
    // A pass may post more (a layout request of the parent, a queued update); a running animation
    // always has a next frame, so the passes are bounded.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int pass = 0; pass < 20; ++pass) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The first pass does not end the loop even when it finds nothing, so at least two run;
        // after that the first idle pass ends it.
        if (!dispatcher->processEvents(QEventLoop::AllEvents) && pass > 0)
            break;
    }
}

bool showsBusyLine(const QWidget* widget)
{
    const auto lines = widget->findChildren<LoadingState*>();
    return std::any_of(lines.begin(), lines.end(), [](const LoadingState* line) {
        // isVisible() is false while a parent is hidden, so a line in a window that is not shown
        // does not count.
        return !line->text().isEmpty() && line->isVisible();
    });
}

void saveScreenshot(QWidget* widget, const QString& folder, const QString& name)
{
    QDir().mkpath(folder);
    // Waits first, so that the picture does not catch a screen still loading. A failure is noted
    // and the test goes on.
    EXPECT_TRUE(waitForBackgroundWork()) << name.toStdString();
    EXPECT_TRUE(widget->grab().save(folder + QStringLiteral("/") + name + QStringLiteral(".png")))
        << name.toStdString();
}

QMessageBox* openBox(QWidget* parent)
{
    // Searches at any depth below `parent`. A box that was closed but not yet deleted is still a
    // child, hence the test for visibility.
    for (QMessageBox* box : parent->findChildren<QMessageBox*>()) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

QAbstractButton* buttonNamed(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* button : box->buttons()) {
        // The text must match exactly, its mnemonic sign included: "Save" does not find a button
        // whose text is "&Save".
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

void pressReturn(QWidget* widget)
{
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key_Return);
}

void typeAmount(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->setText(text);
    // setText() does not send this signal, so it is sent by hand for the code that reacts when a
    // user leaves the field.
    emit field->editingFinished();
}

namespace {

// One line of the report, needed size before given size: QLabel "Total" 52/40 needs 52 pixels and
// has 40.
QString cut(const QWidget* widget, const QString& text, int needed, int given)
{
    return QStringLiteral("%1 \"%2\" %3/%4")
        .arg(QString::fromUtf8(widget->metaObject()->className()), text)
        .arg(needed)
        .arg(given);
}

// Shortened on purpose, with the whole text a hover away.
bool elidedWithTooltip(const QWidget* widget, const QString& text)
{
    return text.contains(QChar(0x2026)) && !widget->toolTip().isEmpty();
}

void checkLabel(const QLabel* label, QStringList& found)
{
    const QString text = label->text();
    if (text.isEmpty() || !label->pixmap().isNull() || elidedWithTooltip(label, text))
        return;
    // The plain label's own measure: a subclass that elides may ask for less.
    if (label->wordWrap()) {
        // A wrapping label fits its text to the width it has, so only its height can fall short.
        const int needed = label->QLabel::heightForWidth(label->width());
        if (needed > label->height())
            found << cut(label, text, needed, label->height());
        return;
    }
    const QSize needed = label->QLabel::minimumSizeHint();
    // Width comes first and height only if the width is enough, so a label gives at most one line
    // here.
    if (needed.width() > label->width())
        found << cut(label, text, needed.width(), label->width());
    else if (needed.height() > label->height())
        found << cut(label, text, needed.height(), label->height());
}

void checkPushButton(const QPushButton* button, QStringList& found)
{
    const QString text = button->text();
    if (text.isEmpty() || elidedWithTooltip(button, text))
        return;
    // Filled in by hand to match what the button gives its style when it paints, because
    // initStyleOption() is protected. An option missed here would change the room worked out
    // below.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = text;
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    if (button->isFlat())
        option.features |= QStyleOptionButton::Flat;
    if (button->menu())
        option.features |= QStyleOptionButton::HasMenu;
    if (button->autoDefault() || button->isDefault())
        option.features |= QStyleOptionButton::AutoDefaultButton;
    const QRect room =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    // TextShowMnemonic leaves out the ampersand that marks a shortcut, so "&Save" is measured as
    // "Save".
    int needed = button->fontMetrics().size(Qt::TextShowMnemonic, text).width();
    if (!button->icon().isNull())
        needed += button->iconSize().width() + 4;
    if (button->menu())
        needed += button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, button);
    if (needed > room.width())
        found << cut(button, text, needed, room.width());
}

void checkButton(const QAbstractButton* button, QStringList& found)
{
    if (const auto* push = qobject_cast<const QPushButton*>(button)) {
        checkPushButton(push, found);
        return;
    }
    const QString text = button->text();
    if (text.isEmpty() || elidedWithTooltip(button, text))
        return;
    if (const auto* tool = qobject_cast<const QToolButton*>(button)) {
        // An icon-only button does not draw its text. One that follows the style is taken to show
        // only its icon, if it has one.
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly
            || (tool->toolButtonStyle() == Qt::ToolButtonFollowStyle && !tool->icon().isNull()))
            return;
    } else if (!qobject_cast<const QCheckBox*>(button)
               && !qobject_cast<const QRadioButton*>(button)) {
        // Other kinds of button may draw their text in their own way or not at all, so they are
        // not judged.
        return;
    }
    // The size hint covers the indicator as well as the text, so it is compared with the whole
    // width.
    const int needed = button->sizeHint().width();
    if (needed > button->width())
        found << cut(button, text, needed, button->width());
}

void checkPlaceholder(const QLineEdit* field, QStringList& found)
{
    const QString text = field->placeholderText();
    // The placeholder is drawn only while the field is empty.
    if (text.isEmpty() || !field->text().isEmpty())
        return;
    QStyleOptionFrame option;
    option.initFrom(field);
    option.rect = field->rect();
    option.lineWidth =
        field->hasFrame()
            ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field)
            : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    QRect room = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
    const QMargins margins = field->textMargins();
    // With a room of 120, no margins and one visible icon of 20, the text is given 120 - 4 - 20 =
    // 96.
    int given = room.width() - margins.left() - margins.right() - 4; // the field's own 2 + 2
    // Icons of the field's actions take their room from the text.
    for (const QToolButton* icon : field->findChildren<const QToolButton*>())
        if (icon->isVisible())
            given -= icon->width();
    const int needed = qCeil(field->fontMetrics().horizontalAdvance(text));
    if (needed > given)
        found << cut(field, text, needed, given);
}

void checkHeader(const QHeaderView* header, QStringList& found)
{
    if (header->orientation() != Qt::Horizontal || !header->model())
        return;
    // Goes by logical index, which names the same column for its text and its size even after
    // columns have been moved.
    for (int logical = 0; logical < header->count(); ++logical) {
        if (header->isSectionHidden(logical) || header->sectionSize(logical) == 0)
            continue;
        const QString text =
            header->model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
        if (text.isEmpty())
            continue;
        QStyleOptionHeader option;
        option.initFrom(header);
        option.section = logical;
        option.text = text;
        // The model may give a column its own font, a bold one for instance, and the text must be
        // measured in that.
        QFont font = header->font();
        const QVariant modelFont =
            header->model()->headerData(logical, Qt::Horizontal, Qt::FontRole);
        if (modelFont.canConvert<QFont>())
            font = qvariant_cast<QFont>(modelFont);
        option.fontMetrics = QFontMetrics(font, header);
        // The sort arrow takes room from the text, but only in the column that shows it.
        if (header->isSortIndicatorShown() && header->sortIndicatorSection() == logical)
            option.sortIndicator = QStyleOptionHeader::SortDown;
        const int needed =
            header->style()
                ->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header)
                .width();
        if (needed > header->sectionSize(logical))
            found << cut(header, text, needed, header->sectionSize(logical));
    }
}

// A group box's title takes one line beside its check box, if any.
void checkGroupBox(const QGroupBox* box, QStringList& found)
{
    const QString text = box->title();
    if (text.isEmpty() || elidedWithTooltip(box, text))
        return;
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = text;
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (box->isCheckable())
        option.subControls |= QStyle::SC_GroupBoxCheckBox;
    option.textAlignment = box->alignment();
    const QRect label =
        box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    const int needed = box->fontMetrics().size(Qt::TextShowMnemonic, text).width();
    // The label may reach past the box, so what counts is the smaller of its width and the space
    // to the box's right edge: in a box 100 wide, a label 90 wide starting at 20 is given 80.
    const int given = std::min(label.width(), box->width() - std::max(0, label.left()));
    if (needed > given)
        found << cut(box, text, needed, given);
}

// A tab shows its whole text, and every tab is within its bar.
void checkTabBar(const QTabBar* bar, QStringList& found)
{
    for (int index = 0; index < bar->count(); ++index) {
        const QString text = bar->tabText(index);
        if (text.isEmpty() || !bar->isTabVisible(index))
            continue;
        QStyleOptionTab option;
        option.initFrom(bar);
        option.rect = bar->tabRect(index);
        option.text = text;
        option.icon = bar->tabIcon(index);
        option.iconSize = bar->iconSize();
        option.shape = bar->shape();
        option.documentMode = bar->documentMode();
        const QRect room = bar->style()->subElementRect(QStyle::SE_TabBarTabText, &option, bar);
        const int needed = bar->fontMetrics().size(Qt::TextShowMnemonic, text).width();
        // right() is the last pixel inside, so in a bar 200 wide a tab ending at 199 fits and one
        // ending at 200 does not. Tabs that must be scrolled to count as cut.
        if (needed > room.width() || option.rect.right() >= bar->width())
            found << cut(bar, text, needed, std::min(room.width(), bar->width() - room.left()));
    }
}

// A cell needs what its delegate asks for; the standard delegate asks for its whole text.
void checkCells(const QAbstractItemView* view, QStringList& found)
{
    const QAbstractItemModel* model = view->model();
    if (!model)
        return;
    const QRect shown = view->viewport()->rect();
    // Every row the view shows, tree rows included, as far as the viewport reaches.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            for (int column = 0; column < model->columnCount(parent); ++column) {
                const QModelIndex index = model->index(row, column, parent);
                // In the viewport's coordinates, and invalid for an index the view does not show,
                // so rows in a collapsed branch drop out below. Cells that hold a widget are left
                // out too; cutTexts() meets that widget by itself.
                const QRect rect = view->visualRect(index);
                // Rows below the viewport are a scroll away; a column past its side is cut.
                if (!rect.isValid() || rect.bottom() < shown.top() || rect.top() > shown.bottom()
                    || view->indexWidget(index))
                    continue;
                const QString text = index.data(Qt::DisplayRole).toString();
                // The part of the cell inside the viewport: with a viewport from 0 to 199, a cell
                // from 150 to 249 is given 199 - 150 + 1 = 50, and one wholly past the side 0.
                const int given = std::max(0,
                                           std::min(rect.right(), shown.right())
                                               - std::max(rect.left(), shown.left()) + 1);
                // A cell without text loses no words when the viewport's side cuts it.
                if (given < rect.width() && text.isEmpty())
                    continue;
                QStyleOptionViewItem option;
                option.initFrom(view);
                option.rect = rect;
                option.font = view->font();
                option.fontMetrics = view->fontMetrics();
                option.decorationSize =
                    view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
                option.showDecorationSelected = true;
                option.widget = view;
                const int needed =
                    view->itemDelegateForIndex(index)->sizeHint(option, index).width();
                if (needed <= given)
                    continue;
                // A tooltip holding the whole text makes up for a cut cell, as it does for a
                // shortened label.
                if (!text.isEmpty() && index.data(Qt::ToolTipRole).toString().contains(text))
                    continue;
                found << cut(view, text, needed, given);
            }
            // A row's children are looked for under its first column, where tree models usually
            // keep them.
            const QModelIndex first = model->index(row, 0, parent);
            if (model->hasChildren(first))
                walk(first);
        }
    };
    walk(QModelIndex());
}

// Where a one-line plain label's letters stand, from the first to the last that is not blank, in
// `root`'s coordinates; none for a label that wraps, formats or shows a picture.
std::optional<QRect> inkOf(const QLabel* label, const QWidget* root)
{
    const QString text = label->text();
    const bool rich = label->textFormat() == Qt::RichText
                      || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (text.trimmed().isEmpty() || label->wordWrap() || rich || !label->pixmap().isNull()
        || text.contains(QLatin1Char('\n')))
        return std::nullopt;
    const QFontMetrics metrics = label->fontMetrics();
    const int margin = label->margin();
    const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    const int whole = metrics.horizontalAdvance(text);
    // Turns left and right round for a label laid out from right to left, so that the tests below
    // mean actual sides.
    const Qt::Alignment alignment =
        QStyle::visualAlignment(label->layoutDirection(), label->alignment());
    // In a room of 100 starting at 10, a text of 40 starts at 10, at 70 when aligned right and at
    // 40 when centred. A text of 140 when centred starts at -10, outside the room, and
    // checkClipped() can then see it as cut.
    int left = room.left();
    if (alignment & Qt::AlignRight)
        left = room.right() + 1 - whole;
    else if (alignment & Qt::AlignHCenter)
        left = room.left() + (room.width() - whole) / 2;
    int top = room.top() + (room.height() - metrics.height()) / 2;
    if (alignment & Qt::AlignTop)
        top = room.top();
    else if (alignment & Qt::AlignBottom)
        top = room.bottom() + 1 - metrics.height();
    qsizetype lead = 0;
    // Both loops stop before they run off the text, because a text of blanks alone has already
    // returned.
    while (text.at(lead).isSpace())
        ++lead;
    qsizetype trail = text.size();
    while (text.at(trail - 1).isSpace())
        --trail;
    const int start = left + metrics.horizontalAdvance(text.left(lead));
    const int end = left + metrics.horizontalAdvance(text.left(trail));
    return QRect(label->mapTo(root, QPoint(start, top)), QSize(end - start, metrics.height()));
}

// A one-line label whose letters reach past what its parents show, left or right (a scroll area's
// viewport, a pane's edge), is cut as well; one scrolled up or down out of sight is not.
void checkClipped(const QList<const QLabel*>& labels, QStringList& found)
{
    for (const QLabel* label : labels) {
        const QWidget* window = label->window();
        if (elidedWithTooltip(label, label->text()))
            continue;
        const auto ink = inkOf(label, window);
        if (!ink || ink->isEmpty())
            continue;
        // Starts as the label's own area and is narrowed by each parent up to the window; what is
        // left is the part that can be seen.
        QRect shown(label->mapTo(window, QPoint(0, 0)), label->size());
        for (const QWidget* parent = label->parentWidget(); parent && parent != window;
             parent = parent->parentWidget())
            shown &= QRect(parent->mapTo(window, QPoint(0, 0)), parent->size());
        shown &= window->rect();
        // Letters whose middle is above or below the visible part are scrolled away, not cut.
        if (shown.top() > ink->center().y() || shown.bottom() < ink->center().y())
            continue;
        if (ink->left() < shown.left() || ink->right() > shown.right())
            found << cut(label,
                         label->text(),
                         ink->width(),
                         std::max(0,
                                  std::min(ink->right(), shown.right())
                                      - std::max(ink->left(), shown.left()) + 1));
    }
}

// Two texts side by side on one line read as one when less than a blank stands between them (a
// label run into its value), or overlap.
void checkGaps(const QList<const QLabel*>& labels, const QWidget* root, QStringList& found)
{
    std::vector<std::pair<const QLabel*, QRect>> inks;
    for (const QLabel* label : labels) {
        if (const auto ink = inkOf(label, root))
            inks.emplace_back(label, *ink);
    }
    // Every pair comes up in both orders, and the test on the left edges keeps at most one of
    // them, so a pair is reported once at most. Labels starting at the same x are not compared.
    for (const auto& [left, leftInk] : inks) {
        for (const auto& [right, rightInk] : inks) {
            if (left == right || left->window() != right->window()
                || leftInk.left() >= rightInk.left())
                continue;
            // Two texts count as one line when they share at least half the height of the lower
            // one. With heights of 16, tops at 100 and 106 share 115 - 106 = 9 and are compared;
            // tops at 100 and 110 share 5 and are not.
            const int shared = std::min(leftInk.bottom(), rightInk.bottom())
                               - std::max(leftInk.top(), rightInk.top());
            if (shared < std::min(leftInk.height(), rightInk.height()) / 2)
                continue;
            // right() is the last pixel of the text, hence the 1: a text ending at 49 and one
            // starting at 52 leave 2 pixels. Overlapping texts give a negative gap.
            const int gap = rightInk.left() - leftInk.right() - 1;
            const int blank = left->fontMetrics().horizontalAdvance(QLatin1Char(' '));
            if (gap < blank)
                found << cut(left,
                             left->text().trimmed() + QStringLiteral("\" \"")
                                 + right->text().trimmed(),
                             blank,
                             gap);
        }
    }
}

} // namespace

QStringList cutTexts(QWidget* root)
{
    // A user sees a window laid out: a text just set may still wait for its layout pass, and that
    // pass for its parent's, all run before the window is drawn. Only those run here, not the
    // rest of the event loop, so the screen stays in the state the test looks at.
    for (int pass = 0; pass < 20; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QStringList found;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    QList<const QLabel*> labels;
    for (QWidget* widget : widgets) {
        // A root that is not shown has no visible children, so the list stays empty: show the
        // window before calling this. Menus are left out.
        if (!widget->isVisible() || qobject_cast<QMenu*>(widget->window()))
            continue;
        if (const auto* label = qobject_cast<QLabel*>(widget))
            labels << label;
        // The order matters for headers: QHeaderView is itself a QAbstractItemView, so it must be
        // asked for before the views or its sections would be checked as cells.
        if (const auto* label = qobject_cast<QLabel*>(widget))
            checkLabel(label, found);
        else if (const auto* button = qobject_cast<QAbstractButton*>(widget))
            checkButton(button, found);
        else if (const auto* field = qobject_cast<QLineEdit*>(widget))
            checkPlaceholder(field, found);
        else if (const auto* header = qobject_cast<QHeaderView*>(widget))
            checkHeader(header, found);
        else if (const auto* box = qobject_cast<QGroupBox*>(widget))
            checkGroupBox(box, found);
        else if (const auto* bar = qobject_cast<QTabBar*>(widget))
            checkTabBar(bar, found);
        else if (const auto* view = qobject_cast<QAbstractItemView*>(widget))
            checkCells(view, found);
    }
    // These two need the complete list of labels, so they run after the loop.
    checkGaps(labels, root, found);
    checkClipped(labels, found);
    return found;
}

} // namespace varnolt::testing
