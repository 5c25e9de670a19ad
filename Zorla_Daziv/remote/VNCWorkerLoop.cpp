// The connection's thread: the client library's callbacks and its loop.
#include "remote/VNCConnectionWorker.h"

#include "platform/Diagnostics.h"
#include "platform/TcpDial.h"

#include <rfb/rfbclient.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Worker = VNCConnection::Worker;
using Kind = VNCConnectionEvent::Kind;

// The address names this program's client data in the library's list.
int clientDataTag;
// The worker of this thread, for the library's log lines.
thread_local Worker *threadWorker = nullptr;

// Larger pictures are refused rather than allocated.
constexpr int maxSide = 16384;
constexpr qint64 maxPixels = qint64(8192) * 8192;

Worker *workerOf(rfbClient *client)
{
    return static_cast<Worker *>(rfbClientGetClientData(client, &clientDataTag));
}

bool startsWith(const QString &text, const char *prefix)
{
    return text.startsWith(QLatin1String(prefix));
}

// The library tells the login's outcome and most failures only in its log
// lines; these are the ones that say how the server answered.
void noteLine(Worker *worker, bool isError, const QString &text)
{
    if (startsWith(text, "VNC authentication succeeded") || startsWith(text, "No authentication needed")) {
        worker->loginAccepted = true;
        return;
    }
    // After a login was handed over, a failure with the server's reason is
    // its answer to that login; before, it refuses the connection itself.
    const QLatin1String reasonPrefix("VNC connection failed: ");
    const bool refusedWithReason = text.startsWith(reasonPrefix);
    if (worker->credentialsAsked && !worker->loginAccepted
        && (startsWith(text, "VNC authentication failed") || refusedWithReason))
        worker->loginRefused = true;
    if (refusedWithReason) {
        worker->lastLibraryError = text.mid(reasonPrefix.size());
        return;
    }
    if (isError || startsWith(text, "VNC connection failed") || startsWith(text, "VNC authentication failed")
        || startsWith(text, "Not a valid VNC server") || startsWith(text, "Unknown "))
        worker->lastLibraryError = text;
}

void logLine(bool isError, const char *format, va_list args)
{
    // A server's reason may be long; the line keeps a readable start of it.
    char buffer[1024];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    const QString text = QString::fromUtf8(buffer).trimmed();
    if (text.isEmpty())
        return;
    if (threadWorker)
        noteLine(threadWorker, isError, text);
    Diagnostics::log(u"VNCSession", QStringLiteral("library: ") + text);
}

void clientLog(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    logLine(false, format, args);
    va_end(args);
}

void clientError(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    logLine(true, format, args);
    va_end(args);
}

VNCConnectionEvent event(Kind kind, int width = 0, int height = 0)
{
    VNCConnectionEvent e;
    e.kind = kind;
    e.width = width;
    e.height = height;
    return e;
}

rfbBool allocateFramebuffer(rfbClient *client)
{
    Worker *worker = workerOf(client);
    const int width = client->width;
    const int height = client->height;
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide || qint64(width) * height > maxPixels) {
        rfbClientErr("framebuffer size %dx%d refused\n", width, height);
        return FALSE;
    }
    const size_t bytes = size_t(width) * size_t(height) * size_t(client->format.bitsPerPixel / 8);
    std::free(client->frameBuffer);
    client->frameBuffer = static_cast<uint8_t *>(std::calloc(bytes, 1));
    if (!client->frameBuffer)
        return FALSE;
    worker->framebuffer->reset(width, height, worker->settings.highColor ? VNCFramebuffer::Format::rgb32
                                                                         : VNCFramebuffer::Format::rgb16);
    if (!worker->framebufferMade) {
        worker->framebufferMade = true;
        worker->post(event(Kind::framebufferCreated, width, height));
    } else {
        worker->post(event(Kind::framebufferResized, width, height));
    }
    return TRUE;
}

void rectUpdated(rfbClient *client, int x, int y, int w, int h)
{
    Worker *worker = workerOf(client);
    const int stride = client->width * (client->format.bitsPerPixel / 8);
    worker->framebuffer->copyRect(client->frameBuffer, stride, QRect(x, y, w, h));
}

void updateFinished(rfbClient *client)
{
    Worker *worker = workerOf(client);
    if (!worker->updatePosted.exchange(true))
        worker->post(event(Kind::framebufferUpdated));
}

char *password(rfbClient *client)
{
    Worker *worker = workerOf(client);
    const auto answer = worker->askCredentials(VNCConnectionEvent::CredentialKind::password);
    if (!answer)
        return nullptr;
    // The library ends the login at an empty password without sending it
    // (nor freeing it): that is a refused login too, so the user is asked for
    // another, and no password is handed over.
    if (answer->password.isEmpty()) {
        worker->loginRefused = true;
        return nullptr;
    }
    // The library frees it.
    return strdup(answer->password.toUtf8().constData());
}

