#include "ui/UserMessage.h"

#include <new>

#include <QFileInfo>

#include "database/DatabaseError.h"

namespace varnolt {

namespace {

// "Sentence (system text)." for a sentence that ends in a full stop.
std::string withSystemText(std::string sentence, std::string_view systemText)
{
    if (systemText.empty())
        return sentence;
    if (sentence.ends_with('.'))
        sentence.pop_back();
    sentence += " (";
    sentence += systemText;
    sentence += ").";
    return sentence;
}

QString withSystemClause(const QString& clause, const QString& systemText)
{
    if (systemText.trimmed().isEmpty())
        return clause;
    return clause + QStringLiteral(" (") + systemText.trimmed() + QStringLiteral(")");
}

std::string capitalised(std::string clause)
{
    // Every clause starts with an ASCII letter.
    if (!clause.empty() && clause.front() >= 'a' && clause.front() <= 'z')
        clause.front() = static_cast<char>(clause.front() - 'a' + 'A');
    return clause;
}

constexpr int constraintCode = 19;
constexpr int triggerConstraintCode = 1811;

std::string databaseMessage(const DatabaseError& error)
{
    // A trigger's refusal is the books' own Swedish text; the troubles a user can meet (busy,
    // damaged, unreadable, full) have their own Swedish sentence.
    if (error.extendedCode() == triggerConstraintCode)
        return error.errorMessage();
    if (auto text = DatabaseError::userText(error.extendedCode()))
        return *text;
    if (error.code() == constraintCode)
        return withSystemText(
            "Ändringen bryter mot en regel i företagets databas och sparades inte.",
            error.detail());
    return withSystemText("Företagets databas kunde inte läsas eller skrivas.", error.detail());
}

} // namespace

std::string constraintText(std::string_view description)
{
    static constexpr std::string_view constraint = "SQLite error 19: ";
    static constexpr std::string_view statement = " - while executing";
    const auto at = description.find(constraint);
    if (at == std::string_view::npos)
        return std::string(description);
    const std::string_view rest = description.substr(at + constraint.size());
    return std::string(rest.substr(0, rest.find(statement)));
}

std::string userMessage(const std::exception& error)
{
    if (const auto* database = dynamic_cast<const DatabaseError*>(&error))
        return databaseMessage(*database);
    if (dynamic_cast<const VarnoltError*>(&error))
        return constraintText(error.what());
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        return withSystemText(capitalised(systemFailureReason(system->code())) + ".", error.what());
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return "Datorns minne räckte inte till.";
    return withSystemText("Ett oväntat fel inträffade.", error.what());
}

std::string userMessage(const std::exception_ptr& error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return userMessage(e);
    } catch (...) {
        return "Ett okänt fel inträffade.";
    }
}

std::string systemFailureReason(const std::error_code& code)
{
    const std::error_condition condition = code.default_error_condition();
    if (condition.category() != std::generic_category())
        return "systemet rapporterade ett fel";
    switch (static_cast<std::errc>(condition.value())) {
    case std::errc::no_such_file_or_directory:
        return "filen eller mappen finns inte";
    case std::errc::permission_denied:
    case std::errc::operation_not_permitted:
        return "behörighet saknas till filen eller mappen";
    case std::errc::read_only_file_system:
        return "disken är skrivskyddad";
    case std::errc::no_space_on_device:
    case std::errc::file_too_large:
        return "disken är full";
    case std::errc::file_exists:
        return "det finns redan en fil med det namnet";
    case std::errc::is_a_directory:
        return "det är en mapp, inte en fil";
    case std::errc::not_a_directory:
        return "en del av sökvägen är inte en mapp";
    case std::errc::directory_not_empty:
        return "mappen är inte tom";
    case std::errc::filename_too_long:
        return "sökvägen är för lång";
    case std::errc::too_many_files_open:
    case std::errc::too_many_files_open_in_system:
        return "för många filer är öppna";
    case std::errc::io_error:
        return "disken kunde inte läsas eller skrivas";
    default:
        return "systemet rapporterade ett fel";
    }
}

QString
writeFailureReason(const QString& path, QFileDevice::FileError error, const QString& systemText)
{
    const QFileInfo file(path);
    const QFileInfo folder(file.absolutePath());
    QString clause;
    if (!folder.exists())
        clause = QStringLiteral("mappen finns inte");
    else if (!folder.isDir())
        clause = QStringLiteral("en del av sökvägen är inte en mapp");
    else if (file.isDir())
        clause = QStringLiteral("det finns en mapp med det namnet");
    else if (!folder.isWritable() || (file.exists() && !file.isWritable())
             || error == QFileDevice::PermissionsError)
        clause = QStringLiteral("behörighet saknas till mappen eller filen");
    else if (error == QFileDevice::ResourceError)
        clause = QStringLiteral("disken är full");
    else
        clause = QStringLiteral("filen kunde inte skrivas");
    return withSystemClause(clause, systemText);
}

QString
readFailureReason(const QString& path, QFileDevice::FileError error, const QString& systemText)
{
    const QFileInfo file(path);
    QString clause;
    if (!file.exists())
        clause = QStringLiteral("filen finns inte");
    else if (file.isDir())
        clause = QStringLiteral("det är en mapp, inte en fil");
    else if (!file.isReadable() || error == QFileDevice::PermissionsError)
        clause = QStringLiteral("behörighet saknas till filen");
    else
        clause = QStringLiteral("filen kunde inte läsas");
    return withSystemClause(clause, systemText);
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
    case QNetworkReply::ProxyAuthenticationRequiredError:
        clause = QStringLiteral("proxyservern gick inte att nå");
        break;
    default:
        clause = QStringLiteral("anslutningen misslyckades");
        break;
    }
    return withSystemClause(clause, systemText);
}

} // namespace varnolt
