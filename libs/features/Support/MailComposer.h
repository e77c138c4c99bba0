#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QByteArray>
#include <QString>

namespace varnolt {

// A new e-mail for the user's mail program to open; nothing is sent by the app.
struct MailDraft
{
    // Empty: no recipient.
    std::string to;
    std::string subject;
    std::string body;
    // The file to attach.
    QString attachment;
};

// Hands drafts to the mail program; tests put a fake in its place.
class MailComposer
{
public:
    virtual ~MailComposer() = default;
    // Called on the main thread, returns at once. `finished` runs later, on the main thread, with
    // whether a mail program took the draft: what says a letter went out is stored only then.
    virtual void compose(const MailDraft& draft, std::function<void(bool composed)> finished) = 0;
};

// xdg-email with an argument list (the address only ever as the value of --to), not waited for;
// no xdg-email on the PATH, or one that ends with a status other than 0, is no mail program. The
// attachment of a draft no program took is removed, with its folder.
std::shared_ptr<MailComposer> systemMailComposer();

// Writes the bytes as `filename` in a fresh folder of its own (mode 0700) in the temporary folder
// and returns the file's path. The folder is left for the mail program, which reads the file
// after this program has moved on, until the app quits. Throws FileExportError.
QString writeMailAttachment(const QString& filename, const QByteArray& bytes);

// Removes a file writeMailAttachment wrote and its folder.
void removeMailAttachment(const QString& path);
// Removes every file writeMailAttachment wrote in this process, with its folder; done by itself
// as the application is about to quit.
void removeMailAttachments();

// What the user reads when no mail program took a draft: "Inget e-postprogram kunde öppnas. "
// followed by what to do instead (`instead`, a whole sentence).
std::string mailFailureAdvice(const std::string& instead);

// A name made safe for a single file: "/", "\" and control characters become "-".
QString safeFilename(QString name);

} // namespace varnolt
