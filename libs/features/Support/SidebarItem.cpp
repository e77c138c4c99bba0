/*
 * Holds the sidebar's fixed table of rows and turns a row into the title and icon to display.
 * Titles come straight from the table, except the tax form's, which is looked up from the legal
 * form on each call.
 */
#include "features/Support/SidebarItem.h"

#include <array>

#include "core/books/LegalFormRules.h"
#include "ui/Icons.h"

namespace varnolt {

std::span<const SidebarRow> sidebarRows()
{
    // Static storage keeps the returned span valid after the call. Find a row by its `item`, not
    // by the enum's value: `history` is seventh here but last in the enum.
    static constexpr std::array<SidebarRow, 14> rows{{
        {"Bokföring", "Översikt", "gauge.with.dots.needle.33percent", SidebarItem::overview},
        {"Bokföring", "Underlag", "tray.full", SidebarItem::attachments},
        {"Bokföring", "Verifikationer", "doc.text", SidebarItem::vouchers},
        {"Bokföring", "Bank", "building.columns", SidebarItem::bank},
        {"Bokföring", "Moms", "percent", SidebarItem::vat},
        {"Bokföring", "Rapporter", "chart.bar.doc.horizontal", SidebarItem::reports},
        {"Bokföring", "Historik", "clock.arrow.circlepath", SidebarItem::history},
        {"Fakturering", "Fakturor", "doc.richtext", SidebarItem::invoices},
        {"Fakturering", "Kunder", "person.2", SidebarItem::customers},
        {"Fakturering",
         "Leverantörsfakturor",
         "doc.text.magnifyingglass",
         SidebarItem::supplierBills},
        {"Bokslut", "Bokslut", "checklist", SidebarItem::yearEnd},
        {"Bokslut", "Anläggningsregister", "hammer", SidebarItem::assets},
        {"Bokslut", "", "doc.text.below.ecg", SidebarItem::taxForm},
        {"Bokslut", "Export och arkiv", "archivebox", SidebarItem::archive},
    }};
    return rows;
}

QString sidebarTitle(const SidebarRow& row, LegalForm legalForm)
{
    if (row.item == SidebarItem::taxForm) {
        const std::string_view text = title(rules(legalForm).taxForm());
        // The length is passed along because a string_view need not end in a null character,
        // unlike the table's literals below.
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    return QString::fromUtf8(row.title);
}

QIcon sidebarIcon(const SidebarRow& row)
{
    return symbolIcon(row.icon);
}

} // namespace varnolt
