/*
 * Picks a Swedish clause for a failed file write, file read or network request, and hands it on
 * together with Qt's own text for the log. File failures are judged largely by looking at the path
 * after the fact, network failures by Qt's error code alone. The file tests run in order and the
 * first that holds decides, so their order carries meaning; a general clause catches the rest.
 */
#include "ui/UserMessage.h"

#include <QFileInfo>

#include "database/DatabaseError.h"

namespace varnolt {

namespace {

// Qt's own words go to the log (standard error); the person reads only the Swedish clause.
QString loggingSystemText(const QString& clause, const QString& systemText)
{
    return QString::fromStdString(
        loggingForeignText(clause.toStdString(), systemText.trimmed().toStdString()));
}

// Qt says why a file failed in the system's own words (strerror); those of a disk without room,
// whether out of blocks, inodes or quota, name a full disk.
bool saysDiskIsFull(const QString& systemText)
{
    // A text that yields no code counts as not full.
    const auto code = systemErrorOf(systemText.trimmed().toStdString());
    return code && DiskError::kindOf(*code) == DiskError::Kind::full;
}

} // namespace

QString
writeFailureReason(const QString& path, QFileDevice::FileError error, const QString& systemText)
{
    // The path is examined now, after the failure, so the clause tells how things stand at this
    // moment.
    const QFileInfo file(path);
    const QFileInfo folder(file.absolutePath());
    QString clause;
    // Each test relies on those before it. A missing folder is not a directory either, so exists()
    // comes ahead of isDir(). A file not yet created is not writable, so file.exists() guards that
    // test; without it a first save would be blamed on permissions.
    if (isDiskFull(error, systemText))
        clause = QStringLiteral("disken är full");
    else if (!folder.exists())
        clause = QStringLiteral("mappen finns inte");
    else if (!folder.isDir())
        clause = QStringLiteral("en del av sökvägen är inte en mapp");
    else if (file.isDir())
        clause = QStringLiteral("det finns en mapp med det namnet");
    else if (!folder.isWritable() || (file.exists() && !file.isWritable())
             || error == QFileDevice::PermissionsError)
        clause = QStringLiteral("behörighet saknas till mappen eller filen");
    else
        clause = QStringLiteral("filen kunde inte skrivas");
    return loggingSystemText(clause, systemText);
}

bool isDiskFull(QFileDevice::FileError error, const QString& systemText)
{
    // The kind alone is enough; the text is consulted when Qt reports the failure under another
    // kind.
    return error == QFileDevice::ResourceError || saysDiskIsFull(systemText);
}

QString
readFailureReason(const QString& path, QFileDevice::FileError error, const QString& systemText)
{
    const QFileInfo file(path);
    QString clause;
    // Must come before the permission test: a missing file is not readable either.
    if (!file.exists())
        clause = QStringLiteral("filen finns inte");
    else if (file.isDir())
        clause = QStringLiteral("det är en mapp, inte en fil");
    else if (!file.isReadable() || error == QFileDevice::PermissionsError)
        clause = QStringLiteral("behörighet saknas till filen");
    else
        clause = QStringLiteral("filen kunde inte läsas");
    return loggingSystemText(clause, systemText);
}

QString networkFailureReason(QNetworkReply::NetworkError error, const QString& systemText)
{
    QString clause;
    switch (error) {
    case QNetworkReply::HostNotFoundError:
        clause = QStringLiteral("servern hittades inte, kontrollera internetanslutningen");
        break;
    case QNetworkReply::ConnectionRefusedError:
        clause = QStringLiteral("servern tog inte emot anslutningen");
        break;
    case QNetworkReply::RemoteHostClosedError:
        clause = QStringLiteral("servern stängde anslutningen");
        break;
    case QNetworkReply::TimeoutError:
    // Qt ends a request that passes its transfer timeout with this code, so it shares the clause
    // of TimeoutError. A request aborted by the caller gets it as well.
    case QNetworkReply::OperationCanceledError:
        clause = QStringLiteral("servern svarade inte i tid");
        break;
    case QNetworkReply::SslHandshakeFailedError:
        clause = QStringLiteral("en säker anslutning kunde inte upprättas");
        break;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        clause = QStringLiteral("datorn verkar sakna internetanslutning");
        break;
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    // A proxy that asks for a login is told as one that could not be reached.
    case QNetworkReply::ProxyAuthenticationRequiredError:
        clause = QStringLiteral("proxyservern gick inte att nå");
        break;
    // HTTP failures such as 404 end here, and so would NoError: the function expects a request
    // that has failed.
    default:
        clause = QStringLiteral("anslutningen misslyckades");
        break;
    }
    return loggingSystemText(clause, systemText);
}

} // namespace varnolt
