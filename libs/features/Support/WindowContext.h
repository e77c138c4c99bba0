#pragma once

#include <memory>
#include <utility>

#include "core/books/Company.h"
#include "database/AppDatabase.h"
#include "features/Support/ScreenMemory.h"
#include "features/Support/VoucherEditorRequest.h"

namespace varnolt {

class CompanySession;

// What a window hands down to its screens: the open company's database, its legal form and the
// session. Screens keep a copy of what they need. There is no context without a company database:
// the window hands down its own, a test one it made.
struct WindowContext
{
    explicit WindowContext(AppDatabase database)
        : database(std::move(database))
    {}

    AppDatabase database;
    // Set for the split view from the company row; the set-up screen sees the default.
    LegalForm legalForm = LegalForm::soleProprietorship;
    // Absent outside the app's windows.
    CompanySession* session = nullptr;
    // Opens the voucher editor sheet for screens of other areas; empty outside the app.
    VoucherEditorOpener voucherEditor;
    // Opens the phone-camera sheet for the inbox; empty outside the app.
    PhoneCameraOpener phoneCameraSheet;
    // Shared by the copies of one window's context; a company switch builds a new context.
    std::shared_ptr<ScreenMemory> memory = std::make_shared<ScreenMemory>();
};

} // namespace varnolt
