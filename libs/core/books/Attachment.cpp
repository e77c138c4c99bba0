#include "core/books/Attachment.h"

#include <string_view>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace varnolt {

std::string Attachment::fileExtension() const
{
    std::string_view name = originalFilename;
    // A trailing slash does not start a new, empty component.
    while (name.size() > 1 && name.back() == '/')
        name.remove_suffix(1);
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    const auto point = name.rfind('.');
    // No point, a trailing point, or only a leading one (".profile"): no extension.
    if (point == std::string_view::npos || point == 0 || point + 1 == name.size())
        return {};
    const std::string_view extension = name.substr(point + 1);
    std::string lowered;
    icu::UnicodeString::fromUTF8(
        icu::StringPiece(extension.data(), static_cast<std::int32_t>(extension.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lowered);
    return lowered;
}

std::string Attachment::storedFilename() const
{
    const std::string extension = fileExtension();
    return extension.empty() ? sha256 : sha256 + "." + extension;
}

} // namespace varnolt
