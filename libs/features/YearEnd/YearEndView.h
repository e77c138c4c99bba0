#pragma once

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QPointer>
#include <QScrollArea>

#include "core/books/BookingTemplate.h"
#include "core/books/FiscalYear.h"
#include "database/AppDatabase.h"
#include "database/YearEndStatus.h"
#include "features/Support/ScreenMemory.h"
#include "features/Support/SidebarItem.h"
#include "ui/Background.h"
#include "ui/LatestResult.h"
#include "ui/MessageBox.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace varnolt {

class CorporateTaxStep;
class ErrorAlert;
class StepCard;

// "Bokslut": the numbered steps that close one fiscal year, each a card that turns green when it
// is done, and once the year is closed a short summary with the way on.
class YearEndView : public QScrollArea
{
    Q_OBJECT

public:
    YearEndView(AppDatabase database,
                FiscalYear year,
                std::function<void(SidebarItem)> onNavigate,
                std::shared_ptr<ScreenMemory> memory = nullptr,
                QWidget* parent = nullptr);
    ~YearEndView() override;

    static QString title() { return QStringLiteral("Bokslut"); }

    const std::optional<YearEndStatus>& status() const { return m_status; }

    // A value of the year-end observation, condensed: every card drawn anew (the main thread's
    // whole work per value).
    void setStatus(YearEndStatus status);

    // A busy bar stands in for the cards: the first status has not arrived yet.
    bool showsLoading() const { return !m_status.has_value(); }

    // The cards in order, the tax card's included; empty while the year is closed.
    QList<StepCard*> cards() const;
    // The shown button with this text, null when none.
    QPushButton* button(const QString& text) const;
    // The texts of the shown labels, in order.
    QStringList texts() const;

    QCheckBox* bankBox() const { return m_bankBox; }

    QComboBox* templatePicker(const Uuid& billId) const;

    CorporateTaxStep* taxStep() const { return m_taxStep; }

    ErrorAlert* errorAlert() const { return m_error; }

    MessageBox* confirmation() const { return m_confirmation; }

    bool showsClosedSummary() const { return m_closedSummary; }

    // A write started here runs, or its result has not reached the screen yet.
    bool isBusy() const;

    // What the running write does, as its card says in place of its buttons ("Stänger
    // räkenskapsåret…"); empty when none runs.
    const QString& working() const { return m_working; }

    const std::map<Uuid, Uuid>& billTemplates() const { return m_billTemplates; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    Day today() const;
    void rebuild();
    void requestRebuild();
    void buildSteps(QVBoxLayout* layout);
    void buildClosedSummary(QVBoxLayout* layout);
    // Reads what the closing replaces, then asks.
    void confirmClose();
    void askToClose(const std::vector<OpeningBalanceChange>& replaced);
    // Runs a write off the main thread; its card shows `working` meanwhile. With `shownWhen` the
    // screen stays busy after the write until an observed status satisfies it. A refusal is shown
    // under `refused` when given ("Kan inte stänga räkenskapsåret").
    void runWrite(const QString& working,
                  std::function<void()> write,
                  std::function<bool(const YearEndStatus&)> shownWhen = {},
                  const QString& refused = {});
    void finishWrite();
    bool bankConfirmed() const;

    AppDatabase m_database;
    FiscalYear m_year;
    std::function<void(SidebarItem)> m_onNavigate;
    std::optional<YearEndStatus> m_status;
    // Why the year could not be read before any status arrived; shown in place of the page.
    std::exception_ptr m_readError;
    std::vector<BookingTemplate> m_templates;
    std::map<Uuid, Uuid> m_billTemplates;
    // Holds the bank check, so a visit to another screen does not untick it.
    std::shared_ptr<ScreenMemory> m_memory;
    bool m_busy = false;
    QString m_working;
    std::function<bool(const YearEndStatus&)> m_shownWhen;
    bool m_closedSummary = false;
    bool m_rebuildPending = false;
    bool m_readingReplaced = false;

    QWidget* m_page = nullptr;
    QCheckBox* m_bankBox = nullptr;
    std::map<Uuid, QComboBox*> m_pickers;
    CorporateTaxStep* m_taxStep = nullptr;
    ErrorAlert* m_error = nullptr;
    QPointer<MessageBox> m_confirmation;
    LatestResult<YearEndStatus> m_condensed;
    BackgroundWork m_background;
};

} // namespace varnolt
