#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QFileDialog>
#include <QString>

#include "core/foundation/Error.h"
#include "database/AttachmentStore.h"
#include "ui/DataDocument.h"

class QWidget;

namespace varnolt {

// Bytes a screen has produced and the type the save dialog offers for them.
struct ExportedFile
{
    DataDocument document;
    UniformType contentType = UniformType::data();
};

// Saving a file failed; what() says why, in Swedish.
class FileExportError : public VarnoltError
{
public:
    explicit FileExportError(std::string message)
        : VarnoltError(std::move(message))
    {}
};

// Asks the user where to save: the file name to propose and the name filter of the type. Absent
// when the user cancels. Tests replace it so that no dialog blocks.
using SaveLocationPicker = std::function<std::optional<QString>(
    QWidget* parent, const QString& proposedFilename, const QString& nameFilter)>;
// The save dialog (SaveDialog).
SaveLocationPicker systemSaveLocationPicker();

// Qt's save dialog with our checks, in this order, when the user saves: a company's own file or
// folder is refused (companyPlaceRefusal) and the dialog stays open; a name typed without the
// filter's extension gets it (savePath), and the result is checked again; a pattern ("*", "*.xml")
// names no file and the dialog stays open; only then, when a file is at that place, the dialog
// asks whether to replace it. Nothing Qt would ask or add comes before the refusal.
class SaveDialog : public QFileDialog
{
public:
    SaveDialog(QWidget* parent, QString proposedFilename, const QString& nameFilter);

    // Where to save, once accepted.
    const QString& chosenPath() const { return m_chosen; }

    void accept() override;

private:
    bool refused(const QString& path);
    void finish(const QString& path);

    QString m_proposed;
    QString m_filter;
    QString m_chosen;
};

// Qt's folder dialog that refuses a company's own folders (isCompanyFolder) and stays open.
class FolderDialog : public QFileDialog
{
public:
    FolderDialog(QWidget* parent, const QString& title, const QString& accept);

    const QString& chosenFolder() const { return m_chosen; }

    void accept() override;

private:
    QString m_chosen;
};

// Asks for a folder to save into (FolderDialog); absent when the user cancels.
std::optional<QString> chooseFolder(QWidget* parent, const QString& title, const QString& accept);

// Where a name chosen in a save dialog is saved: a name that does not end in the filter's extension
// gets it ("Moms Q4" under "XML (*.xml)" is "Moms Q4.xml"); under "Alla filer (*)" a name without
// any extension gets the proposed name's. Absent when the name holds a wildcard (* ? [ ]).
std::optional<QString>
savePath(const QString& chosen, const QString& nameFilter, const QString& proposedFilename);

// Each of / \ : ? * " < > | becomes one "-"; nothing else changes. For names from the books that
// become part of a file or folder name, the same wherever the file is saved or archived.
std::string cleanedFilename(std::string_view name);

// The save dialog's filter for a type: "PDF (*.pdf)"; generic data: "Alla filer (*)".
QString nameFilter(const UniformType& type);

// Why nothing may be saved at `path`: it would land on a company's database, its log or shared
// memory (by device and inode, links followed), or in one of the books' own folders
// (isCompanyFolder). Absent for any other place.
std::optional<std::string> companyPlaceRefusal(const QString& path);
// "Mappen hör till Varnolts egna företagsfiler, …"
std::string companyFolderRefusal();

// Refuses, before anything is written, a save companyPlaceRefusal refuses: throws
// FileExportError. Every write of a file the user chose passes here.
void refuseCompanyFile(const QString& path);

// Writes the bytes as one regular file: written whole and synced under a temporary name beside it
// (unfinished::Note), then renamed over the file it replaces. Refuses a company's own files and
// folders (refuseCompanyFile). Throws FileExportError; a full disk is "Disken är full. Inget
// sparades.", and then nothing of the save is left.
void writeDocument(const QString& path, std::string_view data);
// The same with the bytes of the file at `source`, copied a piece at a time, so that a large file
// (a yearly archive with its copy of the database) is never held in memory.
void copyDocument(const QString& path, const std::filesystem::path& source);
// The same for several files, all or none: every one is written whole before the first is renamed.
void writeDocuments(const std::vector<std::pair<QString, std::string_view>>& files);

// Asks where to save the document, proposing its file name unchanged, and writes it there. A
// cancelled dialog does nothing; a failure goes to `failed` (the screen's error alert).
void exportFile(QWidget* parent,
                const ExportedFile& file,
                const SaveLocationPicker& picker,
                const std::function<void(std::exception_ptr)>& failed);

} // namespace varnolt
