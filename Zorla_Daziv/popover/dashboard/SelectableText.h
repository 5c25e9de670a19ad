#pragma once

#include <QLabel>

#include <functional>

// Plain text the user can select and copy, in a colour taken from the
// surrounding palette at every appearance change.
class SelectableText : public QLabel
{
    Q_OBJECT
public:
    using ColorOf = std::function<QColor(const QPalette &)>;

    SelectableText(const QFont &font, ColorOf color, QWidget *parent = nullptr);

    // Stands at the start of the widget's own reading direction, the one
    // of its window's language, whatever the direction of its text: a
    // Latin name heads a right-to-left page at its right.
    void alignAtReadingStart();

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColor();
    void applyAlignment();

    ColorOf m_color;
    bool m_applying = false;
    bool m_atReadingStart = false;
};
