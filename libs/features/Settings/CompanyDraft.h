#pragma once

#include "core/books/Company.h"

namespace varnolt {

class AppDatabase;

// The company tab's working copy of the stored company record. Edits stay in the copy until it is
// saved; a newer stored record (another program's save, or this tab's own) comes into the copy
// field by field, every field the user changed keeping what was typed.
class CompanyDraft
{
public:
    explicit CompanyDraft(Company stored);

    const Company& stored() const { return m_stored; }

    const Company& draft() const { return m_draft; }

    // The copy the form edits in place.
    Company& draft() { return m_draft; }

    // The copy differs from the stored record in any field.
    bool hasChanges() const { return m_draft != m_stored; }

    // "Ångra ändringar": back to the stored record.
    void revert();

    // A record delivered by the observation. A different one becomes the stored record and fills
    // the copy's unchanged fields; the same one again leaves the copy alone. Returns whether the
    // copy may have changed.
    bool receive(const Company& stored);

    // "Spara": writes the copy. The stored record comes back through the observation; a refusal
    // throws and leaves the copy as it is.
    void save(const AppDatabase& database) const;

private:
    Company m_stored;
    Company m_draft;
};

} // namespace varnolt
