/*
 * Checks the relay's base address and builds the URLs and names derived from it. checkedBase()
 * comes first, as the other functions do not repeat its checks; webSocketURL() builds on
 * routeURL() and swaps the scheme. Ids meant for a route go through idSegment(), which refuses or
 * encodes them.
 */
#include "relay/RelayAddress.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include "core/foundation/Text.h"
#include "relay/RelayError.h"

namespace varnolt::RelayAddress {

namespace {

QString addressText(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Only the literal name or a numeric loopback address passes; no name is resolved.
bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

} // namespace

QUrl checkedBase(std::string_view address)
{
    QUrl url(addressText(address), QUrl::StrictMode);
    QString scheme = url.scheme().toLower();
    // Plain http is accepted for loopback hosts alone.
    bool secure = scheme == QLatin1String("https")
                  || (scheme == QLatin1String("http") && isLoopbackHost(url.host()));
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() || !secure)
        throw RelayError(RelayError::InsecureAddress{std::string(address)});
    return url;
}

QUrl routeURL(const QUrl& base, std::string_view route)
{
    if (route.starts_with('/'))
        route.remove_prefix(1);
    // Base path "/v1" or "/v1/" with route "devices" or "/devices" gives "/v1/devices" each time.
    QString path = base.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    path += addressText(route);
    QUrl url = base;
    // TolerantMode keeps existing percent escapes, so an encoded id is not encoded twice.
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

QUrl webSocketURL(const QUrl& base, std::string_view route)
{
    QUrl url = routeURL(base, route);
    url.setScheme(url.scheme().toLower() == QLatin1String("http") ? QStringLiteral("ws")
                                                                  : QStringLiteral("wss"));
    return url;
}

// Port and path are left out, so bases on one host share an account.
std::string account(const QUrl& base)
{
    QString host = base.host(QUrl::FullyEncoded);
    if (host.isEmpty())
        return base.toString(QUrl::FullyEncoded).toStdString();
    return host.toStdString();
}

bool isPlainId(std::string_view id)
{
    // The limit counts bytes, not characters. Dots survive percent-encoding, so "." and ".." must
    // be refused here.
    if (id.empty() || id.size() > 256 || id == "." || id == ".." || !text::isValidUtf8(id))
        return false;
    for (char c : id) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the control
        // character test.
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '/' || c == '\\' || c == '?' || c == '#'
            || c == '%')
            return false;
    }
    return true;
}

std::string idSegment(std::string_view id)
{
    if (!isPlainId(id))
        throw RelayError(RelayError::InvalidId{std::string(id)});
    QByteArray bytes(id.data(), static_cast<qsizetype>(id.size()));
    return bytes.toPercentEncoding().toStdString();
}

} // namespace varnolt::RelayAddress
