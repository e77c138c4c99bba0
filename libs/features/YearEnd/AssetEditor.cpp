/*
 * Fills a form from a copy of one fixed asset, or from a fresh one, and turns the form back into a
 * record on saving. The widgets are filled once, in the constructor; m_asset stays as it was, and
 * finished() lays the fields over a copy of it. save() takes that record and passes it to the
 * caller's function through m_background. save(), reject() and updateButtons() share m_saving, so
 * a second save and a cancel are both held off until the result is in.
 */
#include "features/YearEnd/AssetEditor.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "ui/DayEdit.h"
#include "ui/ErrorAlert.h"
#include "ui/Formatting.h"
#include "ui/LoadingState.h"
#include "ui/MoneyField.h"
#include "ui/SheetFooter.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

struct AccountChoice
{
    std::int64_t number;
    // Shown as it stands, so the number inside the text has to agree with `number`, which is what
    // gets stored.
    const char* title;
};

// Listed in the picker in this order. 1220 has to stay among them: newAsset() starts on it, and
// without it a new asset would open with no account chosen.
constexpr AccountChoice accountChoices[] = {
    {1220, "1220 Inventarier, verktyg och installationer"},
    {1224, "1224 Datorer"},
    {1226, "1226 Bilar och transportmedel"},
};

// The id is drawn here, before anything is stored, so a second try after a refused save hands over
// the same id.
FixedAsset newAsset(Day today)
{
    FixedAsset asset;
    asset.id = Uuid::random();
    asset.account = 1220;
    asset.acquisitionDate = today;
    asset.usefulLifeYears = 5;
    return asset;
}

// Spaces and tabs only: a name of line breaks is not blank here.
bool isBlank(const QString& text)
{
    // An empty text counts as blank too, since all_of holds for no characters.
    return std::ranges::all_of(text, [](QChar c) { return c == u' ' || c == u'\t'; });
}

} // namespace

