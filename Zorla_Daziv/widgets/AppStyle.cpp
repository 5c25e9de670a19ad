/*
 * Builds the program's two palettes, each from one table of colours, and installs one of them.
 * build maps the Colors fields onto QPalette roles and greys the disabled text; lightPalette and
 * darkPalette only supply the values; apply makes sure the Fusion style is active, then sets the
 * chosen palette on the application and on tooltips.
 */
#include "widgets/AppStyle.h"

#include "widgets/FusionStyle.h"

#include <QApplication>
#include <QStyle>
#include <QToolTip>

namespace {

// The brace lists below fill these fields by position, so inserting a field shifts every later
// colour.
struct Colors {
    // One colour serves several roles: text for every text role, link for both link roles.
    QColor window, base, alternateBase, text, button, highlight, highlightedText, link, toolTipBase,
        placeholder, disabledText, light, midlight, mid, dark, shadow;
};

QPalette build(const Colors &c)
{
    // Roles set without a group apply to every colour group, so the Disabled overrides must come
    // after them.
    QPalette p;
    p.setColor(QPalette::Window, c.window);
    p.setColor(QPalette::WindowText, c.text);
    p.setColor(QPalette::Base, c.base);
    p.setColor(QPalette::AlternateBase, c.alternateBase);
    p.setColor(QPalette::Text, c.text);
    p.setColor(QPalette::Button, c.button);
    p.setColor(QPalette::ButtonText, c.text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, c.highlight);
    p.setColor(QPalette::HighlightedText, c.highlightedText);
    p.setColor(QPalette::Link, c.link);
    p.setColor(QPalette::LinkVisited, c.link);
    p.setColor(QPalette::ToolTipBase, c.toolTipBase);
    p.setColor(QPalette::ToolTipText, c.text);
    p.setColor(QPalette::PlaceholderText, c.placeholder);
    p.setColor(QPalette::Light, c.light);
    p.setColor(QPalette::Midlight, c.midlight);
    p.setColor(QPalette::Mid, c.mid);
    p.setColor(QPalette::Dark, c.dark);
    p.setColor(QPalette::Shadow, c.shadow);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, c.disabledText);
    // A disabled selection shows the mid shade instead of the highlight.
    p.setColor(QPalette::Disabled, QPalette::Highlight, c.mid);
    return p;
}

} // namespace

namespace AppStyle {

QPalette lightPalette()
{
    return build({QColor(0xf3, 0xf3, 0xf3), Qt::white, QColor(0xf6, 0xf6, 0xf6), QColor(0x1f, 0x1f, 0x21),
                  QColor(0xfa, 0xfa, 0xfa), QColor(0x2f, 0x6f, 0xd6), Qt::white, QColor(0x1f, 0x5f, 0xc4),
                  QColor(0xff, 0xff, 0xf4), QColor(0x8a, 0x8a, 0x8e), QColor(0xa8, 0xa8, 0xac), Qt::white,
                  QColor(0xe6, 0xe6, 0xe6), QColor(0xc4, 0xc4, 0xc4), QColor(0x9e, 0x9e, 0x9e), QColor(0x60, 0x60, 0x60)});
}

QPalette darkPalette()
{
    return build({QColor(0x23, 0x23, 0x25), QColor(0x1b, 0x1b, 0x1d), QColor(0x26, 0x26, 0x28), QColor(0xec, 0xec, 0xee),
                  QColor(0x32, 0x32, 0x35), QColor(0x3d, 0x7b, 0xe0), Qt::white, QColor(0x6c, 0xa6, 0xf5),
                  QColor(0x2c, 0x2c, 0x2e), QColor(0x7c, 0x7c, 0x80), QColor(0x6a, 0x6a, 0x6e), QColor(0x48, 0x48, 0x4b),
                  QColor(0x3a, 0x3a, 0x3d), QColor(0x2a, 0x2a, 0x2c), QColor(0x18, 0x18, 0x19), QColor(0x0a, 0x0a, 0x0a)});
}

void apply(bool dark)
{
    // The style is replaced only when it is not already a FusionStyle, so switching appearance
    // again makes no new style object.
    if (!qobject_cast<FusionStyle *>(QApplication::style()))
        QApplication::setStyle(new FusionStyle);
    const QPalette palette = dark ? darkPalette() : lightPalette();
    QApplication::setPalette(palette);
    // Tooltips keep a palette of their own, so it is set separately.
    QToolTip::setPalette(palette);
}

} // namespace AppStyle
