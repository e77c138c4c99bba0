#include "ui/FileExport.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>

#include "database/DatabaseError.h"
#include "database/SaveTarget.h"
#include "database/UnfinishedFiles.h"
#include "ui/MessageBox.h"
#include "ui/ModalDialog.h"
#include "ui/UserMessage.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnolt {

namespace {

// "xml" of "XML (*.xml)"; empty for a filter that takes any file or several extensions.
QString filterExtension(const QString& nameFilter)
{
    static const QRegularExpression single(QStringLiteral("\\(\\*\\.([^\\s*?\\[\\]()]+)\\)$"));
    const QRegularExpressionMatch match = single.match(nameFilter);
    return match.hasMatch() ? match.captured(1) : QString();
}

// The extension a name typed without one gets.
QString defaultExtension(const QString& nameFilter, const QString& proposedFilename)
{
    QString extension = filterExtension(nameFilter);
    if (extension.isEmpty() && nameFilter == QStringLiteral("Alla filer (*)"))
        return QFileInfo(proposedFilename).suffix();
    return extension;
}

// A file written beside its target under a temporary name (noted for the next start to find,
// should the program be killed), whole and synced before it is renamed into place.
class PendingFile
{
public:
    explicit PendingFile(const QString& path)
        : m_path(path)
        , m_target(std::filesystem::absolute(std::filesystem::path(path.toStdString())))
        , m_temporary(m_target.parent_path() / unfinished::temporaryName(m_target))
        , m_note(m_temporary)
    {
        struct stat existing
        {};

        // Kept the way the file it replaces was shared; a new file as the umask allows.
        const bool replaces = ::stat(m_target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
        m_descriptor =
            ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (m_descriptor < 0)
            throw failure(errno);
        if (replaces)
            ::fchmod(m_descriptor, existing.st_mode & 07777);
    }

    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    ~PendingFile()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        if (!m_placed) {
            std::error_code ignored;
            std::filesystem::remove(m_temporary, ignored);
        }
    }

    void write(std::string_view data)
    {
        append(data);
        sync();
    }

    // The bytes of the file at `source`, a piece at a time: a large file is never held whole.
    void copyFrom(const std::filesystem::path& source)
    {
        const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
            throw unreadable(source);
        std::vector<char> piece(std::size_t{1} << 20);
        for (;;) {
            const ssize_t got = ::read(in, piece.data(), piece.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                ::close(in);
                throw unreadable(source);
            }
            if (got == 0)
                break;
            try {
                append(std::string_view(piece.data(), static_cast<std::size_t>(got)));
            } catch (...) {
                ::close(in);
                throw;
            }
        }
        ::close(in);
        sync();
    }

    void putInPlace()
    {
        std::error_code error;
        std::filesystem::rename(m_temporary, m_target, error);
        if (error)
            throw failure(error.value());
        m_placed = true;
    }

