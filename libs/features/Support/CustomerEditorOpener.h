#pragma once

#include <functional>
#include <optional>

#include "core/invoicing/Customer.h"

class QDialog;
class QWidget;

namespace varnolt {

// What a screen of another area hands the customer editor sheet.
struct CustomerEditorRequest
{
    // Absent: a new customer.
    std::optional<Customer> customer;
    // Stores the finished customer; runs off the main thread. It may throw: the sheet then shows
    // the error and stays open with what was typed.
    std::function<void(const Customer&)> onSave;
    // After a successful save, on the main thread, just before the sheet closes.
    std::function<void(const Customer&)> onSaved;
};

// Opens the sheet window-modal over `parent` and returns it (it deletes itself on close).
using CustomerEditorOpener = std::function<QDialog*(CustomerEditorRequest, QWidget* parent)>;

} // namespace varnolt
