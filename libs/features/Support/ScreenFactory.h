#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QWidget>

#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "features/Support/SidebarItem.h"
#include "features/Support/WindowContext.h"

namespace varnolt {

class RootView;

// Everything a screen of the detail column is built with.
struct ScreenRequest
{
    SidebarItem item = SidebarItem::overview;
    const WindowContext& context;
    // The latest company row; screens that follow it connect to RootView::companyChanged.
    const Company& company;
    const FiscalYear& year;
    // Every fiscal year, newest first.
    const std::vector<FiscalYear>& years;
    // Switches the window to another screen, as a click on its sidebar row would.
    std::function<void(SidebarItem)> onNavigate;
    RootView* root = nullptr;
};

// How the shell gets the areas' screens; apps/desktop fills it. An empty hook, or one that
// returns null, shows a placeholder.
struct ScreenFactory
{
    // The screen of a sidebar item for one fiscal year.
    std::function<QWidget*(const ScreenRequest&)> screen;
    // The first-run set-up, shown while the database holds no company.
    std::function<QWidget*(const WindowContext&)> setup;
    // The settings window's content.
    std::function<QWidget*(const WindowContext&)> settings;
    // The voucher editor sheet, for screens that book through it; handed down in WindowContext.
    VoucherEditorOpener voucherEditor;
    // The phone-camera sheet, for the inbox; handed down in WindowContext.
    PhoneCameraOpener phoneCameraSheet;
};

} // namespace varnolt
