#include "api/ApiToken.h"

#include "platform/AtomicFile.h"
#include "platform/ConfigPaths.h"
#include "platform/Diagnostics.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace ApiToken {

namespace {

constexpr qsizetype tokenBytes = 32;
constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;

bool isToken(const QByteArray &text)
{
    if (text.size() != tokenBytes * 2)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

QByteArray makeToken(const QString &path)
{
    if (!ConfigPaths::ensureConfigDirectory()) {
        Diagnostics::log(u"ZorlaAPI", QStringLiteral("❌ cannot create the configuration folder for the API token"));
        return {};
    }
    QByteArray raw(tokenBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(raw.data()),
                                         reinterpret_cast<quint32 *>(raw.data() + raw.size()));
    const QByteArray token = raw.toHex();
    // The writer logs its own failure line.
    if (!AtomicFile::write(path, token + '\n', u"ZorlaAPI", QStringLiteral("the API token")))
        return {};
    Diagnostics::log(u"ZorlaAPI", QStringLiteral("made a new API token path=%1").arg(path));
    return token;
}

} // namespace

QString filePath()
{
    return ConfigPaths::configDirectory() + QStringLiteral("/api-token");
}

QByteArray current()
{
    const QString path = filePath();
    QFile file(path);
    // A link is neither read nor given a new mode: its target is not ours.
    if (QFileInfo(path).isSymLink()) {
        Diagnostics::log(u"ZorlaAPI", QStringLiteral("❌ the API token file is a symbolic link; not followed path=%1").arg(path));
        return {};
    }
    if (!file.exists())
        return makeToken(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Diagnostics::log(u"ZorlaAPI", QStringLiteral("❌ cannot read the API token file path=%1").arg(path));
        return {};
    }
    if (file.permissions() & ~(ownerOnly | QFile::ReadUser | QFile::WriteUser))
        file.setPermissions(ownerOnly);
    const QByteArray token = file.read(1024).trimmed();
    if (!isToken(token)) {
        // Refuse rather than replace: the user may have put it there.
        Diagnostics::log(u"ZorlaAPI", QStringLiteral("❌ the API token file holds no token path=%1").arg(path));
        return {};
    }
    return token;
}

QByteArray renew()
{
    return makeToken(filePath());
}

bool matches(const QByteArray &presented)
{
    const QByteArray token = current();
    if (token.isEmpty())
        return false;
    // Every byte is looked at whatever differs, so timing tells nothing.
    unsigned char difference = presented.size() == token.size() ? 0 : 1;
    for (qsizetype i = 0; i < token.size(); ++i)
        difference |= static_cast<unsigned char>(token[i] ^ (i < presented.size() ? presented[i] : 0));
    return difference == 0;
}

} // namespace ApiToken
