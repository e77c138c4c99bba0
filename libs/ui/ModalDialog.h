#pragma once

#include <memory>
#include <optional>
#include <type_traits>

#include <QDialog>
#include <QPointer>

namespace varnolt {

// Runs `dialog`, made with `new` over a screen, as a modal dialog and deletes it afterwards. The
// screen may be deleted while the dialog waits (made anew when the company or the year changes) and
// takes its children along: a dialog on the stack would then be freed twice, this one is found
// gone. `read` gives the answer of an accepted dialog; absent when it was cancelled or went with
// its screen.
template <typename Dialog, typename Read>
std::optional<std::invoke_result_t<Read, Dialog&>> runModal(Dialog* dialog, Read read)
{
    const QPointer<Dialog> alive(dialog);
    const int answer = dialog->exec();
    if (alive.isNull())
        return std::nullopt;
    const std::unique_ptr<Dialog> owned(dialog);
    if (answer != QDialog::Accepted)
        return std::nullopt;
    return read(*owned);
}

} // namespace varnolt
