#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnolt {

// Windows-1252 bytes as UTF-8 text. The five bytes the code page leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) make the text not Windows-1252: the result is then absent.
[[nodiscard]] std::optional<std::string> decodeWindows1252(std::string_view bytes);

} // namespace varnolt
