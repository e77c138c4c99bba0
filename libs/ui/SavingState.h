#pragma once

#include <initializer_list>
#include <vector>

#include <QPointer>

class QWidget;

namespace varnolt {

// A form while its save runs: what the user could still type or pick would not be in what is
// being stored, and would be thrown away or overwritten once the stored record comes back. So its
// text fields turn read-only (they keep the focus and their selection), and its other controls
// (combo boxes, check boxes, buttons inside the form, lists) are disabled. Everything is given back
// as it was when the state ends: on destruction. Controls made while it holds are not touched.
class SavingState
{
public:
    // The forms, each with what it holds; null ones are skipped.
    explicit SavingState(std::initializer_list<QWidget*> forms);

    explicit SavingState(QWidget* form)
        : SavingState({form})
    {}

    ~SavingState();

    SavingState(const SavingState&) = delete;
    SavingState& operator=(const SavingState&) = delete;

private:
    void lock(QWidget* w);

    std::vector<QPointer<QWidget>> m_readOnly;
    std::vector<QPointer<QWidget>> m_disabled;
};

// Whether the form takes no input: every text field in it read-only and every other control
// disabled (tests).
bool isSaving(const QWidget* form);

} // namespace varnolt
