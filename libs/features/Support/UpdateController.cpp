/*
 * Fetches a version feed and turns the outcome into one Swedish sentence. The address from the
 * settings goes to check, where a missing address, a network failure and a received body all end
 * in answered, with the text that answer builds. That text depends on isNewer, which compares
 * versions number by number. checkAndShow runs the same path once and puts the sentence in a
 * message box.
 */
#include "features/Support/UpdateController.h"

#include <charconv>
#include <vector>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSettings>

#include "platform/AppInfo.h"
#include "ui/MessageBox.h"

namespace varnolt {

namespace {

// The numbers of a dotted version; absent when it is not one.
std::optional<std::vector<long>> versionNumbers(std::string_view text)
{
    // Each round takes one number and then needs a dot or the end: "1.10.0" gives {1, 10, 0}.
    // Empty text, "1.", "1.2-beta" and a number too large for long all count as no version.
    std::vector<long> numbers;
    while (true) {
        long value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end == text.data())
            return std::nullopt;
        numbers.push_back(value);
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
        if (text.empty())
            return numbers;
        if (text.front() != '.')
            return std::nullopt;
        text.remove_prefix(1);
    }
}

} // namespace

UpdateController::UpdateController(QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{}

std::optional<QUrl> UpdateController::feedAddress()
{
    const QString text = QSettings().value(QString::fromUtf8(feedKey)).toString().trimmed();
    const QUrl url(text, QUrl::StrictMode);
    // An address without a scheme is relative and counts as not set.
    if (text.isEmpty() || !url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

bool UpdateController::isNewer(std::string_view offered, std::string_view running)
{
    const auto a = versionNumbers(offered);
    const auto b = versionNumbers(running);
    if (!a || !b)
        return false;
    // The shorter version is padded with zeros, so "1.2" and "1.2.0" are equal and neither is
    // newer. The first difference decides: "1.10.0" beats "1.9.2" because 10 > 9.
    const std::size_t n = std::max(a->size(), b->size());
    for (std::size_t i = 0; i < n; ++i) {
        const long x = i < a->size() ? (*a)[i] : 0;
        const long y = i < b->size() ? (*b)[i] : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

QString UpdateController::answer(const std::optional<std::string>& feedBody,
                                 const QString& failure,
                                 std::string_view running)
{
    const QString current =
        QString::fromUtf8(running.data(), static_cast<qsizetype>(running.size()));
    // Without a body, an empty failure text means that no address is set, so a real failure has to
    // bring a text.
    if (!feedBody)
        return failure.isEmpty()
                   ? QStringLiteral("Ingen adress för uppdateringar är inställd.")
                   : QStringLiteral("Det gick inte att söka efter uppdateringar: %1").arg(failure);
    QString offered = QString::fromStdString(*feedBody).section(QLatin1Char('\n'), 0, 0).trimmed();
    if (!versionNumbers(offered.toStdString()))
        return QStringLiteral(
            "Det gick inte att söka efter uppdateringar: svaret är ingen version.");
    if (isNewer(offered.toStdString(), running))
        return QStringLiteral("Varnolt %1 finns att hämta. Du har version %2.")
            .arg(offered, current);
    return QStringLiteral("Du har den senaste versionen av Varnolt (%1).").arg(current);
}

void UpdateController::check(const std::optional<QUrl>& feed)
{
    const std::string running = AppInfo::version();
    if (!feed) {
        emit answered(answer(std::nullopt, {}, running));
        return;
    }
    QNetworkRequest request(*feed);
    request.setTransferTimeout(30000);
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, running] {
        // The reply is still emitting finished here, so it may only be deleted later; it stays
        // readable until control returns to the event loop.
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            emit answered(answer(std::nullopt, reply->errorString(), running));
            return;
        }
        emit answered(answer(reply->read(4096).toStdString(), {}, running));
    });
}

void UpdateController::checkAndShow(QWidget* parent)
{
    QPointer<QWidget> owner(parent);
    // Connected before check, which emits at once when there is no address. The handle lives on
    // the heap so that the lambda can remove its own connection at the first answer. The QPointer
    // turns null if the parent is destroyed during the wait.
    auto* connection = new QMetaObject::Connection;
    *connection =
        connect(this, &UpdateController::answered, this, [owner, connection](const QString& text) {
            QObject::disconnect(*connection);
            delete connection;
            MessageBox* box = messageBox(
                owner, MessageBox::Information, QStringLiteral("Sök efter uppdateringar"), text);
            box->addButton(MessageBox::Ok);
            box->open();
        });
    check(feedAddress());
}

} // namespace varnolt
