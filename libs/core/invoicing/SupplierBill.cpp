/*
 * Builds a supplier bill's title from its supplier and invoice number.
 */
#include "core/invoicing/SupplierBill.h"

namespace varnolt {

std::string SupplierBill::title() const
{
    if (invoiceNumber.empty())
        return supplier;
    return supplier + " faktura " + invoiceNumber;
}

} // namespace varnolt
