/*
 * Shows the company switcher and the company form in a scroll area, together with a bar that holds
 * the revert and save buttons. The form edits m_draft in place, and its changed signal leads to
 * updateButtons(), which works out both buttons anew. save() locks the form and hands a copy of
 * the draft to the bar's write. Stored records arrive through setCompany(), which merges them into
 * the draft.
 */
#include "features/Settings/CompanySettingsView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include "features/Settings/CompanySwitcher.h"
#include "features/Settings/SettingsActionBar.h"
#include "ui/CompanyForm.h"
#include "ui/CompanyLookup.h"
#include "ui/ErrorAlert.h"
#include "ui/SavingState.h"

namespace varnolt {

CompanySettingsView::CompanySettingsView(AppDatabase database,
                                         CompanySession* session,
                                         Company company,
                                         VatRegisterClient* lookupClient,
                                         QWidget* parent)
    : QWidget(parent)
    , m_database(std::move(database))
    , m_draft(std::move(company))
{
    m_alert = new ErrorAlert(this);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    m_switcher = new CompanySwitcher(session, m_alert);
    column->addWidget(m_switcher);
    // The form works on the draft owned by this view, so code that replaces the draft's values
    // from outside the form must call reload() afterwards.
    m_form = new CompanyForm(
        m_draft.draft(), {.showsLookup = true, .choosesLegalForm = false}, lookupClient);
    column->addWidget(m_form);
    connect(m_form, &CompanyForm::changed, this, &CompanySettingsView::updateButtons);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);

    auto* bar = new SettingsActionBar;
    m_bar = bar;
    connect(bar, &SettingsActionBar::workingChanged, this, &CompanySettingsView::updateButtons);
    bar->row()->addStretch();
    m_revert = new QPushButton(QStringLiteral("Ångra ändringar"));
    m_save = new QPushButton(QStringLiteral("Spara"));
    m_save->setDefault(true);
    bar->row()->addWidget(m_revert);
    bar->row()->addWidget(m_save);
    connect(m_revert, &QPushButton::clicked, this, &CompanySettingsView::revert);
    connect(m_save, &QPushButton::clicked, this, &CompanySettingsView::save);
    // Return saves, as a default button does in a dialog; a disabled "Spara" ignores it.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // In the lookup field Return looks the number up.
            CompanyLookupField* lookup = m_form->lookupField();
            // Looked up at the time of the key press, because focus decides between the two
            // actions. With focus in the lookup input, Return never saves, even when "Spara" is
            // enabled.
            if (lookup != nullptr && QApplication::focusWidget() == lookup->input())
                lookup->lookUp();
            else if (m_save->isEnabled())
                m_save->click();
        });
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SettingsActionBar::tab(scroll, bar));
    updateButtons();
}

CompanySettingsView::~CompanySettingsView() = default;

void CompanySettingsView::setCompany(const Company& company)
{
    // If the user typed a new name and a record with another address arrives, the draft keeps the
    // typed name and takes the new address. After a save the record equals the draft, so
    // hasChanges() turns false and both buttons go off.
    if (m_draft.receive(company))
        m_form->reload();
    updateButtons();
}

void CompanySettingsView::save()
{
    // save() can be called without the button, so it checks the same three conditions as
    // canSave().
    if (!m_draft.hasChanges() || m_bar->isWorking()
        || !CompanyFormRules::isSavable(m_draft.draft()))
        return;
    // The stored record comes back through the observation; the form takes no input meanwhile.
    m_formLock = std::make_unique<SavingState>(m_form);
    // The write gets its own copies of the database and the draft, so it doesn't read this view's
    // members while it runs.
    m_bar->runWrite(
        QStringLiteral("Sparar företagsuppgifterna…"),
        [database = m_database, draft = m_draft] { draft.save(database); },
        [this](std::exception_ptr error) {
            // Unlocked before the outcome is looked at, so the form takes input again after a
            // refusal as well as after a success.
            m_formLock.reset();
            if (error)
                m_alert->setError(error, QStringLiteral("Kan inte spara företagsuppgifterna"));
            else
                emit saved();
        });
}

bool CompanySettingsView::canSave() const
{
    return m_draft.hasChanges() && !m_bar->isWorking()
           && CompanyFormRules::isSavable(m_draft.draft());
}

void CompanySettingsView::revert()
{
    m_draft.revert();
    m_form->reload();
    updateButtons();
}

void CompanySettingsView::updateButtons()
{
    // With changes the form does not accept, "Ångra ändringar" is on and "Spara" is off. While a
    // write runs, both are off.
    const bool changed = m_draft.hasChanges() && !m_bar->isWorking();
    m_revert->setEnabled(changed);
    // The form's hint tells what to correct; what it marks is never stored.
    m_save->setEnabled(changed && CompanyFormRules::isSavable(m_draft.draft()));
}

} // namespace varnolt
