#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <system_error>

#include <QFileDevice>
#include <QNetworkReply>
#include <QString>

namespace varnolt {

// The Swedish sentence a user reads for any error. Our own errors carry their Swedish text; the
// system's get a Swedish sentence of their kind with the engine's or the operating system's text
// after it in parentheses. Empty for no error.
std::string userMessage(const std::exception_ptr& error);
std::string userMessage(const std::exception& error);

// A text that may hold a database constraint failure ("SQLite error 19: <text> - while executing
// `<sql>`", possibly after a lead) cut down to the constraint's own text; other texts unchanged.
std::string constraintText(std::string_view description);

// Why the operating system refused, as a Swedish clause without the system's text:
// "mappen finns inte", "disken är full".
std::string systemFailureReason(const std::error_code& code);

// Why a file could not be written at `path`, as a Swedish clause followed by Qt's own text in
// parentheses: "mappen finns inte (No such file or directory)".
QString
writeFailureReason(const QString& path, QFileDevice::FileError error, const QString& systemText);

// Why a file at `path` could not be read, likewise: "det är en mapp, inte en fil (…)".
QString
readFailureReason(const QString& path, QFileDevice::FileError error, const QString& systemText);

// Why a network request failed, as a Swedish clause followed by Qt's own text in parentheses:
// "servern hittades inte, kontrollera internetanslutningen (Host … not found)".
QString networkFailureReason(QNetworkReply::NetworkError error, const QString& systemText);

} // namespace varnolt
