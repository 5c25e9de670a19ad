#pragma once

#include <QLabel>

#include <functional>

// A label of the settings panes: plain text (never markup) in a colour worked
// out from the surrounding palette, again after every change of appearance.
// Being a QLabel, a screen reader reads it and can point at it.
class SettingsLabel : public QLabel
{
    Q_OBJECT
public:
    using ColorOf = std::function<QColor(const QPalette &)>;

    SettingsLabel(const QString &text, const QFont &font, ColorOf color, QWidget *parent = nullptr);

    void setColor(ColorOf color);
    // One line cut at its end with "…" where it does not fit, the whole text
    // in the tooltip; such a label never makes its row wider. Long outside
    // text (a profile's name) needs it.
    void setElided(bool elided);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The hierarchical text styles.
    static ColorOf primary();
    static ColorOf secondary();
    static ColorOf tertiary();

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyColor();
    int oneLineHeight() const;

    ColorOf m_color;
    bool m_elided = false;
};

// The text styles of the settings panes, in logical pixels.
namespace SettingsFonts {

QFont title2(const QWidget *widget);      // pane headings
QFont headline(const QWidget *widget);    // section headers
QFont subheadline(const QWidget *widget); // field labels
QFont caption(const QWidget *widget);     // descriptions and help lines
QFont sized(const QWidget *widget, int pixelSize, QFont::Weight weight = QFont::Normal);
QFont mono(int pixelSize, QFont::Weight weight = QFont::Normal);

} // namespace SettingsFonts
