#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <QPointer>
#include <QWidget>

#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "database/AppDatabase.h"
#include "features/Support/Screen.h"
#include "features/Vouchers/VoucherJournal.h"
#include "features/Vouchers/VoucherWidgets.h"
#include "ui/Background.h"
#include "ui/LatestResult.h"
#include "ui/RunningWork.h"

class QLabel;
class QLineEdit;
class QMenu;
class QStackedWidget;
class QTableView;

namespace varnolt {

class EmptyState;
class LoadingState;
class ErrorAlert;
class PassedOverLine;
class VoucherDetailView;
class VoucherEditor;
class VoucherTableModel;

// "Verifikationer": the journal of one fiscal year, the selected voucher beside it, and the
// voucher editor for new vouchers, drafts and re-registrations after a correction. Title, year,
// search field and "Ny verifikation" sit in the shell's toolbar row; the menu item "Ny" (Ctrl+N)
// runs the same New item.
class VouchersView : public Screen
{
    Q_OBJECT

public:
    VouchersView(AppDatabase database,
                 FiscalYear year,
                 LegalForm legalForm,
                 QWidget* parent = nullptr);
    ~VouchersView() override;

    static QString screenTitle() { return QStringLiteral("Verifikationer"); }

    // "Ny verifikation": opens the editor in an open year, does nothing in a closed one.
    void newVoucher();

    bool canCreate() const { return m_journal.isYearOpen(); }

    // Opens the editor on a voucher (a draft, or a re-registration), or on a new one.
    VoucherEditor* openEditor(std::optional<VoucherDetail> value);

    VoucherEditor* editor() const { return m_editor; }

    // The context menu of a row (built, not shown); null without a target.
    QMenu* contextMenuFor(int row);

    void setUrlOpener(UrlOpener opener) { m_urlOpener = std::move(opener); }

    const VoucherJournal& journal() const { return m_journal; }

    QTableView* table() const { return m_table; }

    EmptyState* emptyState() const { return m_emptyState; }

    VoucherDetailView* detailView() const { return m_detail; }

    // The detail pane shows a voucher (not "Ingen verifikation vald").
    bool showsDetail() const;

    // The list shows a busy bar: the year's vouchers or the chart of accounts have not arrived yet.
    bool showsLoading() const;

    // Names the vouchers another program wrote in a form this one does not read, under the list.
    PassedOverLine* passedOverLine() const { return m_passedOver; }

    // What stands in the list's place when the list cannot be read (why, in Swedish); hidden
    // otherwise.
    EmptyState* refusal() const { return m_refusal; }

    // A search typed is running: its rows have not shown yet. The list keeps the rows of the last
    // search meanwhile, under a busy bar, and the window says "Söker…".
    bool isSearching() const;

    QWidget* searchingBar() const { return m_searchingBar; }

private:
    // A listing and what the search found in it, made off the main thread.
    struct Prepared
    {
        std::shared_ptr<const VoucherJournal::Listing> listing;
        std::string query;
        std::vector<const VoucherDetail*> found;
    };

    // The listing of one delivery, made once by whichever search comes first.
    struct ListingOnce
    {
        std::once_flag made;
        std::shared_ptr<const VoucherJournal::Listing> listing;
    };

    void delivered(std::shared_ptr<const Listed<VoucherDetail>> vouchers);
    // Lists the latest delivered vouchers, when new, and searches them (or, until they come, the
    // first page) for the query.
    void prepare(std::string query);
    void showPrepared(Prepared prepared);
    void setSearching(bool searching);
    void reload();
    // Highlights the selected voucher's row (none while it is not listed) and shows it.
    void followSelection();
    void showSelection();
    // The list cannot be read: why stands in its place, and nothing stays busy.
    void failed(std::exception_ptr error);
    void openDocument(const Attachment& attachment);

    AppDatabase m_database;
    LegalForm m_legalForm;
    VoucherJournal m_journal;
    VoucherTableModel* m_model = nullptr;
    // The latest delivered vouchers; null until the first delivery.
    std::shared_ptr<const std::vector<VoucherDetail>> m_delivered;
    std::shared_ptr<ListingOnce> m_deliveredListing;
    // The query typed whose rows have not shown yet.
    std::optional<std::string> m_searched;
    std::unique_ptr<RunningWork::Told> m_searchTold;
    // The list's first vouchers, read apart so that a large year shows them at once; null once
    // the whole list has come, or until the page has.
    std::shared_ptr<const VoucherJournal::Listing> m_page;
    // The first page and what it passed over.
    LatestResult<std::pair<std::shared_ptr<const VoucherJournal::Listing>, std::string>> m_pageWork;
    LatestResult<Prepared> m_prepared;
    UrlOpener m_urlOpener;
    ErrorAlert* m_alert = nullptr;
    // Copies of documents handed to the desktop's programs.
    BackgroundWork m_background;
    QPointer<VoucherEditor> m_editor;

    QLineEdit* m_search = nullptr;
    QTableView* m_table = nullptr;
    EmptyState* m_emptyState = nullptr;
    LoadingState* m_loading = nullptr;
    EmptyState* m_refusal = nullptr;
    PassedOverLine* m_passedOver = nullptr;
    QWidget* m_searchingBar = nullptr;
    QStackedWidget* m_detailStack = nullptr;
    VoucherDetailView* m_detail = nullptr;
    bool m_reloading = false;
    // The list stays busy until the year's vouchers and the chart of accounts (the lines' names,
    // an editor opened now) have both arrived.
    bool m_listed = false;
    bool m_hasAccounts = false;
};

} // namespace varnolt
