/*
 * Asks with a box of two or three buttons and turns the way it closes into one UnsavedAnswer. The
 * call returns while the box is still open; the answer comes later, through the box's finished
 * signal.
 */
#include "ui/UnsavedWork.h"

#include <memory>
#include <utility>

#include <QPushButton>

#include "ui/MessageBox.h"

namespace varnolt {

MessageBox* askAboutUnsavedWork(QWidget* parent,
                                const QString& question,
                                const QString& save,
                                std::function<void(UnsavedAnswer)> answered)
{
    MessageBox* box = messageBox(parent,
                                 MessageBox::Question,
                                 question,
                                 question,
                                 QStringLiteral("Det du har skrivit försvinner om du slänger det."),
                                 Confirmation::destructive);
    // Null when there is no save title. The handler tests for that first, because clickedButton()
    // is null too when no button closed the box, and the two would match as "save".
    QPushButton* store = save.isEmpty() ? nullptr : box->addButton(save, MessageBox::AcceptRole);
    QPushButton* discard = box->addButton(QStringLiteral("Släng"), MessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Avbryt"), MessageBox::RejectRole);
    // Once: a box closed by its window's close button reports no button.
    auto pending = std::make_shared<std::function<void(UnsavedAnswer)>>(std::move(answered));
    QObject::connect(box, &MessageBox::finished, box, [box, store, discard, pending] {
        if (!*pending)
            return;
        // Emptied before the call, so a second finished signal finds nothing to run, even one
        // raised by the answer itself.
        const auto answer = std::exchange(*pending, nullptr);
        const QAbstractButton* clicked = box->clickedButton();
        if (store != nullptr && clicked == store)
            answer(UnsavedAnswer::save);
        else if (clicked == discard)
            answer(UnsavedAnswer::discard);
        else
            answer(UnsavedAnswer::keep);
    });
    box->open();
    return box;
}

} // namespace varnolt
