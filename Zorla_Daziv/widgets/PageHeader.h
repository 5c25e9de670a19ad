#pragma once

#include <QWidget>

#include <functional>

class PillButton;
class QHBoxLayout;

// The top row of a popover page: the way back to the dashboard, the page's
// title between flexible spaces, then the page's own buttons.
class PageHeader : public QWidget
{
    Q_OBJECT
public:
    PageHeader(const QString &title, std::function<void()> onBack, QWidget *parent = nullptr);

    // Adds one of the page's buttons after the title, in order.
    void addTrailing(QWidget *widget);
    PillButton *backButton() const { return m_back; }

private:
    PillButton *m_back;
    QHBoxLayout *m_trailing;
};
