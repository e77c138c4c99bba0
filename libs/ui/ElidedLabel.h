#pragma once

#include <QLabel>

namespace varnolt {

// One line of plain text that is naturally long (an account or supplier name): shown whole where
// it fits, else shortened with an ellipsis, the whole text then its tooltip. It asks for its
// whole width but takes less without cutting.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text = {},
                         QWidget* parent = nullptr,
                         Qt::TextElideMode mode = Qt::ElideRight);

    QString fullText() const { return m_fullText; }

    void setFullText(const QString& text);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString m_fullText;
    Qt::TextElideMode m_mode;
};

} // namespace varnolt
