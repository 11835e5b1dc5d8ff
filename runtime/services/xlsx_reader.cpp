// The .xlsx side of the workbook reader. The package is a zip file: "_rels/.rels" names the workbook part, the
// workbook's relationships name its sheets and the shared-string table, and the first <sheet> of the workbook is the
// first tab. Every part is fed to QXmlStreamReader as libarchive inflates it, with a cap on its size; a part that
// carries a document type declaration is refused, so no entity is ever declared or expanded.
#include "runtime/services/workbook_reader.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <memory>

namespace tarvo {
namespace {

constexpr QLatin1StringView kRelationshipsNs("http://schemas.openxmlformats.org/officeDocument/2006/relationships");

struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};

// Part names of a package are compared without case; a leading "/" is not part of a zip entry's name.
bool SamePartName(const char* entryName, const QString& part)
{
    QString name = QString::fromUtf8(entryName);
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    return name.compare(part, Qt::CaseInsensitive) == 0;
}

enum class EntryResult { Done, NotFound, Failed };

// Streams the data of one zip entry to consume in pieces, at most cap bytes in all.
EntryResult StreamEntry(const QString& path, const QString& part, std::int64_t cap,
                        const std::function<bool(const char*, std::size_t)>& consume, QString* error)
{
    std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
    archive_read_support_format_zip(a.get());
    if (archive_read_open_filename(a.get(), QFile::encodeName(path).constData(), 1 << 16) != ARCHIVE_OK) {
        *error = QStringLiteral("the file is not a readable zip package: %1")
                     .arg(QString::fromLocal8Bit(archive_error_string(a.get())));
        return EntryResult::Failed;
    }
    archive_entry* entry = nullptr;
    int r;
    while ((r = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
        const char* name = archive_entry_pathname(entry);
        if (!name || !SamePartName(name, part)) {
            archive_read_data_skip(a.get());
            continue;
        }
        std::array<char, 1 << 16> buffer;
        std::int64_t total = 0;
        for (;;) {
            const la_ssize_t n = archive_read_data(a.get(), buffer.data(), buffer.size());
            if (n < 0) {
                *error = QStringLiteral("part %1 cannot be unpacked: %2")
                             .arg(part, QString::fromLocal8Bit(archive_error_string(a.get())));
                return EntryResult::Failed;
            }
            if (n == 0)
                return EntryResult::Done;
            total += n;
            if (total > cap) {
                *error = QStringLiteral("part %1 is larger than %2 bytes").arg(part).arg(cap);
                return EntryResult::Failed;
            }
            if (!consume(buffer.data(), static_cast<std::size_t>(n)))
                return EntryResult::Failed;
        }
    }
    if (r != ARCHIVE_EOF) {
        *error = QStringLiteral("the zip package is damaged: %1")
                     .arg(QString::fromLocal8Bit(archive_error_string(a.get())));
        return EntryResult::Failed;
    }
    return EntryResult::NotFound;
}

// Parses one part as it is unpacked; onToken sees every token and returns false (with *error set) to stop.
EntryResult ParsePart(const QString& path, const QString& part, std::int64_t cap,
                      const std::function<bool(QXmlStreamReader&)>& onToken, QString* error)
{
    QXmlStreamReader xml;
    bool ended = false;
    auto drain = [&]() -> bool {
        for (;;) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (xml.hasError()) {
                if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
                    return true;   // wait for the next piece
                *error = QStringLiteral("part %1 is not well-formed XML (line %2): %3")
                             .arg(part)
                             .arg(xml.lineNumber())
                             .arg(xml.errorString());
                return false;
            }
            if (token == QXmlStreamReader::DTD) {
                *error = QStringLiteral("part %1 carries a document type declaration, which is not accepted").arg(part);
                return false;
            }
            if (token == QXmlStreamReader::EndDocument) {
                ended = true;
                return true;
            }
            if (!onToken(xml))
                return false;
        }
    };
    const EntryResult result = StreamEntry(
        path, part, cap,
        [&](const char* data, std::size_t n) {
            if (ended)
                return true;   // trailing bytes after the root element are ignored
            xml.addData(QByteArray(data, static_cast<qsizetype>(n)));
            return drain();
        },
        error);
    if (result == EntryResult::Done && !ended) {
        *error = QStringLiteral("part %1 ends before its root element does").arg(part);
        return EntryResult::Failed;
    }
    return result;
}

struct Relationship {
    QString type;
    QString target;
};

// "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels"; "" (the package) -> "_rels/.rels".
QString RelationshipsPartOf(const QString& part)
{
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    const QString dir = slash < 0 ? QString() : part.left(slash + 1);
    return dir + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

// A relationship's target taken from the folder of the part that holds it ("/x" counts from the package root).
QString ResolveTarget(const QString& sourcePart, const QString& target)
{
    if (target.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(target.mid(1));
    const int slash = sourcePart.lastIndexOf(QLatin1Char('/'));
    return QDir::cleanPath((slash < 0 ? QString() : sourcePart.left(slash + 1)) + target);
}

EntryResult ReadRelationships(const QString& path, const QString& relsPart, std::int64_t cap,
                              QHash<QString, Relationship>* out, QString* error)
{
    return ParsePart(
        path, relsPart, cap,
        [out](QXmlStreamReader& xml) {
            if (xml.isStartElement() && xml.name() == QLatin1StringView("Relationship")) {
                const auto attrs = xml.attributes();
                if (attrs.value(QLatin1StringView("TargetMode")) != QLatin1StringView("External"))
                    out->insert(attrs.value(QLatin1StringView("Id")).toString(),
                                {attrs.value(QLatin1StringView("Type")).toString(),
                                 attrs.value(QLatin1StringView("Target")).toString()});
            }
            return true;
        },
        error);
}

// The first relationship whose type ends in "/" + kind (transitional and strict namespaces differ only before it).
const Relationship* FindByType(const QHash<QString, Relationship>& rels, QStringView kind)
{
    const Relationship* found = nullptr;
    QString foundId;
    for (auto it = rels.cbegin(); it != rels.cend(); ++it) {
        const QString& type = it.value().type;
        if (type.size() <= kind.size() || !type.endsWith(kind) || type.at(type.size() - kind.size() - 1) != u'/')
            continue;
        // Ids are unordered in a hash: take the smallest for a stable choice.
        if (!found || it.key() < foundId) {
            found = &it.value();
            foundId = it.key();
        }
    }
    return found;
}

// Reads the shared-string table: each <si> is the text of its <t> elements, runs included, phonetic hints not.
EntryResult ReadSharedStrings(const QString& path, const QString& part, std::int64_t cap, QStringList* strings,
                              QString* error)
{
    bool inItem = false;
    int phoneticDepth = 0;
    bool inText = false;
    QString current;
    return ParsePart(
        path, part, cap,
        [&](QXmlStreamReader& xml) {
            if (xml.isStartElement()) {
                const QStringView name = xml.name();
                if (name == QLatin1StringView("si")) {
                    inItem = true;
                    current.clear();
                } else if (name == QLatin1StringView("rPh")) {
                    ++phoneticDepth;
                } else if (name == QLatin1StringView("t")) {
                    inText = inItem && phoneticDepth == 0;
                }
            } else if (xml.isEndElement()) {
                const QStringView name = xml.name();
                if (name == QLatin1StringView("si")) {
                    strings->append(current);
                    inItem = false;
                } else if (name == QLatin1StringView("rPh")) {
                    --phoneticDepth;
                } else if (name == QLatin1StringView("t")) {
                    inText = false;
                }
            } else if (xml.isCharacters() && inText) {
                current += xml.text();
            }
            return true;
        },
        error);
}

// Builds cells from the <sheetData> of a worksheet and hands each row over when it closes.
class SheetParser {
public:
    SheetParser(const QStringList& strings, const WorkbookRowSink& sink, const WorkbookLimits& limits, QString* error)
        : strings_(strings), sink_(sink), limits_(limits), error_(error)
    {
    }

    bool stoppedBySink() const { return stoppedBySink_; }

    bool token(QXmlStreamReader& xml)
    {
        if (xml.isCharacters()) {
            if (inValue_ || (inInline_ && inText_ && phoneticDepth_ == 0))
                value_ += xml.text();
            return true;
        }
        if (xml.isStartElement())
            return start(xml);
        if (xml.isEndElement())
            return end(xml);
        return true;
    }

private:
    bool start(QXmlStreamReader& xml)
    {
        const QStringView name = xml.name();
        if (name == QLatin1StringView("row")) {
            const QStringView r = xml.attributes().value(QLatin1StringView("r"));
            int number = rowNumber_ + 1;
            if (!r.isEmpty()) {
                bool ok = false;
                number = r.toInt(&ok);
                if (!ok || number < 1)
                    return fail(QStringLiteral("a row carries the number \"%1\"").arg(r));
            }
            if (number > limits_.maxRows)
                return fail(QStringLiteral("row %1 lies beyond the last row a sheet can have").arg(number));
            rowNumber_ = number;
            row_.clear();
            rowHasContent_ = false;
            nextColumn_ = 0;
        } else if (name == QLatin1StringView("c")) {
            const auto attrs = xml.attributes();
            const QStringView ref = attrs.value(QLatin1StringView("r"));
            column_ = ref.isEmpty() ? nextColumn_ : ColumnOfCellReference(ref);
            if (column_ < 0 || column_ >= limits_.maxColumns)
                return fail(QStringLiteral("cell \"%1\" of row %2 lies outside the sheet").arg(ref).arg(rowNumber_));
            cellType_ = attrs.value(QLatin1StringView("t")).toString();
            value_.clear();
            inCell_ = true;
        } else if (inCell_ && name == QLatin1StringView("v")) {
            inValue_ = true;
        } else if (inCell_ && name == QLatin1StringView("is")) {
            inInline_ = true;
        } else if (inInline_ && name == QLatin1StringView("rPh")) {
            ++phoneticDepth_;
        } else if (inInline_ && name == QLatin1StringView("t")) {
            inText_ = true;
        }
        return true;
    }

    bool end(QXmlStreamReader& xml)
    {
        const QStringView name = xml.name();
        if (name == QLatin1StringView("v")) {
            inValue_ = false;
        } else if (name == QLatin1StringView("t")) {
            inText_ = false;
        } else if (name == QLatin1StringView("rPh")) {
            --phoneticDepth_;
        } else if (name == QLatin1StringView("is")) {
            inInline_ = false;
        } else if (name == QLatin1StringView("c") && inCell_) {
            inCell_ = false;
            return finishCell();
        } else if (name == QLatin1StringView("row")) {
            if (rowHasContent_ && !sink_(rowNumber_, row_)) {
                stoppedBySink_ = true;
                return false;
            }
        }
        return true;
    }

    bool finishCell()
    {
        WorkbookCell cell;
        if (cellType_ == QLatin1StringView("s")) {
            bool ok = false;
            const int index = value_.trimmed().toInt(&ok);
            if (!ok || index < 0 || index >= strings_.size())
                return fail(QStringLiteral("cell %1 of row %2 names shared string \"%3\", which does not exist")
                                .arg(ColumnName(column_))
                                .arg(rowNumber_)
                                .arg(value_));
            setText(cell, strings_.at(index));
        } else if (cellType_ == QLatin1StringView("inlineStr") || cellType_ == QLatin1StringView("str") ||
                   cellType_ == QLatin1StringView("e") || cellType_ == QLatin1StringView("d")) {
            setText(cell, value_);
        } else if (cellType_ == QLatin1StringView("b")) {
            cell.kind = WorkbookCell::Kind::Number;
            cell.number = value_.trimmed() == QLatin1StringView("1") ? 1 : 0;
        } else if (!value_.isEmpty()) {
            bool ok = false;
            cell.number = value_.trimmed().toDouble(&ok);
            if (!ok)
                return fail(QStringLiteral("cell %1 of row %2 holds \"%3\", which is not a number")
                                .arg(ColumnName(column_))
                                .arg(rowNumber_)
                                .arg(value_));
            cell.kind = WorkbookCell::Kind::Number;
        }
        nextColumn_ = column_ + 1;
        if (cell.kind == WorkbookCell::Kind::Empty)
            return true;
        if (static_cast<int>(row_.size()) <= column_)
            row_.resize(static_cast<std::size_t>(column_) + 1);
        row_[static_cast<std::size_t>(column_)] = std::move(cell);
        rowHasContent_ = true;
        return true;
    }

    static void setText(WorkbookCell& cell, const QString& text)
    {
        if (text.isEmpty())
            return;
        cell.kind = WorkbookCell::Kind::Text;
        cell.text = text;
    }

    static QString ColumnName(int column)
    {
        QString name;
        for (int c = column + 1; c > 0; c = (c - 1) / 26)
            name.prepend(QChar(u'A' + (c - 1) % 26));
        return name;
    }

    bool fail(const QString& text)
    {
        *error_ = text;
        return false;
    }

    const QStringList& strings_;
    const WorkbookRowSink& sink_;
    const WorkbookLimits& limits_;
    QString* error_;
    WorkbookRow row_;
    int rowNumber_ = 0;
    bool rowHasContent_ = false;
    int nextColumn_ = 0;
    int column_ = 0;
    QString cellType_;
    QString value_;
    bool inCell_ = false;
    bool inValue_ = false;
    bool inInline_ = false;
    bool inText_ = false;
    int phoneticDepth_ = 0;
    bool stoppedBySink_ = false;
};

bool Missing(const QString& what, QString* error)
{
    *error = what;
    return false;
}

} // namespace

int ColumnOfCellReference(QStringView reference)
{
    int column = 0;
    int letters = 0;
    for (const QChar ch : reference) {
        const char16_t u = ch.unicode();
        int digit;
        if (u >= u'A' && u <= u'Z')
            digit = u - u'A' + 1;
        else if (u >= u'a' && u <= u'z')
            digit = u - u'a' + 1;
        else
            break;
        if (++letters > 4)
            return -1;
        column = column * 26 + digit;
    }
    return letters == 0 ? -1 : column - 1;
}

bool ReadFirstXlsxSheet(const QString& path, const WorkbookRowSink& sink, QString* error, const WorkbookLimits& limits)
{
    // The package relationships name the workbook part.
    QHash<QString, Relationship> packageRels;
    EntryResult r = ReadRelationships(path, QStringLiteral("_rels/.rels"), limits.smallPartBytes, &packageRels, error);
    if (r == EntryResult::Failed)
        return false;
    QString workbookPart = QStringLiteral("xl/workbook.xml");
    if (const Relationship* office = FindByType(packageRels, u"officeDocument"))
        workbookPart = ResolveTarget(QString(), office->target);

    // The first <sheet> of the workbook is the first tab.
    QString sheetName;
    QString sheetId;
    r = ParsePart(
        path, workbookPart, limits.smallPartBytes,
        [&](QXmlStreamReader& xml) {
            if (sheetId.isEmpty() && xml.isStartElement() && xml.name() == QLatin1StringView("sheet")) {
                const auto attrs = xml.attributes();
                sheetName = attrs.value(QLatin1StringView("name")).toString();
                sheetId = attrs.value(kRelationshipsNs, QLatin1StringView("id")).toString();
                if (sheetId.isEmpty())
                    for (const auto& a : attrs)
                        if (a.name() == QLatin1StringView("id"))
                            sheetId = a.value().toString();
            }
            return true;
        },
        error);
    if (r == EntryResult::Failed)
        return false;
    if (r == EntryResult::NotFound)
        return Missing(QStringLiteral("the file holds no workbook part (%1)").arg(workbookPart), error);
    if (sheetId.isEmpty())
        return Missing(QStringLiteral("the workbook has no sheet"), error);

    QHash<QString, Relationship> workbookRels;
    r = ReadRelationships(path, RelationshipsPartOf(workbookPart), limits.smallPartBytes, &workbookRels, error);
    if (r == EntryResult::Failed)
        return false;
    const auto sheetRel = workbookRels.constFind(sheetId);
    if (sheetRel == workbookRels.cend())
        return Missing(QStringLiteral("sheet \"%1\" has no part in the package").arg(sheetName), error);
    const QString sheetPart = ResolveTarget(workbookPart, sheetRel->target);

    QStringList strings;
    if (const Relationship* shared = FindByType(workbookRels, u"sharedStrings")) {
        r = ReadSharedStrings(path, ResolveTarget(workbookPart, shared->target), limits.sharedStringsBytes, &strings,
                              error);
        if (r == EntryResult::Failed)
            return false;
    }

    SheetParser parser(strings, sink, limits, error);
    r = ParsePart(path, sheetPart, limits.sheetBytes, [&](QXmlStreamReader& xml) { return parser.token(xml); }, error);
    if (r == EntryResult::NotFound)
        return Missing(QStringLiteral("sheet \"%1\" (%2) is missing from the package").arg(sheetName, sheetPart), error);
    return r == EntryResult::Done;
}

} // namespace tarvo
