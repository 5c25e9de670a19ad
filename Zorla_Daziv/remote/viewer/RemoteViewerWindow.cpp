/*
 * Builds the viewer window around one FramebufferView, placed directly when scaling is on or
 * inside a centred, black scroll area when it is off. The window is sized once from the picture
 * size given at construction, and mirrors the clipboard in both directions when the session's
 * settings allow it. A close by the user runs the callback handed in, while closeFromManager sets
 * a flag so the close event skips it.
 */
#include "remote/viewer/RemoteViewerWindow.h"

#include "l10n/TextLookup.h"
#include "platform/Diagnostics.h"
#include "remote/VNCSession.h"
#include "remote/viewer/FramebufferView.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

RemoteViewerWindow::RemoteViewerWindow(VNCSession &session, int framebufferWidth, int framebufferHeight,
                                       std::function<void()> onUserClose, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_session(session)
    , m_view(new FramebufferView(session))
    , m_onUserClose(std::move(onUserClose))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout is chosen once here; the view's own scaling() reads the setting again on every
    // call.
    if (session.quality().isScalingEnabled) {
        layout->addWidget(m_view);
    } else {
        auto *scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setAlignment(Qt::AlignCenter);
        scroll->setWidget(m_view);
        scroll->setStyleSheet(QStringLiteral("background: black"));
        layout->addWidget(scroll);
    }
    const std::optional<RemoteSessionSnapshot> snapshot = session.snapshot();
    // Without a snapshot the title falls back to the host being connected to.
    const QString name = snapshot ? snapshot->peerName : session.currentHost();
    setWindowTitle(localized(QStringLiteral("remote.viewerWindowTitle"), {name}));
    setMinimumSize(minimumWidth, minimumHeight);
    const QSizeF content = contentSize(framebufferWidth, framebufferHeight);
    // A 1920×1080 picture gives a 960×540 window; an 800×600 picture gives 640×400, the floor.
    resize(int(std::ceil(content.width())), int(std::ceil(content.height())));
    m_view->setFocus();
    if (session.quality().isClipboardRedirectionEnabled)
        shareClipboard();
}

QSizeF RemoteViewerWindow::contentSize(int framebufferWidth, int framebufferHeight)
{
    return QSizeF(qMax(framebufferWidth / 2.0, 640.0), qMax(framebufferHeight / 2.0, 400.0));
}

void RemoteViewerWindow::shareClipboard()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    connect(&m_session, &VNCSession::serverClipboardChanged, this, [this, clipboard](const QString &text) {
        // Remembered so the dataChanged raised by setting the clipboard below does not send the
        // same text back.
        m_textFromServer = text;
        clipboard->setText(text);
    });
    connect(clipboard, &QClipboard::dataChanged, this, [this, clipboard] {
        const QString text = clipboard->text();
        // Not sent back what just came from the server.
        if (text.isEmpty() || text == m_textFromServer)
            return;
        m_session.sendClipboardText(text);
    });
}

void RemoteViewerWindow::closeFromManager()
{
    m_closingFromManager = true;
    close();
}

void RemoteViewerWindow::closeEvent(QCloseEvent *event)
{
    // Accepted on both paths, so the close always goes ahead; only the user-close callback depends
    // on the flag.
    event->accept();
    if (m_closingFromManager)
        return;
    Diagnostics::log(u"RemoteViewerWindow", QStringLiteral("windowWillClose → routing to manager.disconnect()"));
    if (m_onUserClose)
        m_onUserClose();
}
