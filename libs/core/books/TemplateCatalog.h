#pragma once

#include <vector>

#include "core/books/BookingTemplate.h"

// The built-in booking templates every company starts with. Each list is built once per run, with
// fresh random ids and every template active, and then returned unchanged.
namespace varnolt::TemplateCatalog {

// 32 templates, sortOrder 0 to 31 in list order.
[[nodiscard]] const std::vector<BookingTemplate>& starter();
// The rest have sortOrder 0: the database decides their positions when it inserts them.
[[nodiscard]] const std::vector<BookingTemplate>& vatPayments();
[[nodiscard]] const std::vector<BookingTemplate>& fixedAssets();
[[nodiscard]] const std::vector<BookingTemplate>& latePayments();
// Added when a company is prepared for the limited-company form; not part of all().
[[nodiscard]] const std::vector<BookingTemplate>& limitedCompany();
// starter, vatPayments, fixedAssets and latePayments in this order (38), with the same ids.
[[nodiscard]] const std::vector<BookingTemplate>& all();

} // namespace varnolt::TemplateCatalog
