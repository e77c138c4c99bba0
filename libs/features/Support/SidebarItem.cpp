#include "features/Support/SidebarItem.h"

#include <array>

#include <QApplication>
#include <QStyle>

#include "core/books/LegalFormRules.h"

namespace varnolt {

std::span<const SidebarRow> sidebarRows()
{
    static constexpr std::array<SidebarRow, 14> rows{{
        {"Bokföring", "Översikt", "utilities-system-monitor", SidebarItem::overview},
        {"Bokföring", "Underlag", "mail-folder-inbox", SidebarItem::attachments},
        {"Bokföring", "Verifikationer", "text-x-generic", SidebarItem::vouchers},
        {"Bokföring", "Bank", "x-office-address-book", SidebarItem::bank},
        {"Bokföring", "Moms", "accessories-calculator", SidebarItem::vat},
        {"Bokföring", "Rapporter", "x-office-spreadsheet", SidebarItem::reports},
        {"Bokföring", "Historik", "document-open-recent", SidebarItem::history},
        {"Fakturering", "Fakturor", "x-office-document", SidebarItem::invoices},
        {"Fakturering", "Kunder", "system-users", SidebarItem::customers},
        {"Fakturering", "Leverantörsfakturor", "edit-find", SidebarItem::supplierBills},
        {"Bokslut", "Bokslut", "task-due", SidebarItem::yearEnd},
        {"Bokslut", "Anläggningsregister", "applications-engineering", SidebarItem::assets},
        {"Bokslut", "", "document-properties", SidebarItem::taxForm},
        {"Bokslut", "Export och arkiv", "package-x-generic", SidebarItem::archive},
    }};
    return rows;
}

QString sidebarTitle(const SidebarRow& row, LegalForm legalForm)
{
    if (row.item == SidebarItem::taxForm) {
        const std::string_view text = title(rules(legalForm).taxForm());
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    return QString::fromUtf8(row.title);
}

QIcon sidebarIcon(const SidebarRow& row)
{
    return QIcon::fromTheme(QString::fromLatin1(row.icon),
                            qApp->style()->standardIcon(QStyle::SP_FileIcon));
}

} // namespace varnolt
