/*
 * The document is a vector of sections, each holding a vector of lines; the first section is
 * always nameless and holds the lines before any header. load reads the bytes, parseBytes chooses
 * UTF-8 or GBK and records that in encoding_, and parse builds the sections. toText and toBytes
 * write the sections back in order and in the recorded encoding, and save commits them through
 * QSaveFile. Lookups go through findSection and findLine, which compare names without regard to
 * case and return the first match. Comment lines, blank lines and the order of keys survive a
 * round trip. Key lines come back as key=value with the spaces around the key and the value
 * trimmed.
 */
#include "platform/core/ini_file.h"

#include "platform/core/plain_file.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace tarvo::platform {
namespace {

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

} // namespace

bool IniFile::load(const QString& path)
{
    // The reset comes first, so a failed load leaves an empty document that would be saved as
    // UTF-8.
    sections_.clear();
    encoding_ = Encoding::Utf8;
    QByteArray bytes;
    QString why;
    bool missing = false;
    if (!ReadPlainFile(path, bytes, &why, &missing)) {
        // A missing file fails silently; only a file that exists but cannot be read is warned
        // about.
        if (!missing)
            qWarning().noquote() << "settings file" << path << "cannot be read:" << why;
        return false;
    }
    parseBytes(bytes);
    return true;
}

void IniFile::parseBytes(const QByteArray& bytes)
{
    QByteArray body = bytes;
    // The byte-order mark is dropped; toBytes writes none back.
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    encoding_ = Encoding::Utf8;
    // Any invalid UTF-8 sequence makes the whole body decode as GBK. Example: the GBK bytes C4 E3
    // are not valid UTF-8.
    if (utf8.hasError()) {
        QStringDecoder gbk("GBK");
        text = gbk.decode(body);
        encoding_ = Encoding::Gbk;
    }
    parse(text);
}

void IniFile::parse(const QString& text)
{
    sections_.clear();
    // current is an index rather than a pointer, because push_back may move the sections.
    sections_.push_back(Section{});
    std::size_t current = 0;
    const QStringList lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QString raw = lines[i];
        if (raw.endsWith('\r'))
            raw.chop(1);
        // Splitting "a\n" gives "a" and an empty last piece; skipping that piece keeps toText's
        // trailing newline from adding a blank line on every round trip.
        if (i == lines.size() - 1 && raw.isEmpty())
            break;   // the newline that ends the last line
        const QString t = raw.trimmed();
        // size() > 2 rejects "[]", which then has no '=' and is kept as a raw line.
        if (t.startsWith('[') && t.endsWith(']') && t.size() > 2) {
            const QString name = t.mid(1, t.size() - 2).trimmed();
            // A section that appears twice is read as one: later lines join the first occurrence.
            if (const Section* existing = findSection(name)) {
                current = static_cast<std::size_t>(existing - sections_.data());
            } else {
                sections_.push_back(Section{name, {}});
                current = sections_.size() - 1;
            }
            continue;
        }
        const int eq = t.indexOf('=');
        // eq <= 0 keeps lines with no '=' or with a leading '=' as raw lines, so no key is ever
        // empty.
        if (t.isEmpty() || t.startsWith(';') || t.startsWith('#') || eq <= 0) {
            sections_[current].lines.push_back(Line{QString(), raw});
            continue;
        }
        // Example: " Port = 80 " gives key "Port" and value "80".
        sections_[current].lines.push_back(Line{t.left(eq).trimmed(), t.mid(eq + 1).trimmed()});
    }
}

QString IniFile::toText() const
{
    QString out;
    for (const Section& s : sections_) {
        // The nameless first section writes no header.
        if (!s.name.isEmpty())
            out += '[' + s.name + "]\n";
        for (const Line& l : s.lines)
            out += (l.key.isEmpty() ? l.value : l.key + '=' + l.value) + '\n';
    }
    return out;
}

QByteArray IniFile::toBytes() const
{
    const QString text = toText();
    if (encoding_ == Encoding::Gbk) {
        QStringEncoder gbk("GBK");
        // A document read as GBK is written as GBK, so saving does not change the file's encoding.
        return gbk.encode(text);
    }
    return text.toUtf8();
}

