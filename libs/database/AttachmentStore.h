#pragma once

#include <optional>
#include <string>
#include <string_view>

// The attachment store's operations are members of AppDatabase (importAttachment, attachment,
// fileURL, deleteAttachment); this header adds the content types they record.
#include "database/AppDatabase.h"

namespace varnolt {

// A content type of a stored document, named by its type identifier ("com.adobe.pdf").
struct UniformType
{
    std::string identifier;
    // The extension a file of this type is usually named with; absent for generic data.
    std::optional<std::string> preferredFilenameExtension;

    // "public.data": bytes of no more specific type.
    [[nodiscard]] static UniformType data();
    // "com.adobe.pdf" (pdf)
    [[nodiscard]] static UniformType pdf();
    // "public.png" (png)
    [[nodiscard]] static UniformType png();
    // "public.jpeg" (jpeg)
    [[nodiscard]] static UniformType jpeg();

    // The registered type of documents named with this extension (any case, without the point),
    // absent when there is none.
    [[nodiscard]] static std::optional<UniformType>
    forFilenameExtension(std::string_view extension);
    // The registered type with this identifier, absent when unknown.
    [[nodiscard]] static std::optional<UniformType> forIdentifier(std::string_view identifier);

    friend bool operator==(const UniformType&, const UniformType&) = default;
};

} // namespace varnolt
