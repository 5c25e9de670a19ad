#pragma once

#include <QDialog>

class CopyConfirmation;
class QPlainTextEdit;
class QPushButton;

// The diagnostic bundle as it would be sent: a fixed 640 × 480 sheet with
// the title, Copy (which reads as copied for a moment) and Close (Return),
// above the whole text, selectable but not editable.
class DiagnosticBundlePreviewSheet : public QDialog
{
    Q_OBJECT
public:
    static constexpr int sheetWidth = 640;
    static constexpr int sheetHeight = 480;

    explicit DiagnosticBundlePreviewSheet(const QString &bundleText, QWidget *parent = nullptr);

    QString bundleText() const { return m_bundleText; }
    // Clears the clipboard, puts the whole text on it and confirms.
    void copyToClipboard();

    QPushButton *copyButton() const { return m_copy; }
    QPushButton *closeButton() const { return m_close; }
    QPlainTextEdit *textView() const { return m_text; }
    CopyConfirmation *confirmation() const { return m_confirmation; }

private:
    void showCopyState(bool copied);

    QString m_bundleText;
    CopyConfirmation *m_confirmation;
    QPushButton *m_copy;
    QPushButton *m_close;
    QPlainTextEdit *m_text;
};
