/*
 * Saves and loads the texts of the program's windows as lines of the form path=value. SaveUiTexts
 * walks each named top-level window recursively and writes captions, hints, read-only line edit
 * texts, combo items and plain-text lines under dotted paths of object names or Class(n) child
 * positions. ApplyUiTexts decodes such a file as UTF-8, or else as GBK, resolves each path back to
 * an object and sets the property. Multi-line values separate their lines with the two characters
 * backslash and n. Loading stops at the first path that does not resolve.
 */
#include "runtime/core/ui_texts.h"

#include "platform/core/gbk_text.h"
#include "platform/core/plain_file.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QFile>
#include <QGroupBox>
#include <QSaveFile>
#include <QTabWidget>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QWidget>

namespace tarvo {
namespace {

Q_LOGGING_CATEGORY(lcUiTexts, "tarvo.uitexts")

QObject* TopLevel(const QString& name)
{
    // Matching is by object name alone; when names repeat, the first window listed wins.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name)
            return w;
    return nullptr;
}

// "Class(n)": the n-th child of the owner; another name: the owner's descendant of that object name.
QObject* Component(QObject* owner, const QString& element)
{
    // The class name is not compared, only the index into the owner's direct children:
    // "QPushButton(2)" picks children[2] whatever its class.
    static const QRegularExpression indexed(QStringLiteral("^\\w+\\((\\d+)\\)$"));
    const auto m = indexed.match(element);
    if (m.hasMatch()) {
        const int index = m.captured(1).toInt();
        const QObjectList& children = owner->children();
        // An index past the last child gives null, which ends the path walk in ApplyLine.
        return index < children.size() ? children[index] : nullptr;
    }
    // findChild searches recursively, so a name may skip levels; the first match is returned.
    return owner->findChild<QObject*>(element);
}

// The tab widget a page belongs to (a page sits in the tab widget's own stack).
QTabWidget* OwningTabs(QObject* object)
{
    // A tab page's parent is the tab widget's internal stack, whose parent is the QTabWidget;
    // indexOf confirms the page is one of its tabs.
    auto* page = qobject_cast<QWidget*>(object);
    if (!page || !page->parentWidget())
        return nullptr;
    auto* tabs = qobject_cast<QTabWidget*>(page->parentWidget()->parentWidget());
    return tabs && tabs->indexOf(page) >= 0 ? tabs : nullptr;
}

bool SetString(QObject* target, const QString& property, const QString& value)
{
    if (property == QLatin1String("Hint")) {
        if (auto* a = qobject_cast<QAction*>(target))
            a->setToolTip(value);
        else if (auto* w = qobject_cast<QWidget*>(target))
            w->setToolTip(value);
        else
            return false;
        return true;
    }
    // Caption and Text are handled alike.
    if (property != QLatin1String("Caption") && property != QLatin1String("Text"))
        return false;
    // The casts are tried in order, so a QMenu gets setTitle before the widget cases, and a widget
    // that is a tab page gets its tab text rather than a window title.
    if (auto* a = qobject_cast<QAction*>(target))
        a->setText(value);
    else if (auto* m = qobject_cast<QMenu*>(target))
        m->setTitle(value);
    else if (auto* b = qobject_cast<QAbstractButton*>(target))
        b->setText(value);
    else if (auto* l = qobject_cast<QLabel*>(target))
        l->setText(value);
    else if (auto* e = qobject_cast<QLineEdit*>(target))
        e->setText(value);
    else if (auto* g = qobject_cast<QGroupBox*>(target))
        g->setTitle(value);
    else if (QTabWidget* tabs = OwningTabs(target))
        tabs->setTabText(tabs->indexOf(static_cast<QWidget*>(target)), value);
    else if (auto* w = qobject_cast<QWidget*>(target); w && w->isWindow())
        w->setWindowTitle(value);
    else
        return false;
    return true;
}

// Piece k of the value replaces line k; the piece after the last "\n" is not used.
bool SetLines(QObject* target, const QString& value)
{
    // The separator is the literal backslash-n that ListText writes. Example: "a\nb\n" splits into
    // a, b and an empty tail that removeLast drops; a value with no separator changes nothing yet
    // returns true.
    QStringList pieces = value.split(QStringLiteral("\\n"));
    pieces.removeLast();
    if (auto* c = qobject_cast<QComboBox*>(target)) {
        for (int k = 0; k < pieces.size(); ++k) {
            // Combo items beyond the current count are not added.
            if (k < c->count())
                c->setItemText(k, pieces[k]);
        }
        return true;
    }
    if (auto* e = qobject_cast<QPlainTextEdit*>(target)) {
        QStringList lines = e->toPlainText().split('\n');
        for (int k = 0; k < pieces.size(); ++k) {
            // The edit grows with empty lines when there are more pieces than lines; lines past
            // the last piece keep their text.
            while (lines.size() <= k)
                lines << QString();
            lines[k] = pieces[k];
        }
        e->setPlainText(lines.join('\n'));
        return true;
    }
    return false;
}

bool ApplyLine(const QString& path, const QString& value)
{
    // The first element must be a top-level object name, the last a property.
    const QStringList elements = path.split('.');
    QObject* current = TopLevel(elements.value(0));
    if (!current || elements.size() < 2)
        return false;
    int i = 1;
    // Components are followed while they resolve; the rest go to the property tests. Example:
    // Main.Panel1.Items.Text resolves Panel1, fails on Items, and leaves Items.Text for SetLines.
    for (; i < elements.size() - 1; ++i) {
        QObject* next = Component(current, elements[i]);
        if (!next)
            break;
        current = next;
    }
    const QStringList rest = elements.mid(i);
    if (rest.size() == 1)
        return SetString(current, rest[0], value);
    if (rest.size() == 2 && rest[1] == QLatin1String("Text") &&
        (rest[0] == QLatin1String("Items") || rest[0] == QLatin1String("Lines")))
        return SetLines(current, value);
    // Any other remainder, such as an unresolved component mid-path, fails the line.
    return false;
}

// An action's tool tip as Qt makes it from the text when none was set: without "&" marks and "...".
QString DefaultToolTip(QString text)
{
    // Example: "&Open..." becomes "Open"; "&&" keeps one "&", and a trailing lone "&" stays.
    text.remove(QStringLiteral("..."));
    QString stripped;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        stripped += text[i];
    }
    return stripped;
}

QString ListText(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\\n");
    return text;
}

void DumpObject(QObject* object, const QString& path, QStringList& out)
{
    const auto put = [&](const QString& property, const QString& value) {
        // Empty values and values with real line breaks are skipped, since one file line cannot
        // hold them.
        if (!value.isEmpty() && !value.contains('\n'))
            out << path + '.' + property + '=' + value;
    };
    if (auto* a = qobject_cast<QAction*>(object)) {
        if (!a->isSeparator()) {
            put(QStringLiteral("Caption"), a->text());
            // A hint equal to the tool tip Qt derives from the caption is not written; only
            // differing tool tips are saved.
            if (a->toolTip() != DefaultToolTip(a->text()))
                put(QStringLiteral("Hint"), a->toolTip());
        }
    } else if (auto* w = qobject_cast<QWidget*>(object)) {
        // Only the first matching kind gives a Caption; an editable line edit's text is not saved.
        if (auto* m = qobject_cast<QMenu*>(w))
            put(QStringLiteral("Caption"), m->title());
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            put(QStringLiteral("Caption"), b->text());
        else if (auto* l = qobject_cast<QLabel*>(w))
            put(QStringLiteral("Caption"), l->text());
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            put(QStringLiteral("Caption"), g->title());
        else if (auto* e = qobject_cast<QLineEdit*>(w); e && e->isReadOnly())
            put(QStringLiteral("Text"), e->text());
        else if (QTabWidget* tabs = OwningTabs(w))
            put(QStringLiteral("Caption"), tabs->tabText(tabs->indexOf(w)));
        else if (w->isWindow())
            put(QStringLiteral("Caption"), w->windowTitle());
        // Every widget's tool tip is written as Hint, whatever kind gave its caption.
        put(QStringLiteral("Hint"), w->toolTip());
        // Editable combos are skipped, and non-editable ones are saved only when some item text is
        // not blank.
        if (auto* c = qobject_cast<QComboBox*>(w); c && !c->isEditable() && c->count() > 0) {
            QStringList items;
            for (int i = 0; i < c->count(); ++i)
                items << c->itemText(i);
            if (!items.join(QString()).trimmed().isEmpty())
                out << path + QStringLiteral(".Items.Text=") + ListText(items);
        }
        // Real line breaks of a non-blank plain text become the literal separators.
        if (auto* e = qobject_cast<QPlainTextEdit*>(w); e && !e->toPlainText().trimmed().isEmpty())
            out << path + QStringLiteral(".Lines.Text=") + ListText(e->toPlainText().split('\n'));
    }
    const QObjectList& children = object->children();
    for (int i = 0; i < children.size(); ++i) {
        QObject* child = children[i];
        // An unnamed child is addressed as ClassName(i) without namespace, i being its position
        // among all children, named or not, which Component resolves back by position.
        const QString name = child->objectName().isEmpty()
                                 ? QStringLiteral("%1(%2)").arg(QString::fromLatin1(child->metaObject()->className()).section(QStringLiteral("::"), -1)).arg(i)
                                 : child->objectName();
        DumpObject(child, path + '.' + name, out);
    }
}

} // namespace

