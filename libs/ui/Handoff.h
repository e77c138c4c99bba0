#pragma once

#include <exception>
#include <functional>
#include <string>

#include <QString>
#include <QStringList>

#include "core/foundation/Error.h"

class QUrl;

namespace varnolt {

// A hand-off to another program (the mail program, a viewer, the file manager, the web browser)
// failed; what() says in Swedish what to do instead.
class HandoffError : public VarnoltError
{
public:
    explicit HandoffError(std::string message)
        : VarnoltError(std::move(message))
    {}
};

// Where a failed hand-off is told: a screen's error alert (ErrorAlert::sink()).
using HandoffFailed = std::function<void(std::exception_ptr)>;

// Runs `program` (looked up on the PATH) with the argument list, never through a shell, and
// returns at once: the main thread never waits for it. `finished` gets true once it has ended with
// exit status 0, false when it could not be started, crashed or ended with another status. It
// runs on the main thread; the program may run for long (xdg-open waits for some viewers), and is
// left running when the app quits.
void runHandoff(const QString& program,
                const QStringList& arguments,
                std::function<void(bool succeeded)> finished);

// Opens a file, a folder or a web address with the desktop's program for it (xdg-open). A failure
// goes to `failed` as a HandoffError saying where to open it instead.
void openWithDesktop(const QUrl& url, HandoffFailed failed);

// The advice of a failed openWithDesktop: "Inget program kunde öppna kvitto.pdf. …".
std::string openFailureAdvice(const QUrl& url);

} // namespace varnolt
