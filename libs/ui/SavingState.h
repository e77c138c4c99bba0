#pragma once

#include <initializer_list>
#include <vector>

#include <QPalette>
#include <QPointer>

class QWidget;

namespace varnolt {

// A form while its save runs: what the user could still type or pick would not be in what is
// being stored, and would be thrown away or overwritten once the stored record comes back. So its
// text fields turn read-only (they keep the focus and their selection) and look it: their ground is
// the window's and their text greyed as a disabled field's, so keys that change nothing are seen to
// be refused. Its other controls (combo boxes, check boxes, buttons inside the form, lists) are
// disabled. Everything is given back as it was when the state ends: on destruction. Controls made
// while it holds are not touched.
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

    // A text field's look before it was greyed, and whether it had a palette of its own.
    struct Look
    {
        QPointer<QWidget> field;
        QPalette palette;
        bool own = false;
    };

    std::vector<QPointer<QWidget>> m_readOnly;
    std::vector<QPointer<QWidget>> m_disabled;
    std::vector<Look> m_looks;
};

// Whether the text field looks read-only as SavingState shows it (tests).
bool looksReadOnly(const QWidget* field);

// Whether the form takes no input and shows it: every text field in it read-only and looking so,
// and every other control disabled (tests).
bool isSaving(const QWidget* form);

} // namespace varnolt
