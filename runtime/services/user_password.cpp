/*
 * Hashes and checks user passwords with the system crypt library. HashPassword asks for a yescrypt
 * setting with a fresh salt and hashes the password with it. PasswordMatches re-hashes the typed
 * text using the stored hash as the setting, or, for a stored value that IsPasswordHash rejects,
 * compares the plain texts; both paths end in ConstantTimeEqual.
 */
#include "runtime/services/user_password.h"

#include <QByteArray>
#include <crypt.h>
#include <cstdlib>

namespace tarvo::users {
namespace {

const QByteArray kPrefix = QByteArrayLiteral("$y$");

// Compares two byte strings in time that depends on their lengths only, never on where they differ.
bool ConstantTimeEqual(const QByteArray& a, const QByteArray& b)
{
    const qsizetype n = std::max(a.size(), b.size());
    // Different lengths already count as a mismatch, yet the loop still runs over the longer
    // length, reading missing bytes as 0.
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned>(x ^ y);
    }
    return diff == 0;
}

} // namespace

QString TrimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

bool IsPasswordHash(const QString& stored)
{
    const QByteArray bytes = stored.toUtf8();
    return bytes.size() > 10 && bytes.startsWith(kPrefix) && crypt_checksalt(bytes.constData()) == CRYPT_SALT_OK;
}

std::optional<QString> HashPassword(const QString& password)
{
    char* setting = crypt_gensalt_ra(kPrefix.constData(), 0, nullptr, 0);
    if (!setting)
        return std::nullopt;
    crypt_data data{};
    const char* hash = crypt_rn(password.toUtf8().constData(), setting, &data, sizeof data);
    std::free(setting);
    // crypt reports failure either as no result or as a string starting with '*'.
    if (!hash || hash[0] == '*')
        return std::nullopt;
    return QString::fromLatin1(hash);
}

bool PasswordMatches(const QString& stored, const QString& typed)
{
    if (!IsPasswordHash(stored))
        return ConstantTimeEqual(stored.toUtf8(), typed.toUtf8());
    const QByteArray setting = stored.toLatin1();
    crypt_data data{};
    // A yescrypt result begins with its own setting, so hashing the right password with the whole
    // stored string as setting reproduces that stored string exactly.
    const char* hash = crypt_rn(typed.toUtf8().constData(), setting.constData(), &data, sizeof data);
    if (!hash || hash[0] == '*')
        return false;
    return ConstantTimeEqual(QByteArray(hash), setting);
}

} // namespace tarvo::users
