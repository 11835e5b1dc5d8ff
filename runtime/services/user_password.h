// Stored form of user passwords: a salted yescrypt hash in crypt's own text form ("$y$..."). A stored value that
// is not such a hash is the plain password of an older database and is compared exactly. Typed passwords are
// trimmed of leading and trailing blanks before they are hashed or compared.
#pragma once

#include <QString>
#include <optional>

namespace tarvo::users {

// Strips leading and trailing characters up to U+0020 (blanks and control characters), nothing else.
QString TrimBlanks(const QString& text);

// True when the stored value is a hash made by HashPassword (older plain entries are at most 10 characters).
bool IsPasswordHash(const QString& stored);

// A fresh salted hash of the password; nothing when the system's hashing fails.
std::optional<QString> HashPassword(const QString& password);

// Whether a typed (already trimmed) password matches the stored value: a hash is recomputed with its own salt,
// an older plain entry compared character for character. Both comparisons take the same time whatever the
// position of the first difference.
bool PasswordMatches(const QString& stored, const QString& typed);

} // namespace tarvo::users
