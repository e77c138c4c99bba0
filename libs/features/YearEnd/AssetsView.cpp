/*
 * Lists the fixed assets in a table and lets the user add, change and delete them. An observation
 * of the database hands its rows to delivered(), which replaces m_assets; the table model holds
 * only a pointer to that vector. Double click and context menu find their asset through
 * firstAssetIn() and go on to edit() or confirmDelete(). Both write to the database off the main
 * thread and leave m_assets alone, so the rows change in delivered() and nowhere else.
 */
#include "features/YearEnd/AssetsView.h"

#include <QAbstractButton>
#include <QAbstractTableModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "features/YearEnd/AssetEditor.h"
#include "ui/EmptyState.h"
#include "ui/ErrorAlert.h"
#include "ui/ItemViews.h"
#include "ui/LoadingState.h"
#include "ui/MessageBox.h"
#include "ui/MoneyField.h"
#include "ui/ObservationRunner.h"
#include "ui/TextStyle.h"

namespace varnolt {

// The register's rows: one per asset, in the order the observation delivers.
class AssetTableModel : public QAbstractTableModel
{
public:
    // The order is the order on screen. `columns` is the count and has to stay last.
    enum Column { name, account, acquired, cost, accumulated, bookValue, life, columns };

    explicit AssetTableModel(QObject* parent)
        : QAbstractTableModel(parent)
    {}

    // The vector is borrowed, not copied: it has to outlive its use here and must not change while
    // it is set. The reset makes the view forget its current row and selection, which delivered()
    // has to restore.
    void setAssets(const std::vector<FixedAssetStatus>* assets)
    {
        beginResetModel();
        m_assets = assets;
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A valid parent means a cell, and cells in a flat table have no children. Without a
        // vector there are no rows.
        return parent.isValid() || !m_assets ? 0 : static_cast<int>(m_assets->size());
    }

    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : columns;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Leaves the vertical header without text; the base class would number the rows.
        if (orientation != Qt::Horizontal)
            return {};
        if (role == Qt::TextAlignmentRole) {
            // Numbers stand right, over their figures.
            const bool number = section == cost || section == accumulated || section == bookValue
                                || section == life;
            return QVariant::fromValue(number ? Qt::AlignRight | Qt::AlignVCenter
                                              : Qt::AlignLeft | Qt::AlignVCenter);
        }
        if (role != Qt::DisplayRole)
            return {};
        switch (section) {
        case name:
            return QStringLiteral("Inventarie");
        case account:
            return QStringLiteral("Konto");
        case acquired:
            return QStringLiteral("Anskaffad");
        case cost:
            return QStringLiteral("Anskaffningsvärde");
        case accumulated:
            return QStringLiteral("Avskrivet");
        case bookValue:
            return QStringLiteral("Bokfört värde");
        case life:
            return QStringLiteral("År");
        default:
            return {};
        }
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || !m_assets)
            return {};
        // The row is not checked against the size. An index made before a reset must therefore not
        // be used after it.
        const FixedAssetStatus& status = (*m_assets)[static_cast<std::size_t>(index.row())];
        const FixedAsset& asset = status.asset;
        const int column = index.column();
        // Set for the three money columns only. The roles below take its presence as the sign of a
        // money cell, for the text, the alignment and the colour of a negative amount.
        std::optional<Money> amount;
        if (column == cost)
            amount = asset.cost;
        else if (column == accumulated)
            amount = status.accumulated();
        else if (column == bookValue)
            amount = status.bookValue();
        switch (role) {
        case Qt::DisplayRole:
            if (amount)
                return QString::fromStdString(amount->formattedAmount());
            switch (column) {
            case name:
                return QString::fromStdString(asset.name);
            case account:
                return QString::number(asset.account);
            case acquired:
                return QString::fromStdString(asset.acquisitionDate.description());
            case life:
                return QString::number(asset.usefulLifeYears);
            default:
                return {};
            }
        case Qt::ToolTipRole:
            // A long name is shortened in its column, whole on hover.
            if (column == name)
                return QString::fromStdString(asset.name);
            return {};
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(amount || column == life ? Qt::AlignRight | Qt::AlignVCenter
                                                                : Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::ForegroundRole:
            if (amount && *amount < Money::zero)
                return toneColor(Tone::alert);
            // An asset sold or scrapped stays in the register with its name dimmed.
            if (column == name && asset.disposedDate)
                return secondaryColor();
            return {};
        case Qt::FontRole:
            // Accounts, days and years get the same font as the amounts; only the name keeps the
            // view's own.
            if (column != name)
                return amountFont(QFont());
            return {};
        // The id is the same in each column, so any cell of a row is enough to find its asset
        // again after the rows have been replaced.
        case Qt::UserRole:
            return QString::fromStdString(asset.id.text());
        default:
            return {};
        }
    }

private:
    // Null while the rows are being exchanged, and the table is then empty.
    const std::vector<FixedAssetStatus>* m_assets = nullptr;
};

