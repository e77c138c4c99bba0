/*
 * Lists the booking templates by category and lets the user create, edit, delete and switch them
 * on or off. Data comes in one way: an observation of the database calls delivered(), which
 * refills the model and restores the selection. Changes go out another way, as background writes
 * through the action bar or the editor sheet, and the list is not touched by them; it shows a
 * change once the observation delivers again. Rows are tied to templates by id, since each
 * delivery replaces every row.
 */
#include "features/Settings/TemplatesView.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "features/Settings/SettingsActionBar.h"
#include "ui/ErrorAlert.h"
#include "ui/Icons.h"
#include "ui/ItemViews.h"
#include "ui/MessageBox.h"
#include "ui/MoneyField.h"
#include "ui/ObservationRunner.h"
#include "ui/QtText.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

// Holds the template's id as text on the cells of a template row. Category headings have none,
// which is how the code tells them apart.
constexpr int idRole = Qt::UserRole + 1;

} // namespace

TemplatesModel::TemplatesModel(Toggle toggled, QObject* parent)
    : QStandardItemModel(parent)
    , m_toggled(std::move(toggled))
{
    setHorizontalHeaderLabels(
        {QStringLiteral("Namn"), QStringLiteral("Rader"), QStringLiteral("Aktiv")});
}

// Gives the lines in order, debit as D and credit as K: a template with 6110 and 2641 in debit and
// 1930 in credit reads "D 6110  D 2641  K 1930". Without lines the text is empty.
std::string TemplatesModel::summary(const BookingTemplate& bookingTemplate)
{
    std::string text;
    for (const TemplateLine& line : bookingTemplate.lines) {
        if (!text.empty())
            text += "  ";
        text += line.side == TemplateLine::Side::debit ? "D " : "K ";
        text += std::to_string(line.account);
    }
    return text;
}

void TemplatesModel::setTemplates(const std::vector<BookingTemplate>& templates)
{
    // templateAt() looks ids up in this copy, so it has to be replaced together with the rows.
    m_templates = templates;
    // Removes the rows but keeps the column headers set in the constructor, which clear() would
    // drop as well.
    removeRows(0, rowCount());
    const QColor secondary = secondaryColor();
    // The outer loop sets the order of the headings, and within one the templates keep the order
    // they were delivered in.
    for (const TemplateCategory category : allTemplateCategories) {
        QStandardItem* section = nullptr;
        for (const BookingTemplate& bookingTemplate : templates) {
            if (bookingTemplate.category != category)
                continue;
            // The heading is made at the first template found for it, so a category without
            // templates does not appear.
            if (section == nullptr) {
                section = new QStandardItem(qs(title(category)));
                // Enabled but not selectable, so the selection can only rest on a template.
                section->setFlags(Qt::ItemIsEnabled);
                QFont bold = section->font();
                bold.setBold(true);
                section->setFont(bold);
                appendRow({section, new QStandardItem, new QStandardItem});
            }
            const QString id = QString::fromStdString(bookingTemplate.id.text());
            auto* name = new QStandardItem(QString::fromStdString(bookingTemplate.name));
            if (!bookingTemplate.isActive)
                name->setForeground(secondary);
            auto* lines = new QStandardItem(QString::fromStdString(summary(bookingTemplate)));
            lines->setFont(textFont(TextStyle::caption, amountFont(lines->font())));
            lines->setForeground(secondary);
            auto* active = new QStandardItem;
            active->setCheckable(true);
            active->setCheckState(bookingTemplate.isActive ? Qt::Checked : Qt::Unchecked);
            active->setToolTip(QStringLiteral("Aktiv"));
            for (QStandardItem* item : {name, lines, active}) {
                // Set on all three cells, so the template is found whichever column is clicked.
                item->setData(id, idRole);
                // This stops text editing only; the check box is governed by its own flag and
                // still reacts to clicks.
                item->setEditable(false);
            }
            section->appendRow({name, lines, active});
        }
    }
}

// Returns a copy of the template behind a cell. An invalid index and a category heading both lack
// an id and give nothing.
std::optional<BookingTemplate> TemplatesModel::templateAt(const QModelIndex& index) const
{
    const QString id = index.data(idRole).toString();
    if (id.isEmpty())
        return std::nullopt;
    for (const BookingTemplate& bookingTemplate : m_templates)
        if (QString::fromStdString(bookingTemplate.id.text()) == id)
            return bookingTemplate;
    return std::nullopt;
}

