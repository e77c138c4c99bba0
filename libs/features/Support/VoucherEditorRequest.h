#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "core/books/Account.h"
#include "core/books/Attachment.h"
#include "core/books/FiscalYear.h"
#include "core/books/Voucher.h"
#include "core/foundation/Money.h"

class QDialog;
class QWidget;

namespace varnolt {

struct WindowContext;

// What a screen outside the journal hands the voucher editor sheet when it books something
// (a bank payment, a supplier bill, a document from the inbox).
struct VoucherEditorRequest
{
    FiscalYear year;
    std::vector<Account> accounts;
    // The voucher to start from; absent for a new one.
    std::optional<VoucherDetail> original;
    // The documents of a new voucher; used only without `original`.
    std::vector<Attachment> attachments;
    // False: only posting is offered.
    bool allowsDraft = true;
    // The starting amount of the booking-template panel.
    std::optional<Money> templateAmountValue;
    // Stores the finished voucher (post or draft), off the main thread: it holds only values. It
    // may throw: the sheet then shows the error and stays open with the user's entries; it
    // closes only when this has returned.
    std::function<void(const VoucherDetail&, bool post)> onSave;
};

// Opens the sheet window-modal over `parent` and returns it (it deletes itself on close).
using VoucherEditorOpener =
    std::function<QDialog*(const WindowContext&, VoucherEditorRequest, QWidget* parent)>;

// Opens the phone-camera sheet, which links a phone's camera to the inbox, over `parent`.
using PhoneCameraOpener = std::function<QDialog*(const WindowContext&, QWidget* parent)>;

// Opens the voucher editor through the context's opener; null where none is bound (outside the
// app, in tests that bind none).
QDialog*
openVoucherEditor(const WindowContext& context, VoucherEditorRequest request, QWidget* parent);

} // namespace varnolt
