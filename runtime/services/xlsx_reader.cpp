// The .xlsx side of the workbook reader. The package is a zip file: "_rels/.rels" names the workbook part, the
// workbook's relationships name its sheets and the shared-string table, and the first <sheet> of the workbook is the
// first tab. Every part is fed to QXmlStreamReader as libarchive inflates it, with caps on its size, on any one
// token in it and on how deep its elements nest (the XML reader keeps every open element, so a few kilobytes of
// packed "<r>" would otherwise make it hold gigabytes); a part that carries a document type declaration is refused,
// so no entity is ever declared or expanded.
#include "runtime/services/workbook_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <charconv>
#include <memory>
#include <vector>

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

// What went wrong in the package. The zip reader gives no text of its own when the file ends where more of the
// package must follow, as in a workbook that was cut short in a copy or a download.
QString PackageFailure(archive* a, const QString& path)
{
    if (const char* text = archive_error_string(a); text && *text)
        return QString::fromLocal8Bit(text);
    const la_int64_t read = archive_filter_bytes(a, -1);
    const qint64 size = QFileInfo(path).size();
    if (read >= size)
        return QStringLiteral("the file ends inside the package, after %1 bytes: it was cut short").arg(size);
    return QStringLiteral("the package cannot be read on from byte %1 of %2").arg(read).arg(size);
}

// Streams the data of one zip entry to consume in pieces, at most cap bytes in all.
EntryResult StreamEntry(const QString& path, const QString& part, std::int64_t cap,
                        const std::function<bool(const char*, std::size_t)>& consume, QString* error)
{
    std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
    archive_read_support_format_zip(a.get());
    if (archive_read_open_filename(a.get(), QFile::encodeName(path).constData(), 1 << 16) != ARCHIVE_OK) {
        *error = QStringLiteral("the file is not a readable zip package: %1").arg(PackageFailure(a.get(), path));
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
                *error = QStringLiteral("part %1 cannot be unpacked: %2").arg(part, PackageFailure(a.get(), path));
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
        *error = QStringLiteral("the zip package is damaged: %1").arg(PackageFailure(a.get(), path));
        return EntryResult::Failed;
    }
    return EntryResult::NotFound;
}

// The large parts (shared strings, sheets) are parsed with their namespaces ignored, which spares the XML reader
// the resolving of every name; their elements are then matched by LocalName.
enum class Namespaces { Resolved, Ignored };

// Parses one part as it is unpacked; onToken sees every token and returns false (with *error set) to stop. The
// XML reader keeps an unfinished token whole (a run of text until its next tag, a tag until its ">"), so the bytes
// fed since the last finished token are counted, and a token that outgrows limits.tokenBytes stops the reading, as
// does an element opened inside limits.maxDepth others, or the stop flag.
EntryResult ParsePart(const QString& path, const QString& part, std::int64_t cap, const WorkbookLimits& limits,
                      Namespaces namespaces, const std::function<bool(QXmlStreamReader&)>& onToken, QString* error)
{
    const std::int64_t tokenCap = limits.tokenBytes;
    int depth = 0;
    QXmlStreamReader xml;
    xml.setNamespaceProcessing(namespaces == Namespaces::Resolved);
    bool ended = false;
    bool produced = false;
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
            produced = true;
            if (StopRequested(limits)) {
                *error = ReadingStopped();
                return false;
            }
            if (token == QXmlStreamReader::StartElement && ++depth > limits.maxDepth) {
                *error = QStringLiteral("part %1 nests elements more than %2 deep (line %3)")
                             .arg(part)
                             .arg(limits.maxDepth)
                             .arg(xml.lineNumber());
                return false;
            }
            if (token == QXmlStreamReader::EndElement)
                --depth;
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
    // Bytes fed since a token last finished; what is left of the piece that finished one counts from the next
    // piece on, so the count is short by less than one piece.
    std::int64_t unfinished = 0;
    const EntryResult result = StreamEntry(
        path, part, cap,
        [&](const char* data, std::size_t n) {
            if (ended)
                return true;   // trailing bytes after the root element are ignored
            xml.addData(QByteArray(data, static_cast<qsizetype>(n)));
            produced = false;
            if (!drain())
                return false;
            unfinished = produced ? 0 : unfinished + static_cast<std::int64_t>(n);
            if (unfinished > tokenCap) {
                *error = QStringLiteral("part %1 holds a single XML token of more than %2 bytes (line %3)")
                             .arg(part)
                             .arg(tokenCap)
                             .arg(xml.lineNumber());
                return false;
            }
            return true;
        },
        error);
    if (result == EntryResult::Done && !ended) {
        *error = QStringLiteral("part %1 ends before its root element does").arg(part);
        return EntryResult::Failed;
    }
    return result;
}