    // Makes the rename durable; best effort, as the file itself is already whole.
    void syncFolder() const
    {
        const int folder =
            ::open(m_target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }

private:
    void append(std::string_view data)
    {
        std::size_t written = 0;
        while (written < data.size()) {
            const ssize_t wrote =
                ::write(m_descriptor, data.data() + written, data.size() - written);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                throw failure(wrote < 0 ? errno : ENOSPC);
            written += static_cast<std::size_t>(wrote);
        }
    }

    void sync()
    {
        if (::fsync(m_descriptor) != 0)
            throw failure(errno);
    }

    static FileExportError unreadable(const std::filesystem::path& source)
    {
        return FileExportError("Kunde inte spara filen: det gick inte att läsa "
                               + source.filename().string() + ". Inget sparades.");
    }

    FileExportError failure(int error) const
    {
        // Nothing of this save stays behind, so a full disk saved nothing.
        if (DiskError::kindOf(error) == DiskError::Kind::full)
            return FileExportError(DiskError::text(DiskError::Kind::full));
        const QFileDevice::FileError kind = error == EACCES || error == EPERM || error == EROFS
                                                ? QFileDevice::PermissionsError
                                                : QFileDevice::WriteError;
        return FileExportError(
            "Kunde inte spara filen: "
            + writeFailureReason(m_path, kind, QString::fromLocal8Bit(std::strerror(error)))
                  .toStdString()
            + ".");
    }

    QString m_path;
    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    unfinished::Note m_note;
    int m_descriptor = -1;
    bool m_placed = false;
};

void showRefusal(QWidget* dialog, const std::string& refusal)
{
    MessageBox* box = messageBox(dialog,
                                 QMessageBox::Warning,
                                 QStringLiteral("Kan inte spara här"),
                                 QString::fromStdString(refusal));
    box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box->open();
}

} // namespace

std::optional<QString>
savePath(const QString& chosen, const QString& nameFilter, const QString& proposedFilename)
{
    const QString name = QFileInfo(chosen).fileName();
    if (name.isEmpty() || name.contains(QRegularExpression(QStringLiteral("[*?\\[\\]]"))))
        return std::nullopt;
    // The filter's type needs its extension to open in its program: "Moms 2025.Q4" gets ".xml".
    const QString typed = filterExtension(nameFilter);
    if (!typed.isEmpty()) {
        if (name.endsWith(QLatin1Char('.') + typed, Qt::CaseInsensitive))
            return chosen;
    } else if (!QFileInfo(chosen).suffix().isEmpty()) {
        return chosen;
    }
    const QString extension = defaultExtension(nameFilter, proposedFilename);
    if (extension.isEmpty())
        return chosen;
    // "Moms Q4." keeps its point rather than gaining a second.
    return chosen.endsWith(QLatin1Char('.')) ? chosen + extension
                                             : chosen + QLatin1Char('.') + extension;
}

SaveLocationPicker systemSaveLocationPicker()
{
    return [](QWidget* parent,
              const QString& proposedFilename,
              const QString& filter) -> std::optional<QString> {
        return runModal(new SaveDialog(parent, proposedFilename, filter),
                        [](const SaveDialog& dialog) { return dialog.chosenPath(); });
    };
}

std::optional<QString> chooseFolder(QWidget* parent, const QString& title, const QString& accept)
{
    return runModal(new FolderDialog(parent, title, accept),
                    [](const FolderDialog& dialog) { return dialog.chosenFolder(); });
}

SaveDialog::SaveDialog(QWidget* parent, QString proposedFilename, const QString& filter)
    : QFileDialog(parent,
                  QStringLiteral("Spara"),
                  QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                      .filePath(proposedFilename),
                  filter)
    , m_proposed(std::move(proposedFilename))
    , m_filter(filter)
{
    // Qt's own dialog, so that a choice can be checked before Qt asks anything or adds an
    // extension; the question about replacing a file is ours, after that check.
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::DontConfirmOverwrite);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
}