AssetsView::AssetsView(AppDatabase database, QWidget* parent)
    : QWidget(parent)
    , m_database(std::move(database))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* tableBox = new QWidget(this);
    auto* stack = new QGridLayout(tableBox);
    stack->setContentsMargins(0, 0, 0, 0);
    m_model = new AssetTableModel(this);
    // The address of the member stays the same for the life of the view; only its content is
    // replaced, in delivered().
    m_model->setAssets(&m_assets);
    m_table = new QTableView(tableBox);
    m_table->setModel(m_model);
    setUpListTable(m_table);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    // Numbers, days and amounts take what they need, kept apart; the asset's name gives way.
    spaceColumns(m_table);
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionsClickable(false);
    // The mode for all sections comes first, or it would undo the stretch of the name column. The
    // model has to be set before both, because the header has no sections without it.
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(AssetTableModel::name, QHeaderView::Stretch);
    stack->addWidget(m_table, 0, 0);
    m_empty =
        new EmptyState("hammer",
                       QStringLiteral("Inga inventarier"),
                       QStringLiteral("Inventarier som skrivs av över flera år läggs in här."),
                       tableBox);
    // It lies on top of the table, so the mouse has to pass through to what is below.
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    // "Inga inventarier" only once the register has been read; a busy bar until then.
    m_empty->hide();
    // Table, empty state and busy bar share one grid cell and cover each other; delivered()
    // decides which of the last two shows.
    stack->addWidget(m_empty, 0, 0);
    m_loading = new LoadingState(tableBox);
    stack->addWidget(m_loading, 0, 0);
    layout->addWidget(tableBox, 1);

    m_deletingState = new LoadingState(QStringLiteral("Tar bort inventarien…"), this);
    m_deletingState->setContentsMargins(14, 10, 14, 0);
    m_deletingState->hide();
    layout->addWidget(m_deletingState);

    m_information = textLabel(this);
    m_information->setWordWrap(true);
    setSecondary(m_information);
    m_information->setContentsMargins(14, 14, 14, 14);
    layout->addWidget(m_information);
    m_information->setText(informationText(Day::today(m_database.clock())));

    connect(m_table, &QTableView::customContextMenuRequested, this, [this](const QPoint& point) {
        // The point is in the viewport's coordinates, which indexAt() expects and the viewport
        // maps to the screen. Below the last row the index is invalid, the list is empty and no
        // menu appears.
        const QModelIndex index = m_table->indexAt(point);
        QMenu* menu = contextMenuFor(index.isValid() ? QModelIndexList{index} : QModelIndexList{});
        if (menu)
            menu->popup(m_table->viewport()->mapToGlobal(point));
    });
    connect(m_table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (const FixedAsset* asset = firstAssetIn({index}))
            edit(EditTarget<FixedAsset>::make(*asset));
    });

    // Created before the observation starts, because the failure sink is handed this alert.
    m_error = new ErrorAlert(this);
    const AppDatabase db = m_database;
    ObservationRunner::observe(
        this,
        [db] { return db.observeAssets(); },
        m_loading->failureSink(m_error, QStringLiteral("Inventarierna kan inte visas")),
        [this](std::vector<FixedAssetStatus> assets) { delivered(std::move(assets)); });
}

AssetsView::~AssetsView() = default;

bool AssetsView::showsLoading() const
{
    // Asks for the bar's own state. isVisible() would also be false whenever the view itself is
    // not on screen, even with the register still unread.
    return !m_loading->isHidden();
}

QString AssetsView::informationText(Day today)
{
    // The limit and the year named in the text come from the same day, so they cannot disagree.
    const std::int64_t year = today.year();
    return QString::fromStdString(
        "Inventarier som kostar mindre än ett halvt prisbasbelopp ("
        + FixedAsset::directExpenseLimit(year).formatted() + " år " + std::to_string(year)
        + ") eller håller under tre år får kostnadsföras direkt på 5410. Dyrare inventarier "
          "bokförs på 1220 med mallen \u201DInventarie som skrivs av\u201D och läggs in här; "
          "avskrivningen bokförs vid bokslutet.");
}

// The text names the current year and its limit. Setting it again on each showing keeps it right
// when the program stays open past New Year.
void AssetsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_information->setText(informationText(Day::today(m_database.clock())));
}

