/*
 * Builds a popup of fixed texts about the relay server, with a link to the terms, and places it
 * next to the widget that opened it. The constructor lays out the labels and wires the link to the
 * desktop hand-off. showBeside then measures the popup, asks placement for a position and shows
 * it. placement works on plain rectangles and reads no window state, so it can be checked without
 * a screen.
 */
#include "features/Connections/ServerInfo.h"

#include <algorithm>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include "features/Support/RelayConnection.h"
#include "ui/TextStyle.h"

namespace varnolt {

ServerInfo::ServerInfo(QWidget* parent, HandoffFailed failed)
    : QFrame(parent, Qt::Popup)
{
    // Closing the popup deletes it, so a caller must not keep a plain pointer to it past that.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    // The width is fixed so that the wrapped labels decide only the height.
    setFixedWidth(340);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    auto text = [&](const QString& content) {
        auto* label = textLabel(content);
        label->setWordWrap(true);
        column->addWidget(label);
        return label;
    };
    QLabel* title = text(QStringLiteral("Varnolts server"));
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    text(QStringLiteral("Servern (%1) förmedlar kontakten mellan datorn och AI-tjänster på webben "
                        "och telefonens kamera. Bokföringen lagras inte där: allt läses och sparas "
                        "på datorn.")
             .arg(hostName()));
    text(QStringLiteral("Det som skickas när datorn är avstängd ligger kvar tills datorn hämtar "
                        "det. Filer raderas när datorn har dem, och senast efter 7 dagar."));
    text(QStringLiteral("Kopplingar finns kvar tills du kopplar från dem. En telefon som inte "
                        "använts på 6 månader kopplas från av sig själv. Inga loggar med innehåll "
                        "sparas."));
    auto* link = textLabel(QStringLiteral("<a href=\"%1\">Villkor och integritet</a>")
                               .arg(termsAddress().toHtmlEscaped()));
    link->setObjectName(QStringLiteral("termsLink"));
    link->setTextFormat(Qt::RichText);
    // Opened by our own hand-off, which says so when no browser opens.
    connect(link, &QLabel::linkActivated, this, [failed = std::move(failed)](const QString& url) {
        openWithDesktop(QUrl(url), failed);
    });
    column->addWidget(link);
}

void ServerInfo::showBeside(const QWidget* anchor)
{
    const QRect area(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    // screenAt gives null when the anchor's centre lies on no screen, for instance in a window
    // dragged partly outside; the anchor's own screen is used then.
    const QScreen* screen = QGuiApplication::screenAt(area.center());
    if (!screen)
        screen = anchor->screen();
    // Has to come before size() is read, or the placement would be worked out from a size that
    // does not yet fit the texts.
    adjustSize();
    move(placement(area, size(), screen->availableGeometry()));
    show();
}

QPoint ServerInfo::placement(const QRect& anchor, const QSize& size, const QRect& screen)
{
    constexpr int gap = 4;
    // An anchor spanning x 1800 to 1829 on a 1920 pixel screen puts a 340 wide popup at 1834. It
    // would end at 2174, so it moves to 1800 - 4 - 340 = 1456. When neither side has room, x stays
    // after the anchor and the clamp below pulls it back, over the anchor if need be.
    int x = anchor.right() + 1 + gap;
    if (x + size.width() > screen.right() + 1
        && anchor.left() - gap - size.width() >= screen.left())
        x = anchor.left() - gap - size.width();
    int y = anchor.center().y() - size.height() / 2;
    // Onto the screen; a popup larger than the screen keeps its top-left corner on it.
    x = std::max(screen.left(), std::min(x, screen.right() + 1 - size.width()));
    y = std::max(screen.top(), std::min(y, screen.bottom() + 1 - size.height()));
    return {x, y};
}

QString ServerInfo::hostName()
{
    return QUrl(QString::fromLatin1(RelayConnection::builtInAddress())).host();
}

QString ServerInfo::termsAddress()
{
    return QStringLiteral("https://varnolt.se/villkor");
}

} // namespace varnolt
