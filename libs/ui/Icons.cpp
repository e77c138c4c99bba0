/*
 * Looks symbols up in one fixed table and turns the matching row into an icon, a tinted picture or
 * a label. symbolIcon tries the desktop's theme, then the style, and keeps the result in caches
 * that last until the application's style changes. tintedSymbol tries the theme's one-colour form
 * itself and otherwise recolours symbolIcon's picture pixel by pixel; its own result is not
 * cached. The caches are plain statics without a lock, so calls belong on the main thread.
 */
#include "ui/Icons.h"

#include <algorithm>
#include <array>

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QPainter>

#include "ui/TextStyle.h"

namespace varnolt {

namespace {

// Searched from the top by exact name, so a second row for the same symbol would never be reached.
// Symbols may share a theme name and a fallback: checkmark and checkmark.seal both lead to
// emblem-default and SP_DialogApplyButton, and so look the same.
constexpr std::array table{
    SymbolIcon{"archivebox", "package-x-generic", QStyle::SP_DriveHDIcon},
    SymbolIcon{"arrow.right.circle.fill", "go-next", QStyle::SP_ArrowForward},
    SymbolIcon{"arrow.triangle.2.circlepath", "view-refresh", QStyle::SP_BrowserReload},
    SymbolIcon{"arrow.up.forward.app", "document-open", QStyle::SP_DialogOpenButton},
    SymbolIcon{"arrow.uturn.backward", "edit-undo", QStyle::SP_ArrowBack},
    SymbolIcon{"books.vertical", "x-office-address-book", QStyle::SP_FileDialogDetailedView},
    SymbolIcon{"bird", "start-here", QStyle::SP_ComputerIcon},
    SymbolIcon{"building.2", "go-home", QStyle::SP_DirHomeIcon},
    SymbolIcon{"building.columns", "applications-office", QStyle::SP_DriveNetIcon},
    SymbolIcon{"calendar", "x-office-calendar", QStyle::SP_FileDialogDetailedView},
    SymbolIcon{
        "calendar.badge.exclamationmark", "appointment-missed", QStyle::SP_MessageBoxWarning},
    SymbolIcon{"chart.bar.doc.horizontal", "x-office-spreadsheet", QStyle::SP_FileDialogListView},
    SymbolIcon{"chart.bar.xaxis", "x-office-spreadsheet", QStyle::SP_FileDialogListView},
    SymbolIcon{"checklist", "task-due", QStyle::SP_FileDialogListView},
    SymbolIcon{"checkmark", "emblem-default", QStyle::SP_DialogApplyButton},
    SymbolIcon{"checkmark.circle", "emblem-default", QStyle::SP_DialogApplyButton},
    SymbolIcon{"checkmark.circle.fill", "emblem-default", QStyle::SP_DialogApplyButton},
    SymbolIcon{"checkmark.seal", "emblem-default", QStyle::SP_DialogApplyButton},
    SymbolIcon{"chevron.right", "go-next", QStyle::SP_ArrowRight},
    SymbolIcon{"circle.fill", "media-record", QStyle::SP_MediaStop},
    SymbolIcon{"clock.arrow.circlepath", "document-open-recent", QStyle::SP_BrowserReload},
    SymbolIcon{"doc.badge.ellipsis", "accessories-text-editor", QStyle::SP_FileIcon},
    SymbolIcon{"doc.badge.plus", "document-new", QStyle::SP_FileIcon},
    SymbolIcon{"doc.richtext", "x-office-document", QStyle::SP_FileIcon},
    SymbolIcon{"doc.text", "text-x-generic", QStyle::SP_FileIcon},
    SymbolIcon{"doc.text.below.ecg", "document-properties", QStyle::SP_FileIcon},
    SymbolIcon{"doc.text.magnifyingglass", "edit-find", QStyle::SP_FileDialogContentsView},
    SymbolIcon{"doc.viewfinder", "scanner", QStyle::SP_FileDialogContentsView},
    SymbolIcon{"exclamationmark.circle.fill", "dialog-error", QStyle::SP_MessageBoxCritical},
    SymbolIcon{"exclamationmark.triangle", "dialog-warning", QStyle::SP_MessageBoxWarning},
    SymbolIcon{"exclamationmark.triangle.fill", "dialog-warning", QStyle::SP_MessageBoxWarning},
    SymbolIcon{"folder", "folder", QStyle::SP_DirIcon},
    SymbolIcon{
        "gauge.with.dots.needle.33percent", "x-office-presentation", QStyle::SP_ComputerIcon},
    SymbolIcon{"hammer", "applications-engineering", QStyle::SP_FileDialogDetailedView},
    SymbolIcon{"info.circle", "dialog-information", QStyle::SP_MessageBoxInformation},
    SymbolIcon{"iphone.gen3", "phone", QStyle::SP_ComputerIcon},
    SymbolIcon{"link", "insert-link", QStyle::SP_FileLinkIcon},
    SymbolIcon{
        "list.bullet.rectangle", "x-office-spreadsheet-template", QStyle::SP_FileDialogListView},
    SymbolIcon{"list.number", "text-x-generic-template", QStyle::SP_FileDialogListView},
    SymbolIcon{"lock.fill", "changes-prevent", QStyle::SP_MessageBoxInformation},
    SymbolIcon{"magnifyingglass", "edit-find", QStyle::SP_FileDialogContentsView},
    SymbolIcon{"minus.circle", "list-remove", QStyle::SP_DialogDiscardButton},
    SymbolIcon{"paperclip", "mail-attachment", QStyle::SP_FileLinkIcon},
    SymbolIcon{"percent", "accessories-calculator", QStyle::SP_FileDialogListView},
    SymbolIcon{"person.2", "system-users", QStyle::SP_DirHomeIcon},
    SymbolIcon{"plus", "list-add", QStyle::SP_FileDialogNewFolder},
    SymbolIcon{
        "point.3.connected.trianglepath.dotted", "network-workgroup", QStyle::SP_DriveNetIcon},
    SymbolIcon{"rectangle.stack", "edit-copy", QStyle::SP_FileDialogDetailedView},
    SymbolIcon{"scalemass", "accessories-calculator", QStyle::SP_FileDialogInfoView},
    SymbolIcon{"square.and.arrow.down", "document-save", QStyle::SP_DialogSaveButton},
    SymbolIcon{"square.and.arrow.up", "document-send", QStyle::SP_DialogSaveButton},
    SymbolIcon{"square.and.pencil", "accessories-text-editor", QStyle::SP_FileDialogDetailedView},
    SymbolIcon{"square.split.2x1", "x-office-drawing", QStyle::SP_FileDialogDetailedView},
    SymbolIcon{"text.viewfinder", "scanner", QStyle::SP_FileDialogContentsView},
    SymbolIcon{"trash", "user-trash", QStyle::SP_TrashIcon},
    SymbolIcon{"tray", "folder-documents", QStyle::SP_DriveFDIcon},
    SymbolIcon{"tray.full", "folder-documents", QStyle::SP_DriveFDIcon},
    SymbolIcon{"xmark", "window-close", QStyle::SP_DialogCloseButton},
    SymbolIcon{"xmark.circle", "edit-clear", QStyle::SP_DialogCancelButton},
    SymbolIcon{"xmark.circle.fill", "edit-clear", QStyle::SP_DialogCancelButton},
};

} // namespace

std::span<const SymbolIcon> symbolIcons()
{
    // A view of the static table, valid for as long as the program runs.
    return table;
}

QIcon symbolIcon(std::string_view symbol)
{
    // Made once per symbol and style: the style's fallback decodes its image files anew on every
    // call, some ten milliseconds of the main thread for a screen's toolbar and tabs, and on a
    // display server looks each up in the icon theme first (the sidebar's took 15 ms of the
    // window's first turn). So a fallback is made only where the theme lacks the icon, and once
    // for the symbols that share it.
    static QHash<QString, QIcon> made;
    // Keyed by the fallback's enum value, not by symbol: where the theme lacks both doc.text and
    // doc.richtext, they share one SP_FileIcon entry.
    static QHash<int, QIcon> fallbacks;
    static const QStyle* madeFor = nullptr;
    QStyle* style = QApplication::style();
    // The first call comes in here too, since madeFor starts null, and clears empty maps. After a
    // change of style both maps must go, because made also holds icons that came from the old
    // style.
    if (style != madeFor) {
        made.clear();
        fallbacks.clear();
        madeFor = style;
    }
    // The length goes along because a string_view need not end in a null character.
    const QString key = QString::fromLatin1(symbol.data(), static_cast<qsizetype>(symbol.size()));
    if (const auto found = made.constFind(key); found != made.constEnd())
        return *found;
    for (const SymbolIcon& entry : table) {
        if (entry.symbol == symbol) {
            // What QIcon::fromTheme(name, fallback) gives, without making the fallback first.
            QIcon icon = QIcon::fromTheme(QString::fromLatin1(entry.themeName));
            // An icon can be non-null and still have no picture to give, so its sizes are checked
            // as well.
            if (icon.isNull() || icon.availableSizes().isEmpty()) {
                // Indexing adds a null icon the first time, which the next lines fill in through
                // the reference; later symbols with the same fallback find it made.
                QIcon& fallback = fallbacks[static_cast<int>(entry.fallback)];
                if (fallback.isNull())
                    fallback = style->standardIcon(entry.fallback);
                icon = fallback;
            }
            made.insert(key, icon);
            return icon;
        }
    }
    // An unknown symbol is not cached, so each call for it searches the whole table again.
    return {};
}

QPixmap tintedSymbol(std::string_view symbol, int size, const QColor& color)
{
    // Device pixels per point: a size of 16 at a ratio of 2 asks for 32 by 32 pixels.
    const qreal ratio = qApp != nullptr ? qApp->devicePixelRatio() : 1.0;
    for (const SymbolIcon& entry : table) {
        if (entry.symbol != symbol)
            continue;
        // A one-colour form is drawn in the colour, outline for outline.
        const QIcon symbolic =
            QIcon::fromTheme(QString::fromLatin1(entry.themeName) + QStringLiteral("-symbolic"));
        // Leaves the loop for the recolouring below. A symbol outside the table gets there too and
        // ends as a null pixmap, since symbolIcon gives it a null icon.
        if (symbolic.isNull() || symbolic.availableSizes().isEmpty())
            break;
        QPixmap tinted = symbolic.pixmap(QSize(size, size), ratio);
        QPainter painter(&tinted);
        // SourceIn keeps the opacity already in the picture and takes the colour from the fill, so
        // soft edges stay soft.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(tinted.rect(), color);
        return tinted;
    }
    // A picture in colours keeps its light and shade, in the colour: its dark parts a darker
    // shade of it, its light parts a lighter one, never so light that the colour fades.
    QImage image = symbolIcon(symbol)
                       .pixmap(QSize(size, size), ratio)
                       .toImage()
                       .convertToFormat(QImage::Format_ARGB32);
    // ARGB32 stores colour without multiplying it by opacity, so a half-clear pixel is judged by
    // its true colour, and each pixel is one QRgb. A null image has height 0 and skips the loop.
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const double light = qGray(line[x]) / 255.0;
            // The two halves meet at light 0.5, where the factor is 0.45 + 0.55 = 1 and the colour
            // comes out unchanged. For a channel of 200, a black pixel gives 200 * 0.45 = 90 and a
            // white one 200 + 55 * 0.25 = 213.75, cut to 213.
            const auto shade = [&](int channel) {
                const double value = light < 0.5 ? channel * (0.45 + 1.1 * light)
                                                 : channel + (255 - channel) * (light - 0.5) * 0.5;
                return std::clamp(static_cast<int>(value), 0, 255);
            };
            // A shade of the row's tone, never a colour of its own.
            line[x] =
                QColor(
                    shade(color.red()), shade(color.green()), shade(color.blue()), qAlpha(line[x]))
                    .rgba();
        }
    }
    QPixmap tinted = QPixmap::fromImage(image);
    // Makes the device pixels count as points again, so the picture is not drawn enlarged on a
    // dense screen.
    tinted.setDevicePixelRatio(ratio);
    return tinted;
}

QLabel* symbolLabel(std::string_view symbol, QWidget* parent)
{
    QLabel* label = textLabel(parent);
    // Read once from the label's font, so a later change of font does not resize the mark.
    const int size = label->fontMetrics().height();
    label->setPixmap(symbolIcon(symbol).pixmap(size, size));
    label->setFixedSize(size, size);
    return label;
}

} // namespace varnolt
