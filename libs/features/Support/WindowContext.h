#pragma once

#include "core/books/Company.h"
#include "database/AppDatabase.h"
#include "features/Support/VoucherEditorRequest.h"

namespace varnolt {

class CompanySession;

// What a window hands down to its screens: the open company's database, its legal form and the
// session. Screens keep a copy of what they need.
struct WindowContext
{
    AppDatabase database = defaultDatabase();
    // Set for the split view from the company row; the set-up screen sees the default.
    LegalForm legalForm = LegalForm::soleProprietorship;
    // Absent outside the app's windows.
    CompanySession* session = nullptr;
    // Opens the voucher editor sheet for screens of other areas; empty outside the app.
    VoucherEditorOpener voucherEditor;
    // Opens the phone-camera sheet for the inbox; empty outside the app.
    PhoneCameraOpener phoneCameraSheet;

    // One shared empty in-memory database for views shown outside the app's windows, made on
    // first use. A failure to make it ends the process.
    static AppDatabase defaultDatabase();
};

} // namespace varnolt
