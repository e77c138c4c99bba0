#pragma once

#include <QWidget>

class QComboBox;

namespace varnolt {

class MoneyField;
class TemplatePanelModel;

// The "Snabbkontering" row: template menu (grouped by category), amount and payment source.
// Every edit goes to the model, which applies on a change; `applied` follows each edit so that
// the editor can redraw its lines.
class TemplatePanel : public QWidget
{
    Q_OBJECT

public:
    TemplatePanel(TemplatePanelModel& model, QWidget* parent = nullptr);

    // Redraws from the model (a new template list, a value set by the editor).
    void refresh();

    QComboBox* templateMenu() const { return m_templates; }

    MoneyField* amountField() const { return m_amount; }

    QComboBox* paymentMenu() const { return m_payment; }

signals:
    void edited();

private:
    TemplatePanelModel& m_model;
    QComboBox* m_templates = nullptr;
    MoneyField* m_amount = nullptr;
    QComboBox* m_payment = nullptr;
    bool m_refreshing = false;
};

} // namespace varnolt
