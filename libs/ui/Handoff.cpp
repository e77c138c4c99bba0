#include "ui/Handoff.h"

#include <memory>
#include <utility>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace varnolt {

void runHandoff(const QString& program,
                const QStringList& arguments,
                std::function<void(bool succeeded)> finished)
{
    // Owned by the application, not by a screen: a screen closed meanwhile must not kill the
    // program it handed something to. It deletes itself once the program has ended.
    auto* process = new QProcess(QCoreApplication::instance());
    // Its complaints are ours to tell, in Swedish; nothing of it goes to the app's own output.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto report = std::make_shared<std::function<void(bool)>>(std::move(finished));
    QObject::connect(process,
                     &QProcess::finished,
                     process,
                     [process, report](int exitCode, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if (*report)
                             std::exchange(*report, nullptr)(status == QProcess::NormalExit
                                                             && exitCode == 0);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, report](auto error) {
        // Only a failed start ends here without a finished() to follow.
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        if (*report)
            std::exchange(*report, nullptr)(false);
    });
    process->start(program, arguments);
}

std::string openFailureAdvice(const QUrl& url)
{
    if (!url.isLocalFile())
        return "Webbläsaren kunde inte öppnas. Gå till " + url.toString().toStdString()
               + " i din webbläsare.";
    const QFileInfo item(url.toLocalFile());
    if (item.isDir())
        return "Mappen kunde inte öppnas. Du hittar den i filhanteraren: "
               + QDir::toNativeSeparators(item.absoluteFilePath()).toStdString() + ".";
    return "Inget program kunde öppna " + item.fileName().toStdString()
           + ". Installera ett program för filtypen, eller öppna filen från filhanteraren: "
           + QDir::toNativeSeparators(item.absolutePath()).toStdString() + ".";
}

void openWithDesktop(const QUrl& url, HandoffFailed failed)
{
    // A local file goes as its absolute path, which never reads as an option.
    const QString target = url.isLocalFile() ? QFileInfo(url.toLocalFile()).absoluteFilePath()
                                             : url.toString(QUrl::FullyEncoded);
    runHandoff(
        QStringLiteral("xdg-open"), {target}, [url, failed = std::move(failed)](bool succeeded) {
            if (!succeeded && failed)
                failed(std::make_exception_ptr(HandoffError(openFailureAdvice(url))));
        });
}

} // namespace varnolt
