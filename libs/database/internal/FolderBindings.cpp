#include "database/internal/FolderBindings.h"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/foundation/Text.h"
#include "core/foundation/Uuid.h"
#include "database/internal/KeptVerdicts.h"

namespace varnolt::companyfile {

namespace fs = std::filesystem;

namespace {

// The company id a folder's name stands for, as a company row's id is read (hexadecimal,
// upper-case); empty for a name that is no company id.
std::string idOfName(const fs::path& folder)
{
    const auto uuid = Uuid::parse(folder.filename().string());
    if (!uuid) {
        return {};
    }
    std::string hex = uuid->text();
    std::erase(hex, '-');
    return hex;
}

bool isDirectory(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(fs::symlink_status(path, error)) && !error;
}

// The other company folders of the library, in no particular order.
std::vector<fs::path> otherFolders(const fs::path& library, const fs::path& own)
{
    std::vector<fs::path> folders;
    std::error_code error;
    for (fs::directory_iterator item(library, error), end; !error && item != end;
         item.increment(error)) {
        const fs::path& path = item->path();
        if (path.filename() != own.filename() && !idOfName(path).empty() && isDirectory(path)) {
            folders.push_back(path);
        }
    }
    return folders;
}

// The folder of the library named by the company id, in either case.
std::optional<fs::path> folderNamedBy(const fs::path& library, const std::string& id)
{
    if (id.size() != 32) {
        return std::nullopt;
    }
    const std::string dashed = id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4)
                               + "-" + id.substr(16, 4) + "-" + id.substr(20);
    for (const std::string& name : {dashed, text::lowercased(dashed)}) {
        if (isDirectory(library / name)) {
            return library / name;
        }
    }
    return std::nullopt;
}

bool holds(const CompanyIdReader& companyIn, const fs::path& folder, const std::string& id)
{
    const auto held = companyIn(folder);
    return held && text::uppercased(*held) == id;
}

// Whether the folder's kept company, which its file no longer holds, lies elsewhere: in the folder
// named by its id, or in another folder's file. Then the binding was made from a copy, or the
// company has moved, and the folder is free for the company its file holds.
bool bindingGivesWay(const fs::path& library,
                     const fs::path& own,
                     const Inspection::Company& bound,
                     const CompanyIdReader& companyIn)
{
    const std::string boundId = text::uppercased(bound.id);
    if (idOfName(own) == boundId) {
        return false;
    }
    if (folderNamedBy(library, boundId)) {
        return true;
    }
    return std::ranges::any_of(otherFolders(library, own), [&](const fs::path& other) {
        return holds(companyIn, other, boundId);
    });
}

void keep(const fs::path& folder,
          const std::optional<Inspection::Company>& bound,
          const Inspection::Company& company)
{
    if (!bound || text::uppercased(bound->id) != text::uppercased(company.id)) {
        bindCompany(folder, company);
    }
}

} // namespace

FolderFit fitCompanyToFolder(const fs::path& folder,
                             const Inspection::Company& company,
                             const CompanyIdReader& companyIn)
{
    const fs::path own = withoutTrailingSeparator(folder);
    const fs::path library = own.parent_path();
    const std::string id = text::uppercased(company.id);
    const auto bound = boundCompany(folder);
    const bool boundToAnother = bound && text::uppercased(bound->id) != id;

    // The older one-company layout has no other folders to hold the company.
    if (library.filename() != fs::path("Företag")) {
        if (boundToAnother) {
            return {FolderFit::Kind::folderOfAnother, {}, bound};
        }
        keep(folder, bound, company);
        return {};
    }

    if (const auto named = folderNamedBy(library, id)) {
        if (named->filename() == own.filename()) {
            keep(folder, bound, company);
            return {};
        }
        return {FolderFit::Kind::copy, *named, boundToAnother ? bound : std::nullopt};
    }

    // A company set up before companies took their folder's id: the kept bindings tell, and
    // where none is kept, the files themselves.
    if (bound && !boundToAnother) {
        return {};
    }
    if (boundToAnother && !bindingGivesWay(library, own, *bound, companyIn)) {
        return {FolderFit::Kind::folderOfAnother, {}, bound};
    }
    for (const fs::path& other : foldersBoundTo(folder, company.id)) {
        // A folder kept for the company that no longer holds it is no home of it.
        const auto held = companyIn(other);
        if (!held || text::uppercased(*held) == id) {
            return {FolderFit::Kind::copy, other, std::nullopt};
        }
    }
    for (const fs::path& other : otherFolders(library, own)) {
        if (!boundCompany(other) && holds(companyIn, other, id)) {
            return {FolderFit::Kind::ownFolderUnknown, other, std::nullopt};
        }
    }
    bindCompany(folder, company);
    return {};
}

bool belongsElsewhere(const fs::path& folder, const std::string& companyId)
{
    const fs::path own = withoutTrailingSeparator(folder);
    const std::string id = text::uppercased(companyId);
    if (idOfName(own) == id) {
        return false;
    }
    if (const auto bound = boundCompany(folder)) {
        return text::uppercased(bound->id) != id;
    }
    const fs::path library = own.parent_path();
    const auto named =
        library.filename() == fs::path("Företag") ? folderNamedBy(library, id) : std::nullopt;
    return named && named->filename() != own.filename();
}

} // namespace varnolt::companyfile