// An element's name without its namespace prefix.
QStringView LocalName(const QXmlStreamReader& xml)
{
    const QStringView name = xml.name();
    const qsizetype colon = name.lastIndexOf(u':');
    return colon < 0 ? name : name.sliced(colon + 1);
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

EntryResult ReadRelationships(const QString& path, const QString& relsPart, const WorkbookLimits& limits,
                              QHash<QString, Relationship>* out, QString* error)
{
    return ParsePart(
        path, relsPart, limits.smallPartBytes, limits, Namespaces::Resolved,
        [out](QXmlStreamReader& xml) {
            if (xml.isStartElement() && LocalName(xml) == QLatin1StringView("Relationship")) {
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

// The shared-string table as it is held while the sheet is read: the texts one after the other in UTF-8, and
// where each ends. A text longer than a cell may hold is kept as a mark only, so that it fails the reading when a
// cell names it (and costs nothing when none does).
class SharedStrings {
public:
    int size() const { return static_cast<int>(ends_.size()); }
    std::int64_t heldBytes() const
    {
        return static_cast<std::int64_t>(text_.size()) + static_cast<std::int64_t>(ends_.size() * sizeof(std::uint32_t));
    }

    void append(const QString& text, bool tooLong)
    {
        if (!tooLong)
            text_ += text.toUtf8();
        ends_.push_back(static_cast<std::uint32_t>(text_.size()) | (tooLong ? kTooLong : 0));
    }
    bool tooLong(int index) const { return ends_[static_cast<std::size_t>(index)] & kTooLong; }
    QString at(int index) const
    {
        const std::uint32_t end = ends_[static_cast<std::size_t>(index)] & ~kTooLong;
        const std::uint32_t begin = index == 0 ? 0 : ends_[static_cast<std::size_t>(index) - 1] & ~kTooLong;
        return QString::fromUtf8(text_.constData() + begin, end - begin);
    }

private:
    static constexpr std::uint32_t kTooLong = 0x80000000u;   // the held text stays far below 2 GB
    QByteArray text_;
    std::vector<std::uint32_t> ends_;
};

// Reads the shared-string table: each <si> is the text of its <t> elements, runs included, phonetic hints not.
EntryResult ReadSharedStrings(const QString& path, const QString& part, const WorkbookLimits& limits,
                              SharedStrings* strings, QString* error)
{
    bool inItem = false;
    int phoneticDepth = 0;
    bool inText = false;
    bool tooLong = false;
    QString current;
    return ParsePart(
        path, part, limits.sharedStringsBytes, limits, Namespaces::Ignored,
        [&](QXmlStreamReader& xml) {
            if (xml.isStartElement()) {
                const QStringView name = LocalName(xml);
                if (name == QLatin1StringView("si")) {
                    inItem = true;
                    tooLong = false;
                    current.clear();
                } else if (name == QLatin1StringView("rPh")) {
                    ++phoneticDepth;
                } else if (name == QLatin1StringView("t")) {
                    inText = inItem && phoneticDepth == 0;
                }
            } else if (xml.isEndElement()) {
                const QStringView name = LocalName(xml);
                if (name == QLatin1StringView("si")) {
                    strings->append(current, tooLong);
                    inItem = false;
                    if (strings->heldBytes() > limits.sharedStringsHeldBytes) {
                        *error = QStringLiteral("the shared-string table holds more than %1 bytes of text")
                                     .arg(limits.sharedStringsHeldBytes);
                        return false;
                    }
                } else if (name == QLatin1StringView("rPh")) {
                    --phoneticDepth;
                } else if (name == QLatin1StringView("t")) {
                    inText = false;
                }
            } else if (xml.isCharacters() && inText && !tooLong) {
                current += xml.text();
                if (current.size() > limits.maxTextChars) {
                    tooLong = true;
                    current.clear();
                }
            }
            return true;
        },
        error);
}

// A number cell's value. The form a spreadsheet program writes (an optional minus, digits, optionally a point and
// digits, optionally an exponent) is read directly, correctly rounded as QStringView::toDouble would; every other
// text is left to toDouble, whose locale handling costs many times as much and would otherwise take most of the
// sheet's reading.
double CellNumber(QStringView text, bool* ok)
{
    constexpr qsizetype kPlainDigits = 40;
    std::array<char, kPlainDigits> plain;
    qsizetype n = 0;
    auto digits = [&] {
        const qsizetype from = n;
        while (n < text.size() && text[n] >= u'0' && text[n] <= u'9')
            ++n;
        return n > from;
    };
    if (text.size() <= kPlainDigits) {
        if (n < text.size() && text[n] == u'-')
            ++n;
        bool form = digits();
        if (form && n < text.size() && text[n] == u'.') {
            ++n;
            form = digits();
        }
        if (form && n < text.size() && (text[n] == u'e' || text[n] == u'E')) {
            ++n;
            if (n < text.size() && (text[n] == u'-' || text[n] == u'+'))
                ++n;
            form = digits();
        }
        if (form && n == text.size()) {
            for (qsizetype i = 0; i < n; ++i)
                plain[std::size_t(i)] = char(text[i].unicode());
            // from_chars takes no plus sign in an exponent.
            qsizetype length = 0;
            for (qsizetype i = 0; i < n; ++i)
                if (plain[std::size_t(i)] != '+')
                    plain[std::size_t(length++)] = plain[std::size_t(i)];
            double value = 0;
            const auto [end, failure] = std::from_chars(plain.data(), plain.data() + length, value);
            if (failure == std::errc() && end == plain.data() + length) {
                *ok = true;
                return value;
            }
        }
    }
    return text.toDouble(ok);
}

// A cell's type attribute: shared string, a text of its own (inline, formula result, error, date), boolean, or
// (none or anything else) a number.
enum class CellType { Number, Shared, Text, Boolean };

CellType TypeOf(QStringView t)
{
    if (t == QLatin1StringView("s"))
        return CellType::Shared;
    if (t == QLatin1StringView("inlineStr") || t == QLatin1StringView("str") || t == QLatin1StringView("e") ||
        t == QLatin1StringView("d"))
        return CellType::Text;
    if (t == QLatin1StringView("b"))
        return CellType::Boolean;
    return CellType::Number;
}

// Builds cells from the <sheetData> of a worksheet and hands each row over when it closes. A cell of a column the
// choice does not take is held only as far as it takes to tell whether it is filled: its row is handed over all the
// same, as one with that cell empty.
class SheetParser {
public:
    SheetParser(const SharedStrings& strings, const WorkbookRowSink& sink, const WorkbookLimits& limits,
                const WorkbookColumnChoice& choice, QString* error)
        : strings_(strings), sink_(sink), limits_(limits), choice_(choice), error_(error)
    {
    }

    bool token(QXmlStreamReader& xml)
    {
        if (xml.isCharacters()) {
            if ((inValue_ || (inInline_ && inText_ && phoneticDepth_ == 0)) && !valueTooLong_) {
                if (skip_) {
                    if (value_.size() < kSkippedChars)
                        value_ += xml.text().left(kSkippedChars - value_.size());
                    return true;
                }
                value_ += xml.text();
                if (value_.size() > cap_) {
                    valueTooLong_ = true;
                    value_.resize(0);
                }
            }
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
        const QStringView name = LocalName(xml);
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
            cellType_ = TypeOf(attrs.value(QLatin1StringView("t")));
            skip_ = !choice_.Takes(column_);
            cap_ = choice_.TextCap(limits_);
            value_.resize(0);   // keeps its room for the next cell
            valueTooLong_ = false;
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
        const QStringView name = LocalName(xml);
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
            if (rowHasContent_ && !sink_(rowNumber_, row_))
                return false;
        }
        return true;
    }

    bool finishCell()
    {
        if (skip_) {
            nextColumn_ = column_ + 1;
            rowHasContent_ = rowHasContent_ || SkippedCellFilled();
            return true;
        }
        if (valueTooLong_)
            return fail(TextTooLong(rowNumber_, column_, cap_));
        WorkbookCell cell;
        const QStringView value = QStringView(value_).trimmed();
        if (cellType_ == CellType::Shared) {
            bool ok = false;
            const int index = value.toInt(&ok);
            if (!ok || index < 0 || index >= strings_.size())
                return fail(QStringLiteral("cell %1 of row %2 names shared string \"%3\", which does not exist")
                                .arg(ColumnName(column_))
                                .arg(rowNumber_)
                                .arg(value_));
            if (strings_.tooLong(index))
                return fail(TextTooLong(rowNumber_, column_, cap_));
            const QString text = strings_.at(index);
            if (text.size() > cap_)
                return fail(TextTooLong(rowNumber_, column_, cap_));
            setText(cell, text);
        } else if (cellType_ == CellType::Text) {
            setText(cell, value_);
        } else if (cellType_ == CellType::Boolean) {
            cell.kind = WorkbookCell::Kind::Number;
            cell.number = value == QLatin1StringView("1") ? 1 : 0;
        } else if (!value_.isEmpty()) {
            bool ok = false;
            cell.number = CellNumber(value, &ok);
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

    // Whether a skipped cell would have been a filled one, judged as finishCell judges a taken one.
    bool SkippedCellFilled() const
    {
        switch (cellType_) {
        case CellType::Shared: {
            bool ok = false;
            const int index = QStringView(value_).trimmed().toInt(&ok);
            return ok && index >= 0 && index < strings_.size() && (strings_.tooLong(index) || !strings_.at(index).isEmpty());
        }
        case CellType::Boolean:
            return true;
        case CellType::Text:
        case CellType::Number:
            return !value_.isEmpty();
        }
        return false;
    }

    static void setText(WorkbookCell& cell, const QString& text)
    {
        if (text.isEmpty())
            return;
        cell.kind = WorkbookCell::Kind::Text;
        cell.text = text;
    }

    bool fail(const QString& text)
    {
        *error_ = text;
        return false;
    }

    const SharedStrings& strings_;
    const WorkbookRowSink& sink_;
    const WorkbookLimits& limits_;
    const WorkbookColumnChoice& choice_;
    QString* error_;
    // What of a skipped cell is kept: enough for a shared string's number, or to tell a blank from a filled cell.
    static constexpr qsizetype kSkippedChars = 32;
    WorkbookRow row_;
    int rowNumber_ = 0;
    bool rowHasContent_ = false;
    int nextColumn_ = 0;
    int column_ = 0;
    CellType cellType_ = CellType::Number;
    QString value_;
    bool valueTooLong_ = false;
    bool skip_ = false;
    int cap_ = 0;
    bool inCell_ = false;
    bool inValue_ = false;
    bool inInline_ = false;
    bool inText_ = false;
    int phoneticDepth_ = 0;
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

bool ReadFirstXlsxSheet(const QString& path, const WorkbookRowSink& sink, QString* error, const WorkbookLimits& limits,
                        const WorkbookColumnChoice* choice)
{
    const WorkbookColumnChoice everything;
    // The package relationships name the workbook part.
    QHash<QString, Relationship> packageRels;
    EntryResult r = ReadRelationships(path, QStringLiteral("_rels/.rels"), limits, &packageRels, error);
    if (r == EntryResult::Failed)
        return false;
    QString workbookPart = QStringLiteral("xl/workbook.xml");
    if (const Relationship* office = FindByType(packageRels, u"officeDocument"))
        workbookPart = ResolveTarget(QString(), office->target);

    // The first <sheet> of the workbook is the first tab.
    QString sheetName;
    QString sheetId;
    r = ParsePart(
        path, workbookPart, limits.smallPartBytes, limits, Namespaces::Resolved,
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
    r = ReadRelationships(path, RelationshipsPartOf(workbookPart), limits, &workbookRels, error);
    if (r == EntryResult::Failed)
        return false;
    const auto sheetRel = workbookRels.constFind(sheetId);
    if (sheetRel == workbookRels.cend())
        return Missing(QStringLiteral("sheet \"%1\" has no part in the package").arg(sheetName), error);
    const QString sheetPart = ResolveTarget(workbookPart, sheetRel->target);

    SharedStrings strings;
    if (const Relationship* shared = FindByType(workbookRels, u"sharedStrings")) {
        r = ReadSharedStrings(path, ResolveTarget(workbookPart, shared->target), limits, &strings, error);
        if (r == EntryResult::Failed)
            return false;
    }

    SheetParser parser(strings, sink, limits, choice ? *choice : everything, error);
    r = ParsePart(path, sheetPart, limits.sheetBytes, limits, Namespaces::Ignored,
                  [&](QXmlStreamReader& xml) { return parser.token(xml); }, error);
    if (r == EntryResult::NotFound)
        return Missing(QStringLiteral("sheet \"%1\" (%2) is missing from the package").arg(sheetName, sheetPart), error);
    return r == EntryResult::Done;
}

} // namespace tarvo
