/*
 * Encodes bytes with libqrencode and paints the module matrix it returns into an 8-bit grayscale
 * image, giving a null image when the input is refused, the encoding fails or the picture cannot
 * be allocated.
 */
#include "features/Connections/QRCode.h"

#include <algorithm>
#include <memory>

#include <qrencode.h>

namespace varnolt::QRCode {

QImage image(std::string_view text)
{
    if (text.empty() || text.size() > 4096)
        return {};
    // Version 0 lets the library pick the smallest symbol that holds the bytes. The pointer frees
    // the symbol on each return path below.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(text.size()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code || code->width <= 0)
        return {};
    const int modules = code->width;
    // A 21-module code gives (21 + 2 * 4) * 10 = 290 pixels a side.
    const int side = (modules + 2 * quietZone) * moduleSize;
    QImage picture(side, side, QImage::Format_Grayscale8);
    if (picture.isNull())
        return {};
    // A new QImage's pixels are uninitialised, and the loop paints only the dark modules.
    picture.fill(Qt::white);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // Bit 0 of each byte is the module's colour; the others are libqrencode's own notes.
            if ((code->data[y * modules + x] & 1) == 0)
                continue;
            const int left = (x + quietZone) * moduleSize;
            const int top = (y + quietZone) * moduleSize;
            for (int row = top; row < top + moduleSize; ++row) {
                uchar* line = picture.scanLine(row);
                std::fill(line + left, line + left + moduleSize, uchar{0});
            }
        }
    }
    return picture;
}

} // namespace varnolt::QRCode
