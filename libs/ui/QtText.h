#pragma once

#include <string_view>

#include <QString>

namespace varnolt {

// The books' texts are UTF-8; Qt's are UTF-16.
inline QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace varnolt