AssetEditor::AssetEditor(std::optional<FixedAsset> asset,
                         Save onSave,
                         const Clock& clock,
                         QWidget* parent)
    : QDialog(parent)
    , m_asset(asset ? *asset : newAsset(Day::today(clock)))
    , m_onSave(std::move(onSave))
    , m_clock(clock)
{
    setWindowModality(Qt::WindowModal);
    setMinimumSize(460, 420);
    resize(480, 500);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* formBox = new QWidget(this);
    m_form = formBox;
    auto* form = new QFormLayout(formBox);
    form->setContentsMargins(20, 20, 20, 12);
    form->setVerticalSpacing(10);

    m_name = new QLineEdit(QString::fromStdString(m_asset.name), formBox);
    m_name->setPlaceholderText(QStringLiteral("t.ex. Bandsåg Makita"));
    form->addRow(QStringLiteral("Benämning"), m_name);

    m_account = new QComboBox(formBox);
    for (const AccountChoice& choice : accountChoices)
        m_account->addItem(QString::fromUtf8(choice.title), QVariant::fromValue(choice.number));
    // An account outside the three shows no entry and is kept unless one is chosen.
    m_account->setCurrentIndex(m_account->findData(QVariant::fromValue(m_asset.account)));
    form->addRow(QStringLiteral("Konto"), m_account);

    m_acquired = new DayEdit(m_asset.acquisitionDate, formBox);
    form->addRow(QStringLiteral("Anskaffningsdatum"), m_acquired);

    m_cost = new MoneyField(QStringLiteral("Anskaffningsvärde exkl. moms"), formBox);
    // A new asset gets no amount here, rather than a zero that someone has to clear first.
    if (asset)
        m_cost->setValue(asset->cost);
    form->addRow(QStringLiteral("Anskaffningsvärde"), m_cost);

    m_life = new QSpinBox(formBox);
    // A stored life outside 3-20 years is shown as it is, so opening the sheet changes nothing.
    const int life = static_cast<int>(std::clamp<std::int64_t>(m_asset.usefulLifeYears, 0, 999));
    // The range widens just enough to hold the stored life: 2 gives 2-20, 5 gives 3-20 and 30
    // gives 3-30. It is set before the value, because a spin box forces a value into the range it
    // has at that moment.
    m_life->setRange(std::min(3, life), std::max(20, life));
    m_life->setValue(life);
    m_life->setPrefix(QStringLiteral("Nyttjandeperiod: "));
    m_life->setSuffix(QStringLiteral(" år"));
    form->addRow(m_life);

    auto* lifeNote = textLabel(QStringLiteral("Fem år motsvarar skattereglernas 20 %-regel. "
                                              "Avskrivningen görs med lika stort belopp varje år."),
                               formBox);
    lifeNote->setWordWrap(true);
    setSecondary(lifeNote);
    setTextStyle(lifeNote, TextStyle::caption);
    form->addRow(lifeNote);

    m_disposed = new QCheckBox(QStringLiteral("Såld eller utrangerad"), formBox);
    m_disposed->setChecked(m_asset.disposedDate.has_value());
    form->addRow(m_disposed);
    // Today is only a starting point for an asset still in use; finished() ignores this day while
    // the box is not ticked.
    m_disposal = new DayEdit(m_asset.disposedDate.value_or(Day::today(clock)), formBox);
    form->addRow(QStringLiteral("Datum"), m_disposal);
    // Set once by hand, because the box got its state before toggled was connected.
    form->setRowVisible(m_disposal, m_disposed->isChecked());
    connect(m_disposed, &QCheckBox::toggled, this, [form, this](bool on) {
        form->setRowVisible(m_disposal, on);
    });

    m_note = new QLineEdit(QString::fromStdString(m_asset.note), formBox);
    form->addRow(QStringLiteral("Anteckning"), m_note);
    layout->addWidget(formBox, 1);

    auto* buttons = new QWidget(this);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_savingState = new LoadingState(QStringLiteral("Sparar inventarien…"), buttons);
    m_savingState->hide();
    m_cancel = new QPushButton(QStringLiteral("Avbryt"), buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_save = new QPushButton(QStringLiteral("Spara"), buttons);
    connect(m_save, &QPushButton::clicked, this, &AssetEditor::save);
    row->addWidget(m_savingState);
    row->addWidget(m_cancel);
    row->addWidget(m_save);
    layout->addWidget(new SheetFooter(nullptr, buttons, this));
    setDefaultAction(m_save);

    m_error = new ErrorAlert(this);
    // canSave() depends on the name and the amount alone, so the other fields need no connection.
    // The call after these covers the values filled in before.
    connect(m_name, &QLineEdit::textChanged, this, &AssetEditor::updateButtons);
    connect(m_cost, &QLineEdit::textChanged, this, &AssetEditor::updateButtons);
    updateButtons();
}

std::optional<Money> AssetEditor::typedCost() const
{
    try {
        return OptionalMoneyFormat::parse(m_cost->text().toStdString());
    } catch (const FormattingError&) {
        // Text that cannot be read as an amount is ordinary while typing, so it counts as no
        // amount and just keeps "Spara" disabled.
        return std::nullopt;
    }
}

bool AssetEditor::canSave() const
{
    const std::optional<Money> cost = typedCost();
    return !isBlank(m_name->text()) && cost && Money::zero < *cost;
}

void AssetEditor::updateButtons()
{
    m_save->setEnabled(!m_saving && canSave());
    m_cancel->setEnabled(!m_saving);
    m_savingState->setVisible(m_saving);
}

FixedAsset AssetEditor::finished() const
{
    // Starting from the stored copy keeps the id and whatever else has no field of its own.
    FixedAsset asset = m_asset;
    asset.name = m_name->text().toStdString();
    // Index -1 means an account outside the list with nothing chosen. currentData() would then be
    // invalid and turn into account 0.
    if (m_account->currentIndex() >= 0)
        asset.account = m_account->currentData().toLongLong();
    asset.acquisitionDate = m_acquired->day();
    // The zero is for callers that ask before an amount can be read; save() gets past canSave()
    // only with a positive one.
    asset.cost = typedCost().value_or(Money::zero);
    asset.usefulLifeYears = m_life->value();
    // Clearing the tick also drops a disposal date stored earlier.
    asset.disposedDate =
        m_disposed->isChecked() ? std::optional<Day>(m_disposal->day()) : std::nullopt;
    asset.note = m_note->text().toStdString();
    return asset;
}

void AssetEditor::save()
{
    // Checked again because save() is public and can be called without the button.
    if (m_saving || !canSave())
        return;
    m_cost->commit();
    m_saving = true;
    updateButtons();
    m_formLock.emplace(m_form);
    // finished() runs while the lambda is being made, on this thread, so the work holds its own
    // record and touches no widget. The 0 is there only to give the success callback its argument.
    m_background.write(
        [save = m_onSave, asset = finished()] {
            save(asset);
            return 0;
        },
        [this](int) {
            m_saving = false;
            updateButtons();
            accept();
        },
        [this](std::exception_ptr error) {
            // Only a refusal unlocks the form, since a success closes the sheet. The fields keep
            // what was typed and "Spara" can be pressed again.
            m_formLock.reset();
            m_saving = false;
            updateButtons();
            m_error->setError(error, QStringLiteral("Kan inte spara inventarien"));
        });
}

void AssetEditor::reject()
{
    // Escape while the asset is stored closes nothing: a refusal still has its sheet to show in.
    if (!m_saving)
        QDialog::reject();
}

} // namespace varnolt
