#include "features/Vouchers/VoucherWidgets.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

namespace varnolt {

std::string alertMessage(const std::exception_ptr& error)
{
    if (!error)
        return {};
    std::string description;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        description = e.what();
    } catch (...) {
        description = "Okänt fel.";
    }
    static constexpr std::string_view constraint = "SQLite error 19: ";
    const auto at = description.find(constraint);
    if (at == std::string::npos)
        return description;
    std::string rest = description.substr(at + constraint.size());
    const auto end = rest.find(" - while executing");
    return end == std::string::npos ? rest : rest.substr(0, end);
}

QMessageBox* showErrorAlert(QWidget* parent, const std::exception_ptr& error)
{
    if (!error)
        return nullptr;
    auto* box = new QMessageBox(QMessageBox::Warning,
                                QStringLiteral("Något gick fel"),
                                QString::fromStdString(alertMessage(error)),
                                QMessageBox::NoButton,
                                parent);
    box->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
    return box;
}

UrlOpener systemUrlOpener()
{
    return [](const QUrl& url) {
        QDesktopServices::openUrl(url);
    };
}

FilePicker systemFilePicker()
{
    return [](QWidget* parent) {
        return QFileDialog::getOpenFileNames(parent, QStringLiteral("Välj fil…"));
    };
}

} // namespace varnolt
