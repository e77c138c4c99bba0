/*
 * Wraps each view in a Screen that carries its title and, where there is one, its subtitle,
 * toolbar actions or new-item action. The views work on the database from the request, and of
 * these screens only the VAT one is connected to the root's company changes.
 */
#include <QPointer>

#include "AreaScreens.h"
#include "features/Support/RootView.h"
#include "features/Support/Screen.h"
#include "features/Vat/VatView.h"
#include "features/YearEnd/AssetsView.h"
#include "features/YearEnd/TaxFormView.h"
#include "features/YearEnd/YearEndView.h"

// VAT, year-end, fixed assets and the tax form.

namespace varnolt {

QWidget* vatScreen(const ScreenRequest& request)
{
    auto* screen = new Screen;
    auto* view = new VatView(request.context.database, request.company, request.year);
    screen->setTitle(VatView::title());
    screen->setSubtitle(view->subtitle());
    screen->setContent(view);
    // The subtitle set above is the one at building time; this replaces it whenever the view
    // announces another.
    QObject::connect(view, &VatView::subtitleChanged, screen, &Screen::setSubtitle);
    if (request.root) {
        // With the view as context object the connection ends when the view is destroyed, so the
        // captured raw pointer is never used after that.
        QObject::connect(request.root,
                         &RootView::companyChanged,
                         view,
                         [view](const Company& company) { view->setCompany(company); });
    }
    return screen;
}

QWidget* yearEndScreen(const ScreenRequest& request)
{
    auto* screen = new Screen;
    auto* view = new YearEndView(
        request.context.database, request.year, request.onNavigate, request.context.memory);
    screen->setTitle(YearEndView::title());
    screen->setSubtitle(QString::fromStdString(request.year.title()));
    screen->setContent(view);
    return screen;
}

QWidget* assetsScreen(const ScreenRequest& request)
{
    auto* screen = new Screen;
    auto* view = new AssetsView(request.context.database);
    screen->setTitle(AssetsView::title());
    screen->setContent(view);
    // The screen keeps this action, so it holds the view through a QPointer, which turns null once
    // the view is gone; the action then does nothing.
    screen->setNewItem(
        NewItemAction{QStringLiteral("Ny inventarie"), [view = QPointer<AssetsView>(view)] {
                          if (view)
                              view->newAsset();
                      }});
    return screen;
}

QWidget* taxFormScreen(const ScreenRequest& request)
{
    auto* screen = new Screen;
    auto* view = new TaxFormView(request.context.database, request.company, request.year);
    // Asked of the built view, not the class as on the other screens, so the view must exist
    // first.
    screen->setTitle(view->formTitle());
    screen->addToolbarAction(view->exportAction());
    screen->addToolbarAction(view->pdfAction());
    screen->setContent(view);
    return screen;
}

} // namespace varnolt