bool SaveUiTexts(const QString& file)
{
    QList<QWidget*> windows;
    // Only parentless named windows are saved, leaving out names beginning with qt; sorting by
    // name keeps the line order stable.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!w->parent() && !w->objectName().isEmpty() && !w->objectName().startsWith(QStringLiteral("qt")))
            windows << w;
    std::sort(windows.begin(), windows.end(),
              [](const QWidget* a, const QWidget* b) { return a->objectName() < b->objectName(); });
    QStringList lines;
    for (QWidget* w : windows)
        DumpObject(w, w->objectName(), lines);
    // Without any texts no file is written.
    if (lines.isEmpty())
        return false;
    // QSaveFile replaces the target only on commit, so a failed write leaves the old file in
    // place.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // Lines are joined with CR LF, and the last one ends in CR LF too.
    out.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    return out.commit();
}

UiTextsLoad ApplyUiTexts(const QString& file)
{
    UiTextsLoad result;
    QByteArray bytes;
    QString why;
    bool missing = false;
    // A missing file is silent and leaves read false; other read errors are logged.
    if (!platform::ReadPlainFile(file, bytes, &why, &missing)) {
        if (!missing)
            qWarning().noquote() << "window texts" << file << "cannot be read:" << why;
        return result;
    }
    result.read = true;
    // Any invalid UTF-8 sequence makes the whole file decode again as GBK.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    if (utf8.hasError())
        text = platform::FromGbk(bytes);
    for (const QString& raw : text.split('\n')) {
        // Both LF and CR LF line ends are accepted.
        const QString line = raw.endsWith('\r') ? raw.chopped(1) : raw;
        const qsizetype eq = line.indexOf('=');
        // Lines without "=", lines starting with it and lines with a blank value are skipped
        // without counting or stopping.
        if (eq <= 0)
            continue;
        const QString value = line.mid(eq + 1);
        if (value.trimmed().isEmpty())
            continue;
        // Lines applied so far stay applied; stoppedAt keeps the failing path.
        if (!ApplyLine(line.left(eq), value)) {
            qCWarning(lcUiTexts) << file << ": no such window text:" << line.left(eq) << "- loading stops here";
            result.stoppedAt = line.left(eq);
            break;
        }
        ++result.applied;
    }
    return result;
}

// True whenever the file could be read, even if loading stopped at a bad path.
bool LoadUiTexts(const QString& file) { return ApplyUiTexts(file).read; }

} // namespace tarvo