rfbCredential *credential(rfbClient *client, int type)
{
    if (type != rfbCredentialTypeUser) {
        // Certificates are not offered: the security type fails.
        rfbClientErr("credential type %d not offered\n", type);
        return nullptr;
    }
    const auto answer = workerOf(client)->askCredentials(VNCConnectionEvent::CredentialKind::usernameAndPassword);
    if (!answer)
        return nullptr;
    // The library frees the record and both texts.
    auto *record = static_cast<rfbCredential *>(std::calloc(1, sizeof(rfbCredential)));
    if (!record)
        return nullptr;
    record->userCredential.username = strdup(answer->username.toUtf8().constData());
    record->userCredential.password = strdup(answer->password.toUtf8().constData());
    return record;
}

void cursorShape(rfbClient *client, int hotX, int hotY, int width, int height, int bytesPerPixel)
{
    if (!client->rcSource || !client->rcMask || width <= 0 || height <= 0 || width > 256 || height > 256)
        return;
    VNCConnectionEvent e = event(Kind::cursorChanged);
    e.cursor = {width, height, hotX, hotY, QByteArray(qsizetype(width) * height * 4, '\0')};
    auto *out = reinterpret_cast<quint32 *>(e.cursor.argb.data());
    const rfbPixelFormat &f = client->format;
    for (int i = 0; i < width * height; ++i) {
        quint32 pixel = 0;
        if (bytesPerPixel == 4)
            std::memcpy(&pixel, client->rcSource + qsizetype(i) * 4, 4);
        else if (bytesPerPixel == 2) {
            quint16 value = 0;
            std::memcpy(&value, client->rcSource + qsizetype(i) * 2, 2);
            pixel = value;
        }
        const auto channel = [pixel](int shift, int max) {
            return max > 0 ? quint32(((pixel >> shift) & quint32(max)) * 255 / quint32(max)) : 0u;
        };
        const quint32 alpha = client->rcMask[i] ? 0xffu : 0u;
        out[i] = alpha ? (alpha << 24) | (channel(f.redShift, f.redMax) << 16) | (channel(f.greenShift, f.greenMax) << 8)
                             | channel(f.blueShift, f.blueMax)
                       : 0u;
    }
    workerOf(client)->post(std::move(e));
}

void serverCutText(rfbClient *client, const char *text, int length)
{
    VNCConnectionEvent e = event(Kind::serverClipboard);
    e.text = QString::fromLatin1(text, qMax(0, length));
    workerOf(client)->post(std::move(e));
}

rfbClient *makeClient(Worker *worker)
{
    const bool high = worker->settings.highColor;
    rfbClient *client = high ? rfbGetClient(8, 3, 4) : rfbGetClient(5, 3, 2);
    if (!client)
        return nullptr;
    rfbPixelFormat &f = client->format;
    if (high) {
        // 0x00RRGGBB words, as the viewer draws them.
        f.depth = 24;
        f.redShift = 16;
        f.greenShift = 8;
        f.blueShift = 0;
    } else {
        f.depth = 16;
        f.redMax = 31;
        f.greenMax = 63;
        f.blueMax = 31;
        f.redShift = 11;
        f.greenShift = 5;
        f.blueShift = 0;
    }
    client->appData.requestedDepth = f.depth;
    // Set here rather than parsed by the library, which would add 5900 to
    // ports below it.
    std::free(client->serverHost);
    client->serverHost = strdup(worker->settings.host.toUtf8().constData());
    client->serverPort = worker->settings.port;
    client->appData.shareDesktop = worker->settings.shared;
    client->appData.viewOnly = worker->settings.viewOnly;
    // Always given: without a list the library puts Raw first on loopback.
    worker->encodingsText = worker->settings.encodings.join(QLatin1Char(' ')).toLatin1();
    client->appData.encodingsString = worker->encodingsText.constData();
    client->appData.useRemoteCursor = TRUE;
    client->connectTimeout = unsigned(worker->settings.connectTimeoutSeconds);
    client->readTimeout = unsigned(worker->settings.readTimeoutSeconds);
    client->canHandleNewFBSize = TRUE;
    client->MallocFrameBuffer = allocateFramebuffer;
    client->GotFrameBufferUpdate = rectUpdated;
    client->FinishedFrameBufferUpdate = updateFinished;
    client->GetPassword = password;
    client->GetCredential = credential;
    client->GotCursorShape = cursorShape;
    client->GotXCutText = serverCutText;
    rfbClientSetClientData(client, &clientDataTag, worker);
    return client;
}

