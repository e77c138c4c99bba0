#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/books/BookingTemplate.h"
#include "core/books/Company.h"
#include "core/foundation/Money.h"
#include "core/foundation/Uuid.h"

namespace varnolt {

// The templates of one category, as the template menu groups them.
struct TemplateSection
{
    TemplateCategory category = TemplateCategory::purchase;
    std::vector<BookingTemplate> templates;
};

// Purchase, sale, owner, other; a category without templates has no section.
std::vector<TemplateSection> templateSections(const std::vector<BookingTemplate>& templates);

// The quick-entry row: a template, one amount and where the money went. Every change of the
// chosen template, the amount or the payment source, whoever makes it, applies the template once;
// a new template list applies nothing.
class TemplatePanelModel
{
public:
    using OnApply = std::function<void(
        const BookingTemplate&, Money amount, std::optional<std::int64_t> paymentAccount)>;

    TemplatePanelModel(LegalForm legalForm, OnApply onApply);

    void setTemplates(std::vector<BookingTemplate> templates);
    void setTemplateId(std::optional<Uuid> id);
    void setAmount(std::optional<Money> amount);
    void setPayment(PaymentSource payment);

    const std::vector<BookingTemplate>& templates() const { return m_templates; }

    const std::optional<Uuid>& templateId() const { return m_templateId; }

    const std::optional<Money>& amount() const { return m_amount; }

    PaymentSource payment() const { return m_payment; }

    LegalForm legalForm() const { return m_legalForm; }

    // The listed template with the chosen id.
    std::optional<BookingTemplate> chosenTemplate() const;

    // The amount field shows while a listed template is chosen; the payment menu while that
    // template has a payment line.
    bool showsAmount() const { return chosenTemplate().has_value(); }

    bool showsPayment() const;
    // "Belopp exkl. moms" / "Belopp inkl. moms" and their tooltips.
    std::string amountTitle() const;
    std::string amountToolTip() const;
    // "Betalt till" for a sale template, else "Betalt med".
    std::string paymentLabel() const;

private:
    void apply() const;

    LegalForm m_legalForm;
    OnApply m_onApply;
    std::vector<BookingTemplate> m_templates;
    std::optional<Uuid> m_templateId;
    std::optional<Money> m_amount;
    PaymentSource m_payment = PaymentSource::businessAccount;
};

} // namespace varnolt
