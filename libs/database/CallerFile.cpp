#include "database/CallerFile.h"

#include <array>
#include <cerrno>
#include <climits>
#include <system_error>

#include "database/internal/OwnFiles.h"
#include "platform/FileDescriptor.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnolt {

namespace fs = std::filesystem;

namespace {

std::string messageOf(const CallerFileErrorCase& errorCase)
{
    using Cases = CallerFileErrorCases;
    if (std::holds_alternative<Cases::OwnCompanyFile>(errorCase)) {
        return "Filen hör till Varnolts egna företagsfiler och kan inte läggas till.";
    }
    if (const auto* notAFile = std::get_if<Cases::NotAFile>(&errorCase)) {
        return notAFile->path + " är ingen vanlig fil.";
    }
    const auto& tooLarge = std::get<Cases::TooLarge>(errorCase);
    return "Filen är större än "
           + std::to_string(tooLarge.maximumBytes / (std::int64_t{1024} * 1024)) + " MB.";
}

[[noreturn]] void throwSystem(const char* what, const fs::path& path, int error)
{
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// The name of the descriptor in /proc, which leads to exactly its file.
std::string descriptorPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// Where the file lies, every link followed; `given` made absolute when the system cannot tell.
fs::path resolvedPath(int fd, const fs::path& given)
{
    std::array<char, PATH_MAX> buffer{};
    const ssize_t length = ::readlink(descriptorPath(fd).c_str(), buffer.data(), buffer.size());
    if (length > 0 && static_cast<std::size_t>(length) < buffer.size()) {
        return fs::path(std::string(buffer.data(), static_cast<std::size_t>(length)));
    }
    std::error_code ignored;
    return fs::absolute(given, ignored);
}

} // namespace

CallerFileError::CallerFileError(CallerFileErrorCase errorCase)
    : CasedError(errorCase, messageOf(errorCase))
{}

std::string readCallerFile(const fs::path& path, std::optional<std::int64_t> maximumBytes)
{
    // A path descriptor follows links (/proc/self/fd/N too) but reads nothing, and its close
    // drops no lock: the file is known before it is opened.
    const UniqueFd located(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!located) {
        throwSystem("cannot open the file", path, errno);
    }

    struct stat status
    {};

    if (::fstat(located.get(), &status) != 0) {
        throwSystem("cannot inspect the file", path, errno);
    }
    if (ownfiles::isOwnFile(status, resolvedPath(located.get(), path))) {
        throw CallerFileError(CallerFileError::OwnCompanyFile{});
    }
    if (!S_ISREG(status.st_mode)) {
        throw CallerFileError(CallerFileError::NotAFile{path.string()});
    }
    if (maximumBytes && status.st_size > *maximumBytes) {
        throw CallerFileError(CallerFileError::TooLarge{*maximumBytes});
    }
    // Opened through the path descriptor, so a name changed meanwhile cannot put another file in
    // its place.
    const UniqueFd file(::open(descriptorPath(located.get()).c_str(),
                               O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) {
        throwSystem("cannot open the file", path, errno);
    }
    std::string bytes;
    std::array<char, std::size_t{64} * 1024> buffer{};
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            throwSystem("cannot read the file", path, errno);
        }
        if (count == 0) {
            break;
        }
        bytes.append(buffer.data(), static_cast<std::size_t>(count));
        // The file may grow while it is read.
        if (maximumBytes && bytes.size() > static_cast<std::size_t>(*maximumBytes)) {
            throw CallerFileError(CallerFileError::TooLarge{*maximumBytes});
        }
    }
    return bytes;
}

} // namespace varnolt
