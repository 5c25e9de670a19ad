#include "platform/Diagnostics.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace Diagnostics {

void line(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.append('\n');
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        left -= written;
    }
}

void setUpStandardStreams()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
}

} // namespace Diagnostics
