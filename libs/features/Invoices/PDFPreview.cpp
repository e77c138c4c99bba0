#include "features/Invoices/PDFPreview.h"

#include <QPdfDocument>
#include <QPdfView>
#include <QVBoxLayout>

namespace varnolt {

PDFPreview::PDFPreview(QWidget* parent)
    : QWidget(parent)
{
    m_document = new QPdfDocument(this);
    m_view = new QPdfView;
    m_view->setPageMode(QPdfView::PageMode::MultiPage);
    m_view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    m_view->setBackgroundRole(QPalette::Window);
    m_view->setDocument(m_document);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

PDFPreview::~PDFPreview()
{
    m_view->setDocument(nullptr);
    m_document->close();
}

bool PDFPreview::hasDocument() const
{
    return m_document->status() == QPdfDocument::Status::Ready && m_document->pageCount() > 0;
}

void PDFPreview::show(const QByteArray& data, std::size_t key)
{
    if (m_key == key && hasDocument())
        return;
    if (data.isEmpty())
        return;
    m_key = key;
    m_document->close();
    m_buffer.close();
    m_data = data;
    m_buffer.setData(m_data);
    m_buffer.open(QIODevice::ReadOnly);
    m_document->load(&m_buffer);
}

} // namespace varnolt
