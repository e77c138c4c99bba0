#include "ui/SystemViewer.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace varnolt {

bool opensInSystemViewer(const Attachment& attachment)
{
    static constexpr std::array<std::string_view, 17> documentExtensions{"pdf",
                                                                         "png",
                                                                         "jpg",
                                                                         "jpeg",
                                                                         "gif",
                                                                         "tif",
                                                                         "tiff",
                                                                         "bmp",
                                                                         "webp",
                                                                         "heic",
                                                                         "heif",
                                                                         "txt",
                                                                         "csv",
                                                                         "xls",
                                                                         "xlsx",
                                                                         "ods",
                                                                         "numbers"};
    const std::string extension = attachment.fileExtension();
    return std::find(documentExtensions.begin(), documentExtensions.end(), extension)
           != documentExtensions.end();
}

UrlOpener systemUrlOpener()
{
    return [](const QUrl& url, const HandoffFailed& failed) {
        openWithDesktop(url, failed);
    };
}

} // namespace varnolt
