#pragma once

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
    // False when the desktop offers no way to compose an e-mail.
    virtual bool compose(const MailDraft& draft) = 0;
};

// xdg-email, started detached with an argument list (the address only ever as the value of
// --to); no xdg-email on the PATH is no mail program.
std::shared_ptr<MailComposer> systemMailComposer();

// Writes the bytes as `filename` in a fresh folder of its own (mode 0700) in the temporary folder
// and returns the file's path. The folder is left for the mail program, which reads the file
// after this program has moved on. Throws FileExportError.
QString writeMailAttachment(const QString& filename, const QByteArray& bytes);

// A name made safe for a single file: "/", "\" and control characters become "-".
QString safeFilename(QString name);

} // namespace varnolt