void SaveDialog::accept()
{
    const QStringList files = selectedFiles();
    if (files.isEmpty())
        return;
    const QString& chosen = files.constFirst();
    if (QFileInfo(chosen).isDir()) {
        // Opens the folder, as Qt does.
        QFileDialog::accept();
        return;
    }
    if (refused(chosen))
        return;
    // A pattern names no file: the dialog stays open for a name.
    const std::optional<QString> path = savePath(chosen, m_filter, m_proposed);
    if (!path || (*path != chosen && refused(*path)))
        return;
    const QFileInfo target(*path);
    if (!target.exists() && !target.isSymLink()) {
        finish(*path);
        return;
    }
    MessageBox* box =
        messageBox(this,
                   QMessageBox::Question,
                   QStringLiteral("Ersätta filen?"),
                   QStringLiteral("”%1” finns redan. Vill du ersätta den?").arg(target.fileName()),
                   {},
                   Confirmation::destructive);
    QAbstractButton* replace = box->addButton(QStringLiteral("Ersätt"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Avbryt"), QMessageBox::RejectRole);
    connect(box,
            &QMessageBox::buttonClicked,
            this,
            [this, replace, file = *path](QAbstractButton* clicked) {
                if (clicked == replace)
                    finish(file);
            });
    box->open();
}

bool SaveDialog::refused(const QString& path)
{
    const std::optional<std::string> refusal = companyPlaceRefusal(path);
    if (refusal)
        showRefusal(this, *refusal);
    return refusal.has_value();
}

void SaveDialog::finish(const QString& path)
{
    m_chosen = path;
    // Past QFileDialog's own accept, which would ask about the file and add a suffix again.
    QDialog::accept(); // NOLINT(bugprone-parent-virtual-call)
}

FolderDialog::FolderDialog(QWidget* parent, const QString& title, const QString& accept)
    : QFileDialog(parent)
{
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly);
    setLabelText(QFileDialog::Accept, accept);
    setWindowTitle(title);
}

void FolderDialog::accept()
{
    const QStringList folders = selectedFiles();
    if (folders.isEmpty())
        return;
    if (isCompanyFolder(std::filesystem::path(folders.constFirst().toStdString()))) {
        showRefusal(this, companyFolderRefusal());
        return;
    }
    m_chosen = folders.constFirst();
    QFileDialog::accept();
}

std::string cleanedFilename(std::string_view name)
{
    std::string result(name);
    for (char& c : result) {
        if (c != '\0' && std::strchr("/\\:?*\"<>|", c))
            c = '-';
    }
    return result;
}

QString nameFilter(const UniformType& type)
{
    if (!type.preferredFilenameExtension || type.preferredFilenameExtension->empty())
        return QStringLiteral("Alla filer (*)");
    const QString extension = QString::fromStdString(*type.preferredFilenameExtension);
    return QStringLiteral("%1 (*.%2)").arg(extension.toUpper(), extension);
}

std::optional<std::string> companyPlaceRefusal(const QString& path)
{
    const std::filesystem::path target(path.toStdString());
    if (isCompanyFile(target))
        return "Filen hör till Varnolts egna företagsfiler och kan inte skrivas över. Välj ett "
               "annat namn eller en annan mapp.";
    std::error_code ignored;
    if (isCompanyFolder(std::filesystem::absolute(target, ignored).parent_path()))
        return companyFolderRefusal();
    return std::nullopt;
}

std::string companyFolderRefusal()
{
    return "Mappen hör till Varnolts egna företagsfiler, och inget annat får sparas där. Välj en "
           "annan mapp.";
}

void refuseCompanyFile(const QString& path)
{
    if (auto refusal = companyPlaceRefusal(path))
        throw FileExportError(std::move(*refusal));
}

void writeDocument(const QString& path, std::string_view data)
{
    writeDocuments({{path, data}});
}

void writeDocuments(const std::vector<std::pair<QString, std::string_view>>& files)
{
    for (const auto& [path, data] : files)
        refuseCompanyFile(path);
    std::vector<std::unique_ptr<PendingFile>> pending;
    for (const auto& [path, data] : files) {
        pending.push_back(std::make_unique<PendingFile>(path));
        pending.back()->write(data);
    }
    // Every file is whole on the disk before the first one takes its name: a failure so far leaves
    // nothing saved, and from here on only renames remain, which need no room.
    for (auto& file : pending)
        file->putInPlace();
    for (auto& file : pending)
        file->syncFolder();
}

void copyDocument(const QString& path, const std::filesystem::path& source)
{
    refuseCompanyFile(path);
    PendingFile file(path);
    file.copyFrom(source);
    file.putInPlace();
    file.syncFolder();
}

void exportFile(QWidget* parent,
                const ExportedFile& file,
                const SaveLocationPicker& picker,
                const std::function<void(std::exception_ptr)>& failed)
{
    const auto path = picker(
        parent, QString::fromStdString(file.document.filename), nameFilter(file.contentType));
    if (!path)
        return;
    try {
        writeDocument(*path, file.document.data);
    } catch (...) {
        failed(std::current_exception());
    }
}

} // namespace varnolt