void AssetsView::delivered(std::vector<FixedAssetStatus> assets)
{
    // Remembered by id and read before the reset, which clears the current index. A row number
    // would not do: an asset added above the selected one moves it from row 2 to row 3.
    const QString selected = m_table->currentIndex().isValid()
                                 ? m_table->currentIndex().data(Qt::UserRole).toString()
                                 : QString();
    // The model lets go of the vector before it is replaced, so a view asking in between sees no
    // rows instead of a half-moved list.
    m_model->setAssets(nullptr);
    m_assets = std::move(assets);
    m_model->setAssets(&m_assets);
    m_loading->hide();
    m_empty->setVisible(m_assets.empty());
    // If the selected asset is gone, nothing matches and no row is selected.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (!selected.isEmpty() && m_model->index(row, 0).data(Qt::UserRole) == selected)
            m_table->selectRow(row);
    }
}

// Goes through the register first and the given rows second, so the topmost asset wins whatever
// the order of the rows: for rows 5 and 2 it is the one in row 2. The pointer leads into m_assets
// and holds only until the next delivery. Null when no row matches.
const FixedAsset* AssetsView::firstAssetIn(const QModelIndexList& rows) const
{
    for (const FixedAssetStatus& status : m_assets) {
        const QString id = QString::fromStdString(status.asset.id.text());
        for (const QModelIndex& index : rows) {
            if (index.isValid() && index.model() == m_model && index.data(Qt::UserRole) == id)
                return &status.asset;
        }
    }
    return nullptr;
}

// Built but not shown, so the caller has to pop it up; it deletes itself when closed. Null when
// the rows hold no asset.
QMenu* AssetsView::contextMenuFor(const QModelIndexList& rows)
{
    const FixedAsset* found = firstAssetIn(rows);
    if (!found)
        return nullptr;
    // Copied, because a delivery can replace m_assets while the menu is open and leave the pointer
    // dangling.
    const FixedAsset asset = *found;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(QStringLiteral("Redigera…")), &QAction::triggered, this, [this, asset] {
        edit(EditTarget<FixedAsset>::make(asset));
    });
    QAction* remove = menu->addAction(QStringLiteral("Ta bort…"));
    // Settled when the menu is built; confirmDelete() asks again once the button is pressed.
    remove->setEnabled(!isDeleting());
    connect(remove, &QAction::triggered, this, [this, asset] { confirmDelete(asset); });
    return menu;
}

void AssetsView::newAsset()
{
    edit(EditTarget<FixedAsset>::make(std::nullopt));
}

// Returns the sheet now open, which is not always one for `target`: while another asset is being
// stored, that sheet is returned and `target` is dropped.
AssetEditor* AssetsView::edit(EditTarget<FixedAsset> target)
{
    // A sheet storing its asset stays; one is open at a time.
    if (m_editor && m_editor->isSaving())
        return m_editor;
    // Nothing is being stored at this point, so AssetEditor::reject() lets the sheet close. What
    // was typed in it is lost.
    if (m_editor)
        m_editor->close();
    const AppDatabase db = m_database;
    // The save function carries its own AppDatabase and runs off the main thread. An exception
    // from it ends up in the sheet's alert, not in this view's.
    auto* editor = new AssetEditor(
        std::move(target.value),
        [db](const FixedAsset& asset) { db.save(asset); },
        m_database.clock(),
        this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    m_editor = editor;
    editor->open();
    return editor;
}

// Returns at once with the box open; the answer comes later through buttonClicked.
MessageBox* AssetsView::confirmDelete(const FixedAsset& asset)
{
    MessageBox* box =
        messageBox(this,
                   MessageBox::Warning,
                   QStringLiteral("Ta bort inventarien?"),
                   QStringLiteral("Ta bort inventarien?"),
                   QStringLiteral("Går bara om inga avskrivningar är bokförda. Är den "
                                  "såld eller utrangerad, markera det i stället."),
                   Confirmation::destructive);
    QAbstractButton* remove =
        box->addButton(QStringLiteral("Ta bort ") + QString::fromStdString(asset.name),
                       MessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Avbryt"), MessageBox::RejectRole);
    const AppDatabase db = m_database;
    // Taken by value, since `asset` may be gone when the button is pressed.
    const Uuid id = asset.id;
    connect(
        box, &MessageBox::buttonClicked, this, [this, remove, db, id](QAbstractButton* clicked) {
            // Any button but "Ta bort" leaves the asset alone. A deletion can also have started
            // after this box was opened, so that is asked again here.
            if (clicked != remove || isDeleting())
                return;
            m_deleting = true;
            m_deletingState->show();
            // The second function runs after success as well, then with a null error, so the busy
            // state ends either way. After a refusal the asset is still listed and the alert says
            // why.
            m_background.write([db, id] { db.deleteAsset(id); },
                               [this](std::exception_ptr error) {
                                   m_deleting = false;
                                   m_deletingState->hide();
                                   if (error)
                                       m_error->setError(
                                           error, QStringLiteral("Kan inte ta bort inventarien"));
                               });
        });
    m_confirmation = box;
    box->open();
    return box;
}

} // namespace varnolt
