#pragma once

#include <functional>

#include <QString>

class QWidget;

namespace varnolt {

class MessageBox;

// What the user answers when a sheet or window with unsaved work is about to close.
enum class UnsavedAnswer {
    // "Spara utkast" or "Spara": store the work, then close.
    save,
    // "Släng": close without storing.
    discard,
    // "Avbryt": keep the work open.
    keep,
};

// Asks, window-modal over `parent` and without blocking, whether to store what was typed before
// closing: `question` is the box's text ("Spara verifikationen som utkast?"), `save` the store
// button's title ("Spara utkast", "Spara"; empty when the work cannot be stored from here, and the
// box offers only "Släng" and "Avbryt"). Return and Escape answer "Avbryt": nothing typed goes
// by a key alone. `answered` runs once with the choice, "Avbryt" for a box closed any other way.
MessageBox* askAboutUnsavedWork(QWidget* parent,
                                const QString& question,
                                const QString& save,
                                std::function<void(UnsavedAnswer)> answered);

} // namespace varnolt
