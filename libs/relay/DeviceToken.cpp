#include "relay/DeviceToken.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <random>

#include "core/foundation/Text.h"
#include "platform/PrivateFiles.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnolt::DeviceToken {

namespace fs = std::filesystem;

fs::path file(const fs::path& root, std::string_view account)
{
    return root / ("relä-" + std::string(account) + ".nyckel");
}

std::optional<std::string> read(const fs::path& root, std::string_view account)
{
    std::ifstream in(file(root, account), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || !text::isValidUtf8(text))
        return std::nullopt;
    return text;
}

namespace {

bool writeAll(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

void save(std::string_view token, const fs::path& root, std::string_view account)
{
    // Folders made for the token are private like the rest of the data root, whatever the umask.
    std::error_code ignored;
    createPrivateDirectories(root, ignored);

    // A new file created with mode 0600 and then renamed over the old one: an existing file with
    // wider permissions is replaced, not reused.
    fs::path target = file(root, account);
    std::random_device random;
    fs::path temporary = target;
    temporary += "." + std::to_string(random()) + ".tmp";
    int descriptor =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return;
    bool written = writeAll(descriptor, token) && ::fsync(descriptor) == 0;
    written = ::close(descriptor) == 0 && written;
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0)
        ::unlink(temporary.c_str());
}

void remove(const fs::path& root, std::string_view account)
{
    std::error_code ignored;
    fs::remove(file(root, account), ignored);
}

} // namespace varnolt::DeviceToken
