#pragma once

#include <functional>
#include <optional>

#include <QDialog>

#include "core/foundation/Instant.h"
#include "core/yearend/FixedAsset.h"
#include "ui/Background.h"
#include "ui/SavingState.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace varnolt {

class DayEdit;
class ErrorAlert;
class LoadingState;
class MoneyField;

// The sheet that adds or changes one fixed asset. It hands the finished record to `onSave`, which
// runs off the main thread; a refusal stays in the sheet's own alert with everything as typed.
class AssetEditor : public QDialog
{
    Q_OBJECT

public:
    using Save = std::function<void(const FixedAsset&)>;

    AssetEditor(std::optional<FixedAsset> asset,
                Save onSave,
                const Clock& clock,
                QWidget* parent = nullptr);

    // The record as "Spara" would hand it over now.
    FixedAsset finished() const;
    // "Spara" can be pressed: a name that is not blank and a positive amount.
    bool canSave() const;
    void save();

    QLineEdit* nameField() const { return m_name; }

    QComboBox* accountPicker() const { return m_account; }

    DayEdit* acquisitionField() const { return m_acquired; }

    MoneyField* costField() const { return m_cost; }

    QSpinBox* lifeField() const { return m_life; }

    QCheckBox* disposedBox() const { return m_disposed; }

    DayEdit* disposalField() const { return m_disposal; }

    QLineEdit* noteField() const { return m_note; }

    QPushButton* saveButton() const { return m_save; }

    ErrorAlert* errorAlert() const { return m_error; }

    bool isSaving() const { return m_saving; }

    void reject() override;

private:
    std::optional<Money> typedCost() const;
    void updateButtons();

    FixedAsset m_asset;
    Save m_onSave;
    const Clock& m_clock;
    bool m_saving = false;

    QLineEdit* m_name = nullptr;
    QComboBox* m_account = nullptr;
    DayEdit* m_acquired = nullptr;
    MoneyField* m_cost = nullptr;
    QSpinBox* m_life = nullptr;
    QCheckBox* m_disposed = nullptr;
    DayEdit* m_disposal = nullptr;
    QLineEdit* m_note = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    LoadingState* m_savingState = nullptr;
    // The form, read-only while the asset is stored.
    QWidget* m_form = nullptr;
    std::optional<SavingState> m_formLock;
    ErrorAlert* m_error = nullptr;
    BackgroundWork m_background;
};

} // namespace varnolt
