#pragma once

#include <QDialog>

class CopyConfirmation;
class PillButton;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// A prompt shown in full: its title, a hint, the whole text (selectable),
// a copy button that confirms for a moment, the length in characters and
// Close, which Return presses. 720 × 640.
class PromptViewerSheet : public QDialog
{
    Q_OBJECT
public:
    PromptViewerSheet(const QString &title, const QString &prompt, QWidget *parent = nullptr);

    QString prompt() const { return m_prompt; }
    // Clears the clipboard, puts the prompt on it and confirms.
    void copyToClipboard();

    PillButton *copyButton() const { return m_copy; }
    QPushButton *closeButton() const { return m_close; }
    QLabel *countLabel() const { return m_count; }
    QPlainTextEdit *textView() const { return m_text; }
    CopyConfirmation *confirmation() const { return m_confirmation; }

private:
    void showCopyState(bool copied);

    QString m_prompt;
    CopyConfirmation *m_confirmation;
    PillButton *m_copy;
    QPlainTextEdit *m_text;
    QLabel *m_count;
    QPushButton *m_close;
};
