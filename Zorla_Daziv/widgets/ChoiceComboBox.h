#pragma once

#include <QComboBox>

// A combo box whose choice takes effect when it is made, not while the
// user scans the items: the arrow keys, letters and the wheel on the
// closed box move through them (a screen reader reads each), Return makes
// the shown one the choice, Escape or leaving the box goes back to the
// choice; picking an item in the open list is a choice at once. For a
// setting that costs much to apply, such as the language.
class ChoiceComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit ChoiceComboBox(QWidget *parent = nullptr);

    // Shows and keeps `index` as the choice; emits nothing.
    void setChosenIndex(int index);

Q_SIGNALS:
    // The user made another item the choice.
    void chosen(int index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void choose(int index);

    int m_chosen = -1;
    bool m_scanning = false;
};