bool IniFile::save(const QString& path) const
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = toBytes();
    if (f.write(bytes) != bytes.size()) {
        // After a short write the temporary file is dropped and the target stays as it was.
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

const IniFile::Section* IniFile::findSection(const QString& name) const
{
    for (const Section& s : sections_)
        if (!s.name.isEmpty() && SameName(s.name, name))
            return &s;
    return nullptr;
}

IniFile::Section* IniFile::findSection(const QString& name)
{
    // The non-const overload reuses the const search. Casting away const is allowed because this
    // object is not const.
    return const_cast<Section*>(static_cast<const IniFile*>(this)->findSection(name));
}

const IniFile::Line* IniFile::findLine(const QString& section, const QString& key) const
{
    const Section* s = findSection(section);
    if (s == nullptr)
        return nullptr;
    for (const Line& l : s->lines)
        if (!l.key.isEmpty() && SameName(l.key, key))
            return &l;
    return nullptr;
}

bool IniFile::sectionExists(const QString& section) const { return findSection(section) != nullptr; }

bool IniFile::valueExists(const QString& section, const QString& key) const
{
    return findLine(section, key) != nullptr;
}

QStringList IniFile::sections() const
{
    QStringList names;
    for (const Section& s : sections_)
        if (!s.name.isEmpty())
            names << s.name;
    return names;
}

QStringList IniFile::keys(const QString& section) const
{
    QStringList names;
    if (const Section* s = findSection(section))
        for (const Line& l : s->lines)
            if (!l.key.isEmpty())
                names << l.key;
    return names;
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const
{
    if (const Line* l = findLine(section, key))
        return l->value;
    return std::nullopt;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& fallback) const
{
    return value(section, key).value_or(fallback);
}

qint64 IniFile::readInteger(const QString& section, const QString& key, qint64 fallback) const
{
    const auto v = value(section, key);
    if (!v)
        return fallback;
    QString t = *v;
    bool negative = false;
    // The sign is removed first so hexadecimal values can be negative: "-$1A" gives -26.
    if (t.startsWith('-')) {
        negative = true;
        t.remove(0, 1);
    }
    bool ok = false;
    qint64 n = 0;
    if (t.startsWith('$'))
        n = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith("0x", Qt::CaseInsensitive))
        n = t.mid(2).toLongLong(&ok, 16);
    else
        n = t.toLongLong(&ok, 10);
    // A sign left after the '-' is removed, or a leading '+', gives the fallback: "+5" and "--5"
    // both do, as does a value toLongLong cannot parse or hold.
    if (!ok || t.startsWith('+') || t.startsWith('-'))
        return fallback;
    return negative ? -n : n;
}

bool IniFile::readBool(const QString& section, const QString& key, bool fallback) const
{
    const auto v = value(section, key);
    if (!v)
        return fallback;
    // Lowercasing lets "TRUE" and "False" count.
    const QString t = v->toLower();
    if (t == "1" || t == "true")
        return true;
    if (t == "0" || t == "false")
        return false;
    return fallback;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    // A value is one line: a line break inside it would start a new key on the next read.
    QString v = value;
    v.replace('\r', ' ').replace('\n', ' ');
    Section* s = findSection(section);
    if (s == nullptr) {
        // A new section goes to the end of the document; s stays valid because nothing is added to
        // sections_ before it is used.
        sections_.push_back(Section{section, {}});
        s = &sections_.back();
    }
    for (Line& l : s->lines)
        if (!l.key.isEmpty() && SameName(l.key, key)) {
            l.value = v;
            return;
        }
    // New keys go after the last key, before any trailing blank lines of the section.
    auto at = s->lines.end();
    while (at != s->lines.begin() && std::prev(at)->key.isEmpty() && std::prev(at)->value.trimmed().isEmpty())
        --at;
    s->lines.insert(at, Line{key, v});
}

void IniFile::writeInteger(const QString& section, const QString& key, qint64 value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::deleteKey(const QString& section, const QString& key)
{
    Section* s = findSection(section);
    if (s == nullptr)
        return;
    // Every line with that key is removed, duplicates included.
    std::erase_if(s->lines, [&](const Line& l) { return !l.key.isEmpty() && SameName(l.key, key); });
}

} // namespace tarvo::platform