// The library's own start (rfbInitConnection) is not exported, and
// rfbInitClient parses arguments and frees the client on failure: the same
// steps, with the host and port set here. The dial is ours, so a stop
// cuts it short; the library takes the connected socket.
bool openConnection(Worker *worker, rfbClient *client)
{
    const TcpDial::Result dialled = TcpDial::connect(worker->settings.host, worker->settings.port,
                                                     worker->settings.connectTimeoutSeconds, worker->wakeFd,
                                                     [worker] { return worker->stopRequested(); });
    if (dialled.fd < 0) {
        worker->lastLibraryError = dialled.error;
        return false;
    }
    client->sock = dialled.fd;
    worker->adoptSocket(dialled.fd);
    if (worker->stopRequested())
        return false;
    // Connected, no picture yet: the session shows it as authenticating
    // while the handshake and the server's check of the login run.
    worker->post(event(Kind::connected));
    if (!InitialiseRFBConnection(client) || worker->stopRequested())
        return false;
    client->width = client->si.framebufferWidth;
    client->height = client->si.framebufferHeight;
    if (!client->MallocFrameBuffer(client))
        return false;
    if (!SetFormatAndEncodings(client))
        return false;
    client->updateRect.x = 0;
    client->updateRect.y = 0;
    client->updateRect.w = client->width;
    client->updateRect.h = client->height;
    return SendFramebufferUpdateRequest(client, 0, 0, client->width, client->height, FALSE);
}

void release(Worker *worker, rfbClient *client)
{
    // Before the library closes it, so a stop cannot shut down a reused number.
    worker->forgetSocket();
    std::free(client->frameBuffer);
    client->frameBuffer = nullptr;
    // The library's cursor-shape buffers are its to make but ours to free:
    // its clean-up leaves them.
    std::free(client->rcSource);
    client->rcSource = nullptr;
    std::free(client->rcMask);
    client->rcMask = nullptr;
    rfbClientCleanup(client);
}

bool sendInputs(Worker *worker, rfbClient *client)
{
    for (Worker::Input &input : worker->takeInputs()) {
        bool ok = true;
        switch (input.kind) {
        case Worker::Input::Kind::pointer:
            ok = SendPointerEvent(client, input.x, input.y, input.buttons);
            break;
        case Worker::Input::Kind::key:
            ok = SendKeyEvent(client, input.keysym, input.down ? TRUE : FALSE);
            break;
        case Worker::Input::Kind::clipboard:
            ok = SendClientCutText(client, input.text.data(), int(input.text.size()));
            break;
        }
        if (!ok)
            return false;
    }
    return true;
}

// Whether the server closed its side in order (end of stream), rather than
// the connection failing.
bool closedByServer(int socket)
{
    char byte = 0;
    return ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// The texts are worded by the session on its own thread: this thread may
// still run while the program ends, and must not reach its tables then.
VNCConnectionEvent endedEvent(Worker *worker, bool clean)
{
    VNCConnectionEvent e = event(Kind::ended);
    if (clean)
        return e;
    e.authFailure = worker->loginRefused;
    e.error = worker->lastLibraryError;
    return e;
}

} // namespace

void VNCConnection::Worker::run()
{
    static std::once_flag routeLog;
    std::call_once(routeLog, [] {
        rfbClientLog = clientLog;
        rfbClientErr = clientError;
    });
    // A write to a socket a stop shut down fails with EPIPE; its signal
    // stays pending on this thread instead of ending the program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    // Named, so a thread left behind is easy to find.
    pthread_setname_np(pthread_self(), "zorla-vnc");
    threadWorker = this;
    post(event(Kind::connecting));
    rfbClient *client = makeClient(this);
    if (!client) {
        lastLibraryError = QStringLiteral("out of memory");
        post(endedEvent(this, false));
        return;
    }
    if (!openConnection(this, client)) {
        post(endedEvent(this, false));
        release(this, client);
        return;
    }
    const int socket = client->sock;
    bool clean = false;
    while (!stopRequested()) {
        if (!sendInputs(this, client))
            break;
        if (client->buffered == 0) {
            pollfd fds[2] = {{socket, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            const int ready = ::poll(fds, wakeFd >= 0 ? 2 : 1, 100);
            if (ready < 0 && errno != EINTR) {
                lastLibraryError = QString::fromLocal8Bit(std::strerror(errno));
                break;
            }
            if (ready > 0 && (fds[1].revents & POLLIN)) {
                quint64 count = 0;
                [[maybe_unused]] const ssize_t drained = ::read(wakeFd, &count, sizeof count);
            }
            if (ready <= 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
        }
        if (!HandleRFBServerMessage(client)) {
            clean = closedByServer(socket);
            break;
        }
    }
    // Also after a stop: the session logs it as the report of a replaced connection.
    post(endedEvent(this, clean));
    release(this, client);
    threadWorker = nullptr;
}
