#pragma once

#include <QFileDevice>
#include <QNetworkReply>
#include <QString>

#include "database/UserMessage.h"

// The app's layer of the translator in database/UserMessage.h: the Swedish reasons of Qt's file and
// network failures.
namespace varnolt {

// Why a file could not be written at `path`, as a Swedish clause: "mappen finns inte", "disken är
// full" (also when only the system's text says so: no inodes or quota left). Qt's own text goes to
// the log, never to the clause.
QString
writeFailureReason(const QString& path, QFileDevice::FileError error, const QString& systemText);

// Whether a failed write ran out of room: Qt's kind says so, or the system's text names a disk
// without blocks, inodes or quota left.
bool isDiskFull(QFileDevice::FileError error, const QString& systemText);

// Why a file at `path` could not be read, likewise: "det är en mapp, inte en fil".
QString
readFailureReason(const QString& path, QFileDevice::FileError error, const QString& systemText);

// Why a network request failed, as a Swedish clause, Qt's own text to the log:
// "servern hittades inte, kontrollera internetanslutningen".
QString networkFailureReason(QNetworkReply::NetworkError error, const QString& systemText);

} // namespace varnolt
