#include "features/Support/LeavingQuestion.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QTimer>

#include "ui/MessageBox.h"

namespace varnolt {

LeavingTexts switchingCompanyTexts()
{
    return {QStringLiteral("Ändringen är inte sparad än"),
            QStringLiteral("En ändring väntar på att sparas."),
            QStringLiteral("Varnolt sparar den just nu, eller väntar på ett annat program som "
                           "använder bokföringen. Vänta tills ändringen är sparad, eller byt "
                           "företag ändå: ändringen avbryts, om den inte redan hunnit sparas."),
            QStringLiteral("Byt företag ändå")};
}

MessageBox* askBeforeLeaving(QWidget* parent,
                             const AppDatabase& database,
                             const LeavingTexts& texts,
                             std::function<void()> leave)
{
    if (AppDatabase::writesUnderway() == 0) {
        leave();
        return nullptr;
    }
    MessageBox* box = messageBox(parent,
                                 MessageBox::Warning,
                                 texts.title,
                                 texts.text,
                                 texts.informativeText,
                                 Confirmation::destructive);
    QAbstractButton* leaving = box->addButton(texts.leave, MessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Vänta"), MessageBox::RejectRole);
    QObject::connect(
        box,
        &MessageBox::buttonClicked,
        box,
        [parent, leaving, database, leave = std::move(leave)](QAbstractButton* clicked) {
            if (clicked != leaving)
                return;
            // Cut off first: a write queued behind the others must not begin and
            // land once the user was told it would not.
            database.cutOffWrites();
            // Once the box has gone, not from inside its own signal.
            QTimer::singleShot(0, parent, leave);
        });
    // Once the writes have ended there is nothing to decide.
    auto* watch = new QTimer(box);
    watch->setInterval(100);
    QObject::connect(watch, &QTimer::timeout, box, [box] {
        if (AppDatabase::writesUnderway() == 0)
            box->close();
    });
    watch->start();
    box->open();
    return box;
}

} // namespace varnolt
