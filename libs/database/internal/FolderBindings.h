#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "database/internal/CompanyFile.h"

// Which company folder a company's books belong to, when a file of the same company lies in more
// than one folder (a copy) or in a folder kept as holding another company. The same answer in
// every program and in every order the folders are looked at.
namespace varnolt::companyfile {

// What the company in a folder's file is to that folder.
struct FolderFit
{
    enum class Kind {
        // The folder's own books.
        own,
        // A copy: the company's own folder is `companyFolder`. `folderCompany` names the company
        // the folder is kept as holding, when it is another.
        copy,
        // The folder is kept as holding `folderCompany`, and the file's company has no other
        // folder: another company's file put in its place.
        folderOfAnother,
        // The same company lies unbound in `companyFolder` too, and nothing tells which folder is
        // its own: neither opens.
        ownFolderUnknown,
    };
    Kind kind = Kind::own;
    std::filesystem::path companyFolder{};
    std::optional<Inspection::Company> folderCompany{};
};

// The company id in another folder's file, as a company row's id (hexadecimal); absent when the
// folder holds none or it cannot be read now.
using CompanyIdReader = std::function<std::optional<std::string>(const std::filesystem::path&)>;

// Decides what `company`, found in `folder`'s file, is to the folder, and keeps the folder as
// holding it when it is the folder's own. A company's own folder is the one named by its id; for
// a company whose id names no folder (set up before companies took their folder's id), the folder
// kept as holding it, and otherwise the one folder that holds it. A kept binding that the files
// no longer bear out (the company it names lies in its own folder, or in none of the folders it
// is kept for) gives way, so a binding follows the file.
[[nodiscard]] FolderFit fitCompanyToFolder(const std::filesystem::path& folder,
                                           const Inspection::Company& company,
                                           const CompanyIdReader& companyIn);

// Whether the company with this id is known to belong to another folder than `folder`: the folder
// is kept as holding another company, or the company's id names another folder of the library.
// False where nothing tells (a folder without a kept company, for a company set up before
// companies took their folder's id).
[[nodiscard]] bool belongsElsewhere(const std::filesystem::path& folder,
                                    const std::string& companyId);

} // namespace varnolt::companyfile
