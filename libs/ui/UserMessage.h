#pragma once

#include <QFileDevice>
#include <QNetworkReply>
#include <QString>

#include "database/UserMessage.h"

// The app's layer of the translator in database/UserMessage.h: the Swedish reasons of Qt's file and
// network failures.
namespace varnolt {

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
