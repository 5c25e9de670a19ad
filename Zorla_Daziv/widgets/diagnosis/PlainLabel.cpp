/*
 * Makes labels in plain-text format, so text is never read as markup, at a given pixel size. tint
 * recolours a label through its window-text palette role.
 */
#include "widgets/diagnosis/PlainLabel.h"

#include <QLabel>

namespace PlainLabel {

QLabel *make(const QString &text, int pixelSize, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}

void tint(QLabel *label, const QColor &color)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

} // namespace PlainLabel