std::vector<std::pair<QString, QStringList>> TemplatesModel::sections() const
{
    std::vector<std::pair<QString, QStringList>> result;
    for (int row = 0; row < rowCount(); ++row) {
        const QStandardItem* section = item(row, 0);
        QStringList names;
        for (int child = 0; child < section->rowCount(); ++child)
            names << section->child(child, 0)->text();
        result.emplace_back(section->text(), names);
    }
    return result;
}

// A click on the check box arrives here. It is passed on as a request to store the template and
// false is returned without calling the base class, so the box does not move by itself. A failed
// write then leaves nothing to undo. Filling the model does not come this way, because the items
// are set directly.
bool TemplatesModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role == Qt::CheckStateRole && index.column() == Column::activeColumn) {
        // `switched` is a copy, so the stored list keeps the old state until the next delivery.
        if (auto switched = templateAt(index)) {
            switched->isActive = value.toInt() == Qt::Checked;
            // The row shows the stored template until the list comes back.
            m_toggled(*switched);
        }
        return false;
    }
    return QStandardItemModel::setData(index, value, role);
}

TemplatesView::TemplatesView(AppDatabase database, QWidget* parent)
    : QWidget(parent)
    , m_database(std::move(database))
{
    // Made first because both observations below report their errors to it.
    m_alert = new ErrorAlert(this);

    // setActive() needs m_bar, which is set further down. That works because the callback runs on
    // a click, not while the view is being built.
    m_model = new TemplatesModel(
        [this](const BookingTemplate& switched) { setActive(switched, switched.isActive); }, this);
    m_tree = new QTreeView;
    m_tree->setModel(m_model);
    m_tree->setRootIsDecorated(false);
    // The categories stay open: they cannot be folded by hand, and a double-click is kept for
    // opening the editor.
    m_tree->setItemsExpandable(false);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setExpandsOnDoubleClick(false);
    m_tree->setUniformRowHeights(true);
    QHeaderView* header = m_tree->header();
    // Otherwise the last column would take up spare width in spite of its fixed size, and the name
    // column could not have it all.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(TemplatesModel::nameColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(TemplatesModel::summaryColumn, QHeaderView::Interactive);
    header->setSectionResizeMode(TemplatesModel::activeColumn, QHeaderView::Fixed);
    header->resizeSection(TemplatesModel::summaryColumn, 260);
    header->resizeSection(TemplatesModel::activeColumn, 50);
    showContextMenus(m_tree, [this](const QModelIndex& index) {
        const auto found = m_model->templateAt(index);
        return contextMenuFor(found ? std::optional(found->id) : std::nullopt);
    });
    connect(m_tree, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        // A double-click on a category heading finds no template and does nothing.
        if (const auto found = m_model->templateAt(index))
            openEditor(*found);
    });

    auto* bar = new SettingsActionBar;
    m_bar = bar;
    m_new = new QPushButton(symbolIcon("plus"), QStringLiteral("Ny mall"));
    bar->row()->addWidget(m_new);
    bar->row()->addStretch();
    auto* hint = textLabel(QStringLiteral("Dubbelklicka på en mall för att ändra den."));
    setSecondary(hint);
    bar->row()->addWidget(hint);
    connect(m_new, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
    connect(bar, &SettingsActionBar::workingChanged, m_new, [this](bool working) {
        m_new->setEnabled(!working);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SettingsActionBar::tab(m_tree, bar));

    ObservationRunner::observe(
        this,
        [observed = m_database] { return observed.observeTemplates(); },
        m_alert->sink(),
        [this](std::vector<BookingTemplate> templates) { delivered(std::move(templates)); });
    // The accounts are only kept for the next editor. A sheet that is already open works with the
    // copy it was given.
    ObservationRunner::observe(
        this,
        [observed = m_database] { return observed.observeAccounts(); },
        m_alert->sink(),
        [this](std::vector<Account> accounts) { m_accounts = std::move(accounts); });
}

// Replaces the list and puts the selection back on the same template, even if it has moved to
// another row or category.
void TemplatesView::delivered(std::vector<BookingTemplate> templates)
{
    // Has to be read before the model is refilled, because that removes the rows the current index
    // points to.
    std::optional<BookingTemplate> selected;
    if (const QModelIndex current = m_tree->currentIndex(); current.isValid())
        selected = m_model->templateAt(current);
    m_templates = std::move(templates);
    m_model->setTemplates(m_templates);
    // New rows start out folded, and the user has no way to unfold them.
    m_tree->expandAll();
    // Lets each heading run across all three columns. The view keeps this per row, so it is set
    // again for the new rows.
    for (int row = 0; row < m_model->rowCount(); ++row)
        m_tree->setFirstColumnSpanned(row, QModelIndex(), true);
    if (selected) {
        const QModelIndex index = indexOf(selected->id);
        // A template that has been deleted has no index, and the old selection is then not
        // restored.
        if (index.isValid())
            m_tree->setCurrentIndex(index);
    }
}

// Searches the two levels, headings and the templates under them, and gives the name cell. The
// index is invalid when the id is not listed, and does not outlive the next delivery.
QModelIndex TemplatesView::indexOf(const Uuid& id) const
{
    const QString text = QString::fromStdString(id.text());
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex section = m_model->index(row, 0);
        for (int child = 0; child < m_model->rowCount(section); ++child) {
            const QModelIndex index = m_model->index(child, 0, section);
            if (index.data(idRole).toString() == text)
                return index;
        }
    }
    return {};
}

