#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/describe.hpp>

#include "core/foundation/Instant.h"
#include "core/foundation/Uuid.h"

namespace varnolt {

// A source document kept with the books. The bytes are stored once per content, under
// storedFilename(), which is derived and never stored.
struct Attachment
{
    Uuid id;
    // 64 lower-case hex digits of the stored bytes.
    std::string sha256;
    std::string originalFilename;
    // The content's type identifier as recorded at import.
    std::string contentType;
    std::int64_t byteSize = 0;
    Instant importedAt;
    // Absent while the document is unbooked (in the inbox).
    std::optional<Uuid> voucherId;

    // The lower-cased text after the last point of the file name's last component; empty when there
    // is none, when the name ends in a point or when its only point is the leading one.
    [[nodiscard]] std::string fileExtension() const;
    // "<sha256>.<fileExtension>", or the bare checksum without an extension.
    [[nodiscard]] std::string storedFilename() const;

    friend bool operator==(const Attachment&, const Attachment&) = default;
};

// The result of importing a file into the attachment store.
struct AttachmentImport
{
    Attachment attachment;
    // A document with the same checksum was already stored; `attachment` is that one.
    bool isDuplicate = false;

    friend bool operator==(const AttachmentImport&, const AttachmentImport&) = default;
};

BOOST_DESCRIBE_STRUCT(Attachment,
                      (),
                      (id, sha256, originalFilename, contentType, byteSize, importedAt, voucherId))
BOOST_DESCRIBE_STRUCT(AttachmentImport, (), (attachment, isDuplicate))

} // namespace varnolt
