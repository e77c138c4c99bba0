#pragma once

#include <string_view>

#include <QImage>

namespace varnolt::QRCode {

// The pixels of one module.
inline constexpr int moduleSize = 10;
// The white margin, in modules, that readers need around the code.
inline constexpr int quietZone = 4;

// `text`'s UTF-8 bytes as a QR code with error correction M, black on white, each module 10 by 10
// pixels, with the quiet zone; a null image when the text cannot be encoded (empty or too long).
QImage image(std::string_view text);

} // namespace varnolt::QRCode