std::optional<BookingTemplate> TemplatesView::find(const Uuid& id) const
{
    for (const BookingTemplate& bookingTemplate : m_templates)
        if (bookingTemplate.id == id)
            return bookingTemplate;
    return std::nullopt;
}

// Opens the sheet for a given template, or for a new one when there is none, and returns while it
// is still open. The sheet deletes itself on closing, so the returned pointer must not be used
// after that.
TemplateEditor* TemplatesView::openEditor(std::optional<BookingTemplate> bookingTemplate)
{
    // The callback holds its own database handle and not the view, because the editor runs it off
    // the main thread. An exception from the save is shown by the sheet.
    auto* editor = new TemplateEditor(
        std::move(bookingTemplate),
        m_accounts,
        [database = m_database](const BookingTemplate& edited) { database.save(edited); },
        this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    m_editor = editor;
    editor->open();
    return editor;
}

// Gives no menu for a heading or for an id missing from the last delivery. The actions hold a copy
// of the template, so a delivery while the menu is open does not change what they act on.
QMenu* TemplatesView::contextMenuFor(std::optional<Uuid> id)
{
    if (!id)
        return nullptr;
    const auto found = find(*id);
    if (!found)
        return nullptr;
    auto* menu = new QMenu(this);
    const BookingTemplate& bookingTemplate = *found;
    menu->addAction(QStringLiteral("Redigera…"), this, [this, bookingTemplate] {
        openEditor(bookingTemplate);
    });
    menu->addAction(QStringLiteral("Ta bort…"), this, [this, bookingTemplate] {
        askToDelete(bookingTemplate);
    });
    return menu;
}

void TemplatesView::askToDelete(const BookingTemplate& bookingTemplate)
{
    MessageBox* box = messageBox(
        this,
        MessageBox::Warning,
        QStringLiteral("Ta bort mallen?"),
        QStringLiteral("Ta bort mallen?"),
        QStringLiteral("Redan bokförda verifikationer påverkas inte. Vill du bara dölja mallen "
                       "kan du stänga av den i stället."),
        Confirmation::destructive);
    QPushButton* remove =
        box->addButton(QStringLiteral("Ta bort ") + QString::fromStdString(bookingTemplate.name),
                       MessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Avbryt"), MessageBox::RejectRole);
    // Copied because open() returns before the user answers, when the reference passed in may be
    // gone.
    const Uuid id = bookingTemplate.id;
    connect(box, &MessageBox::buttonClicked, this, [this, remove, id](QAbstractButton* clicked) {
        // Only the delete button leads to the write; any other button just closes the question.
        if (clicked != remove)
            return;
        m_bar->runWrite(
            QStringLiteral("Tar bort mallen…"),
            [database = m_database, id] { database.deleteTemplate(id); },
            [this](std::exception_ptr error) {
                // Success needs no handling here: the row goes when the list is delivered without
                // it.
                if (error)
                    m_alert->setError(error, QStringLiteral("Kan inte ta bort mallen"));
            });
    });
    m_question = box;
    m_deleteButton = remove;
    box->open();
}

// Stores the whole template with the flag changed, not the flag alone, so the other fields are
// written as they were last delivered.
void TemplatesView::setActive(const BookingTemplate& bookingTemplate, bool isActive)
{
    BookingTemplate switched = bookingTemplate;
    switched.isActive = isActive;
    m_bar->runWrite(
        QStringLiteral("Sparar mallen…"),
        [database = m_database, switched] { database.save(switched); },
        [this](std::exception_ptr error) {
            if (error)
                m_alert->setError(error, QStringLiteral("Kan inte spara mallen"));
        });
}

} // namespace varnolt
