#pragma once

#include <functional>
#include <ostream>

#include <QString>

class QAbstractButton;
class QColor;
class QLineEdit;
class QMessageBox;
class QPixmap;
class QWidget;

QT_BEGIN_NAMESPACE

// Failures show the text, not its UTF-16 units.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

QT_END_NAMESPACE

namespace varnolt::testing {

// The colour of the most common of a picture's visible pixels.
QColor dominantColour(const QPixmap& picture);

// Runs the event loop until the condition holds; false when it never did.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 15000);

// Runs the event loop until the background work of every screen, gone ones included, has come
// back and been delivered, and what the deliveries set off on the main thread (layout passes,
// deferred deletes) has run; false when work was still out after `timeoutMs`. For a test that
// shows something did not happen: the work that could have made it happen is over.
bool waitForBackgroundWork(int timeoutMs = 15000);

// Runs the event loop until `widget` takes input: enabled, with whatever greyed it (a save, a
// check) ended, as a user waits before acting. False when it never did, or the widget went.
bool waitUntilEnabled(const QWidget* widget, int timeoutMs = 15000);

// Clicks `button` once it is enabled (waitUntilEnabled): a click on a control still greyed by the
// last write would be lost. False, without a click, when it never became enabled.
bool clickWhenEnabled(QAbstractButton* button, int timeoutMs = 15000);

// Runs what is waiting on the main thread (posted events, due timers, deferred deletes) until a
// pass finds nothing more, without waiting for anything to come.
void settleEvents();

// Writes the widget as <folder>/<name>.png for people to look at, once background work has been
// delivered and late layout passes (rows that arrived with an observation) have settled.
void saveScreenshot(QWidget* widget, const QString& folder, const QString& name);

// The visible alert or confirmation over `parent`; null when none is open.
QMessageBox* openBox(QWidget* parent);

// The box's button with the text; null when it has none.
QAbstractButton* buttonNamed(QMessageBox* box, const QString& text);

// Presses Return with the focus on `widget` (a field or another button of a sheet), as a user
// does who confirms a sheet from wherever they are in it.
void pressReturn(QWidget* widget);

// Whether `widget` shows one of the kit's busy lines: a visible LoadingState with a text.
bool showsBusyLine(const QWidget* widget);

// Types the text into the field and commits it, as leaving the field does.
void typeAmount(QLineEdit* field, const QString& text);

// Every text a user must read that `root` or a visible widget inside it cuts, each as
// "<class> \"<text>\" <needed>/<given>": a label, button or line-edit placeholder wider (or a
// wrapped label taller) than its widget gives it, a group box title wider than its box, a tab
// narrower than its text or past the end of its bar, a horizontal header section narrower than its
// title, an item-view cell whose text does not fit unless its tooltip holds the whole text (a
// calendar's day names included, popup or not), and two one-line labels side by side with less
// than a blank between their texts (a label run into its value: "<class> \"<left>\" \"<right>\"
// <blank>/<gap>"), and a one-line label whose letters reach past the edge of what its parents show
// (an amount pushed out of a pane's viewport). Texts that end in an ellipsis with the whole text as
// tooltip count as shown. Layout passes still pending run first, as before the window is drawn.
QStringList cutTexts(QWidget* root);

// Roughly what a screen gets of the window at its default size of 1200×760, beside the sidebar
// and under the toolbar.
inline constexpr int defaultScreenWidth = 980;
inline constexpr int defaultScreenHeight = 700;

#ifdef VARNOLT_SCREENSHOT_DIR
// Into the test program's own screenshot folder in the build tree.
inline void screenshot(QWidget* widget, const QString& name)
{
    saveScreenshot(widget, QStringLiteral(VARNOLT_SCREENSHOT_DIR), name);
}

inline void screenshot(QWidget* widget, const char* name)
{
    screenshot(widget, QString::fromUtf8(name));
}
#endif

} // namespace varnolt::testing
