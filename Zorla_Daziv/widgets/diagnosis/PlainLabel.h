#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

// Labels of the diagnose views. Texts that came from the network (peer and
// network names, hosts) are shown as they are, never as markup.
namespace PlainLabel {

QLabel *make(const QString &text, int pixelSize, QWidget *parent);
void tint(QLabel *label, const QColor &color);

} // namespace PlainLabel
