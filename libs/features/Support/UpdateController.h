#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QWidget;

namespace varnolt {

// "Sök efter uppdateringar…": reads the update feed whose address the settings hold (its first
// line is the newest version), compares it with this version and says what it found.
class UpdateController : public QObject
{
    Q_OBJECT

public:
    // The settings key of the feed address.
    static constexpr const char* feedKey = "uppdateringar/flöde";

    explicit UpdateController(QObject* parent = nullptr);

    // The feed address from the settings; absent when none is set.
    static std::optional<QUrl> feedAddress();

    // Whether `offered` is a later version than `running` ("1.10.0" after "1.9.2"). Text that is
    // not a version is never later.
    static bool isNewer(std::string_view offered, std::string_view running);

    // The answer to the user for a feed body (or a failure text).
    static QString answer(const std::optional<std::string>& feedBody,
                          const QString& failure,
                          std::string_view running);

    // Asks the feed and calls back with the answer on the main thread; also emits answered.
    void check(const std::optional<QUrl>& feed);
    // Asks and shows the answer in a message window over `parent`.
    void checkAndShow(QWidget* parent);

signals:
    void answered(const QString& text);

private:
    QNetworkAccessManager* m_network = nullptr;
};

} // namespace varnolt
