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

AmountEdit::AmountEdit(QWidget* parent)
    : QLineEdit(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(this, &QLineEdit::editingFinished, this, &AmountEdit::commit);
}

void AmountEdit::setValue(std::optional<Money> value)
{
    m_value = value;
    setText(value ? QString::fromStdString(value->formattedAmount()) : QString());
}

void AmountEdit::commit()
{
    const std::string typed = text().trimmed().toStdString();
    std::optional<Money> read;
    if (!typed.empty()) {
        read = Money::parsing(typed);
        if (!read) {
            setValue(m_value); // not an amount: the value stays
            return;
        }
    }
    const bool changed = read != m_value;
    setValue(read);
    if (changed)
        emit valueEdited(m_value);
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

QIcon themeIcon(const char* name, int fallback)
{
    return QIcon::fromTheme(
        QString::fromLatin1(name),
        qApp->style()->standardIcon(static_cast<QStyle::StandardPixmap>(fallback)));
}

} // namespace varnolt
