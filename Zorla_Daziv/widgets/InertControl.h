#pragma once

#include <QString>

class QAbstractButton;
class QWidget;

// A button that cannot act now and still stays in the Tab chain, so that
// the keyboard reaches it and a screen reader says why: a disabled widget
// leaves the chain and its reason is never heard. While it has a reason it
// looks disabled, takes no click, key or screen reader action, is told as
// unavailable and says the reason as its description and tooltip; a click
// or key that would have pressed it tells the reason again.
namespace InertControl {

// Installs the accessibility factory once; later calls do nothing.
void install();

// Makes `button` one that can be inert; call right after making it, before
// a screen reader has asked about it. An empty reason lets it act again.
void setReason(QAbstractButton *button, const QString &reason);
// Lets an inert `button` act again and say `description`, told in one step:
// its availability, then its new description once (a reader speaks the
// focused control at each change, so never the old text before the new).
void release(QAbstractButton *button, const QString &description);
QString reason(const QWidget *widget);
bool isInert(const QWidget *widget);
// Whether it should be drawn as a control that acts: enabled and not inert.
bool looksEnabled(const QWidget *widget);

} // namespace InertControl
