#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <QFrame>

#include "core/books/Account.h"

class QLineEdit;
class QListView;
class QStandardItemModel;

namespace varnolt {

// Text as searches compare it: decomposed (NFD), nonspacing marks dropped, case folded, so that
// "forutbetalda" finds "Förutbetalda".
std::string foldedForSearch(std::string_view text);
// `haystack` holds `foldedNeedle` (already folded) after folding.
bool containsFolded(std::string_view haystack, std::string_view foldedNeedle);

// The accounts a picker lists for a search text, in the given order: every account whose number
// starts with the trimmed text or whose name contains it; all of them for a blank text.
std::vector<Account> accountMatches(const std::vector<Account>& accounts, std::string_view query);

// The searchable account list, shown as a popup (420 x 360). Return in the search field takes
// the first match; a click takes that row.
class AccountPicker : public QFrame
{
    Q_OBJECT

public:
    explicit AccountPicker(std::vector<Account> accounts, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }

    QListView* list() const { return m_list; }

    // The accounts listed now.
    const std::vector<Account>& matches() const { return m_matches; }

signals:
    void accountSelected(const varnolt::Account& account);

private:
    void refresh();
    void selectRow(int row);

    std::vector<Account> m_accounts;
    std::vector<Account> m_matches;
    QLineEdit* m_search = nullptr;
    QListView* m_list = nullptr;
    QStandardItemModel* m_model = nullptr;
};

} // namespace varnolt
