// Settings files in the INI shape the programs have always used (TARVO.ini, NvxEng.ini, ...). Our own small
// reader/writer rather than QSettings: it keeps sections and keys in their file order (comments too), matches
// section and key names without regard to case, reads UTF-8 or GBK, and writes booleans as 1/0.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tarvo::platform {

class IniFile {
public:
    enum class Encoding { Utf8, Gbk };

    IniFile() = default;

    // Reads a file. False when it does not exist or cannot be read (the document is then empty).
    // A file that is not valid UTF-8 is taken as GBK.
    bool load(const QString& path);
    // Parses text already decoded.
    void parse(const QString& text);
    // Parses raw bytes (UTF-8 with or without a byte-order mark, otherwise GBK).
    void parseBytes(const QByteArray& bytes);
    // Writes the document through a temporary file and rename, in the encoding it was read in (UTF-8 for a new
    // document). False on any failure; the old file is then untouched.
    bool save(const QString& path) const;
    QString toText() const;
    QByteArray toBytes() const;

    Encoding encoding() const { return encoding_; }

    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    QStringList sections() const;
    QStringList keys(const QString& section) const;

    // Raw value text, when the key exists.
    std::optional<QString> value(const QString& section, const QString& key) const;
    QString readString(const QString& section, const QString& key, const QString& fallback) const;
    // Decimal, or hexadecimal written "$1A" / "0x1A"; anything else gives the fallback.
    qint64 readInteger(const QString& section, const QString& key, qint64 fallback) const;
    // 1/0 and true/false (any case); anything else gives the fallback.
    bool readBool(const QString& section, const QString& key, bool fallback) const;

    // A new key goes to the end of its section, a new section to the end of the document; an existing key keeps
    // its place and its spelling.
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, qint64 value);
    void writeBool(const QString& section, const QString& key, bool value);
    void deleteKey(const QString& section, const QString& key);

private:
    struct Line {
        QString key;     // empty for a comment or blank line
        QString value;   // the value, or the whole raw line for a comment
    };
    struct Section {
        QString name;    // empty for lines before the first section header
        std::vector<Line> lines;
    };
    const Section* findSection(const QString& name) const;
    Section* findSection(const QString& name);
    const Line* findLine(const QString& section, const QString& key) const;

    std::vector<Section> sections_;
    Encoding encoding_ = Encoding::Utf8;
};

} // namespace tarvo::platform
