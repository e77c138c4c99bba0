/*
 * Keeps the quick-entry values and calls the callback once they are enough to book from. The
 * setters for template, amount and payment ignore an equal value; otherwise they store the new one
 * and call apply(). Labels, visibility and apply() all look the template up through
 * chosenTemplate(), so an id missing from the current list counts as no choice, though it stays
 * stored.
 */
#include "features/Vouchers/TemplatePanelModel.h"

#include <algorithm>
#include <utility>

namespace varnolt {

std::vector<TemplateSection> templateSections(const std::vector<BookingTemplate>& templates)
{
    std::vector<TemplateSection> sections;
    // This order is the order of the sections; within one, templates keep their order from the
    // list. A category not named here would be left out of the menu.
    for (const TemplateCategory category : {TemplateCategory::purchase,
                                            TemplateCategory::sale,
                                            TemplateCategory::owner,
                                            TemplateCategory::other}) {
        TemplateSection section{category, {}};
        for (const BookingTemplate& bookingTemplate : templates) {
            if (bookingTemplate.category == category)
                section.templates.push_back(bookingTemplate);
        }
        if (!section.templates.empty())
            sections.push_back(std::move(section));
    }
    return sections;
}

TemplatePanelModel::TemplatePanelModel(LegalForm legalForm, OnApply onApply)
    : m_legalForm(legalForm)
    , m_onApply(std::move(onApply))
{}

void TemplatePanelModel::setTemplates(std::vector<BookingTemplate> templates)
{
    m_templates = std::move(templates);
}

void TemplatePanelModel::setTemplateId(std::optional<Uuid> id)
{
    if (id == m_templateId)
        return;
    m_templateId = id;
    apply();
}

void TemplatePanelModel::setAmount(std::optional<Money> amount)
{
    if (amount == m_amount)
        return;
    m_amount = amount;
    apply();
}

void TemplatePanelModel::setPayment(PaymentSource payment)
{
    if (payment == m_payment)
        return;
    m_payment = payment;
    apply();
}

std::optional<BookingTemplate> TemplatePanelModel::chosenTemplate() const
{
    if (!m_templateId)
        return std::nullopt;
    const auto found = std::find_if(m_templates.begin(), m_templates.end(), [&](const auto& t) {
        return t.id == *m_templateId;
    });
    if (found == m_templates.end())
        return std::nullopt;
    // Handed out as a copy, so it stays valid when setTemplates() replaces the list.
    return *found;
}

bool TemplatePanelModel::showsPayment() const
{
    const auto chosen = chosenTemplate();
    return chosen && chosen->hasPaymentLine();
}

std::string TemplatePanelModel::amountTitle() const
{
    const auto chosen = chosenTemplate();
    return chosen && chosen->addsVatOnTop() ? "Belopp exkl. moms" : "Belopp inkl. moms";
}

std::string TemplatePanelModel::amountToolTip() const
{
    const auto chosen = chosenTemplate();
    return chosen && chosen->addsVatOnTop() ? "Belopp exklusive moms" : "Belopp inklusive moms";
}

std::string TemplatePanelModel::paymentLabel() const
{
    const auto chosen = chosenTemplate();
    return chosen && chosen->category == TemplateCategory::sale ? "Betalt till" : "Betalt med";
}

void TemplatePanelModel::apply() const
{
    const auto chosen = chosenTemplate();
    // The fields may be filled in any order: an amount set before the template stops here, and
    // choosing the template then applies both.
    if (!chosen || !m_amount || m_amount->isZero())
        return;
    const Money magnitude = m_amount->magnitude();
    // Stays empty for a template without a payment line, which tells the callback that no payment
    // account is involved.
    std::optional<std::int64_t> paymentAccount;
    if (chosen->hasPaymentLine())
        paymentAccount = account(m_payment, m_legalForm);
    // Calling an empty std::function would throw.
    if (m_onApply)
        m_onApply(*chosen, magnitude, paymentAccount);
}

} // namespace varnolt
