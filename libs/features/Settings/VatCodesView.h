#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "core/vat/VatCode.h"
#include "database/AppDatabase.h"
#include "ui/Background.h"

class QCheckBox;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace varnolt {

class ErrorAlert;
class LoadingState;

// "Momskoder": every VAT code under "Försäljning" or "Inköp" (both always shown), each with its
// rate and return boxes, its invoice text, its validity and an "Aktiv" checkbox that saves at once.
// Codes are neither added, changed otherwise, nor deleted here.
class VatCodesView : public QWidget
{
    Q_OBJECT

public:
    explicit VatCodesView(AppDatabase database, QWidget* parent = nullptr);

    // "25 % · 3001 → ruta 05 · 2611 → ruta 10"; no rate part at zero.
    static std::string mappingText(const VatCode& code);

    const std::vector<VatCode>& codes() const { return m_codes; }

    // The section titles and, under each, the ids of its codes, as shown.
    std::vector<std::pair<QString, QStringList>> sections() const;

    // The row of a code and its parts; null when the code is not listed or has no such line.
    QWidget* row(const std::string& id) const;
    QLabel* rowLine(const std::string& id, const char* name) const;
    QCheckBox* activeSwitch(const std::string& id) const;

    ErrorAlert* errorAlert() const { return m_alert; }

    // Saves the code with its new active flag off the main thread, one at a time: meanwhile the
    // switches wait and a busy line says so. A refusal goes to the alert. The code stays in view,
    // its switch keeping the focus it had, while the switches wait and the list is shown anew.
    void setActive(const VatCode& code, bool isActive);

    // The busy line over the lists, shown while a switch is saved.
    LoadingState* savingState() const { return m_savingState; }

    bool isSaving() const { return m_saving; }

private:
    void delivered(std::vector<VatCode> codes);
    void enableSwitches();
    // Takes the focus off a switch before it is disabled or replaced (Qt would hand it to the next
    // switch, and the scroll area would scroll there); gives it back to the code's new switch and
    // brings that row into view.
    void parkFocus();
    void returnFocus();

    QScrollArea* m_scroll = nullptr;
    // The code whose switch had the focus when it was parked.
    std::optional<std::string> m_focusedCode;

    AppDatabase m_database;
    std::vector<VatCode> m_codes;
    ErrorAlert* m_alert = nullptr;
    std::vector<std::pair<QLabel*, QVBoxLayout*>> m_sections;
    LoadingState* m_savingState = nullptr;
    bool m_saving = false;
    BackgroundWork m_background;
};

} // namespace varnolt
