#pragma once

#include <optional>
#include <vector>

#include <QAbstractItemModel>
#include <QPointer>
#include <QWidget>

#include "core/yearend/FixedAsset.h"
#include "database/AppDatabase.h"
#include "features/YearEnd/AssetEditor.h"
#include "ui/Background.h"
#include "ui/EditTarget.h"
#include "ui/MessageBox.h"

class QLabel;
class QMenu;

class QTableView;

namespace varnolt {

class AssetTableModel;
class EmptyState;
class ErrorAlert;
class LoadingState;

// "Anläggningsregister": every fixed asset of the company with what is written off, the editor
// for new and changed assets, and deletion of an asset nothing has been written off yet.
class AssetsView : public QWidget
{
    Q_OBJECT

public:
    explicit AssetsView(AppDatabase database, QWidget* parent = nullptr);
    ~AssetsView() override;

    static QString title() { return QStringLiteral("Anläggningsregister"); }

    // "Ny inventarie"
    void newAsset();
    // Opens the editor on a target (the asset, or none for a new one); while an editor stores its
    // asset, returns that one instead.
    AssetEditor* edit(EditTarget<FixedAsset> target);
    // Asks whether to delete the asset.
    MessageBox* confirmDelete(const FixedAsset& asset);

    // The menu of the rows given; null when none of them is an asset (empty space).
    QMenu* contextMenuFor(const QModelIndexList& rows);

    const std::vector<FixedAssetStatus>& assets() const { return m_assets; }

    QTableView* table() const { return m_table; }

    EmptyState* emptyState() const { return m_empty; }

    // A busy bar stands in the table: the register has not arrived yet.
    bool showsLoading() const;

    QLabel* information() const { return m_information; }

    ErrorAlert* errorAlert() const { return m_error; }

    // An asset is being deleted: the busy line under the table says so and "Ta bort…" waits.
    bool isDeleting() const { return m_deleting; }

    AssetEditor* editor() const { return m_editor; }

    MessageBox* confirmation() const { return m_confirmation; }

    // The explanation under the table, for the calendar year of `today`.
    static QString informationText(Day today);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void delivered(std::vector<FixedAssetStatus> assets);
    const FixedAsset* firstAssetIn(const QModelIndexList& rows) const;

    AppDatabase m_database;
    std::vector<FixedAssetStatus> m_assets;
    AssetTableModel* m_model = nullptr;
    QTableView* m_table = nullptr;
    EmptyState* m_empty = nullptr;
    LoadingState* m_loading = nullptr;
    LoadingState* m_deletingState = nullptr;
    bool m_deleting = false;
    QLabel* m_information = nullptr;
    ErrorAlert* m_error = nullptr;
    QPointer<AssetEditor> m_editor;
    QPointer<MessageBox> m_confirmation;
    BackgroundWork m_background;
};

} // namespace varnolt
