#pragma once

#include <span>

#include <QIcon>
#include <QString>

#include "core/books/Company.h"

namespace varnolt {

// The screens of the main window, in declaration order (the sidebar shows them in its own order).
enum class SidebarItem {
    overview,
    attachments,
    vouchers,
    bank,
    vat,
    invoices,
    customers,
    supplierBills,
    reports,
    yearEnd,
    assets,
    taxForm,
    archive,
    history,
};

struct SidebarRow
{
    const char* section;
    // Empty for the tax-form row, whose title follows the legal form.
    const char* title;
    // The icon's symbol name (see ui/Icons.h).
    const char* icon;
    SidebarItem item;
};

// The rows in sidebar order, grouped by section ("Bokföring", "Fakturering", "Bokslut").
std::span<const SidebarRow> sidebarRows();

// The row's title: the tax form's for `taxForm` ("INK2" or "NE-bilaga").
QString sidebarTitle(const SidebarRow& row, LegalForm legalForm);

// The row's icon from the desktop theme, with a style icon where the theme has none.
QIcon sidebarIcon(const SidebarRow& row);

} // namespace varnolt
