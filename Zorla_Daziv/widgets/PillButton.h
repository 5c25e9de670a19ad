#pragma once

#include <QFont>
#include <QMargins>
#include <QToolButton>

#include <functional>

// A borderless button drawn as a filled capsule or rounded rectangle holding
// an optional leading symbol, a text and an optional trailing symbol: the
// chips, the fingerprint chip and the menu buttons of the pages. Only a
// button with a menu opens it at once (InstantPopup): in that mode a tool
// button offers a screen reader no press action. The colours are functions of the widget, so
// they are resolved from its palette at every paint.
class PillButton : public QToolButton
{
    Q_OBJECT
public:
    using ColorOf = std::function<QColor(const QWidget *)>;

    struct Look {
        int textPixelSize = 10;
        QFont::Weight textWeight = QFont::Normal;
        QString leading; // symbol names; empty for none
        int leadingPixelSize = 9;
        QString trailing;
        int trailingPixelSize = 8;
        int spacing = 4;
        QMargins padding{8, 3, 8, 3};
        qreal radius = -1; // below 0: a capsule
        ColorOf background;
        ColorOf foreground;       // text; the primary colour when unset
        ColorOf symbolForeground; // symbols; the text's colour when unset
        ColorOf trailingForeground;
        ColorOf border; // none when unset
    };

    PillButton(const QString &text, Look look, QWidget *parent = nullptr);

    QString label() const { return m_text; }
    void setLabel(const QString &text);
    // An elidable button may be laid out narrower than its text: the text
    // then ends in an ellipsis, the symbols stay, and the tooltip holds the
    // whole text.
    void setElidable(bool elidable);
    // A chip of a choice: announced as checked while it is the chosen one.
    void setSelected(bool selected);
    // Makes this a chip of one choice among the chips of its parent (a radio
    // button, entered by Tab on the chosen one): `choose` runs when the user
    // picks it, by a click, an arrow key or a screen reader's toggle action
    // (which toggles and does not click); picked again, it stays chosen.
    void onChosen(std::function<void()> choose);
    bool isElided() const;
    void setLook(const Look &look);
    const Look &look() const { return m_look; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont textFont() const;
    // The width of everything but the text.
    int symbolsWidth() const;
    // The look's padding, with room for the focus ring all around.
    QMargins paddingWithRing() const;
    // Only the chosen chip of the choice is a Tab stop.
    void settleTabStop();

    QString m_text;
    Look m_look;
    bool m_elidable = false;
    bool m_showingSelection = false;
};
