#include "features/Support/WindowContext.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

namespace varnolt {

AppDatabase WindowContext::defaultDatabase()
{
    static const AppDatabase shared = [] {
        try {
            return AppDatabase::inMemory();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Varnolt: %s\n", error.what());
            std::abort();
        }
    }();
    return shared;
}

QDialog*
openVoucherEditor(const WindowContext& context, VoucherEditorRequest request, QWidget* parent)
{
    if (!context.voucherEditor)
        return nullptr;
    return context.voucherEditor(context, std::move(request), parent);
}

} // namespace varnolt
