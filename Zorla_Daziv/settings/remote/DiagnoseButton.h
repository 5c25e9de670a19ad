#pragma once

#include <QPushButton>

// A Remote pane's Diagnose button: the stethoscope before its text, or a
// busy symbol while the diagnosis it started runs. Running, it keeps the
// focus (it is busy, not disabled) and says so; its description then says
// the verdict, which a screen reader speaks on the focused button.
class DiagnoseButton : public QPushButton
{
    Q_OBJECT
public:
    explicit DiagnoseButton(QWidget *parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // What the last diagnosis found, told as the description; empty for none.
    void setResult(const QString &result);

protected:
    void changeEvent(QEvent *event) override;

private:
    void tint();
    void describe();

    bool m_busy = false;
    QString m_result;
};
