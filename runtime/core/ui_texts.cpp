#include "runtime/core/ui_texts.h"

#include "platform/gbk_text.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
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
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name)
            return w;
    return nullptr;
}

// "Class(n)": the n-th child of the owner; another name: the owner's descendant of that object name.
QObject* Component(QObject* owner, const QString& element)
{
    static const QRegularExpression indexed(QStringLiteral("^\\w+\\((\\d+)\\)$"));
    const auto m = indexed.match(element);
    if (m.hasMatch()) {
        const int index = m.captured(1).toInt();
        const QObjectList& children = owner->children();
        return index < children.size() ? children[index] : nullptr;
    }
    return owner->findChild<QObject*>(element);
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
    if (property != QLatin1String("Caption") && property != QLatin1String("Text"))
        return false;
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
    else if (auto* w = qobject_cast<QWidget*>(target); w && w->isWindow())
        w->setWindowTitle(value);
    else
        return false;
    return true;
}

// Piece k of the value replaces line k; the piece after the last "\n" is not used.
bool SetLines(QObject* target, const QString& value)
{
    QStringList pieces = value.split(QStringLiteral("\\n"));
    pieces.removeLast();
    if (auto* c = qobject_cast<QComboBox*>(target)) {
        for (int k = 0; k < pieces.size(); ++k) {
            if (k < c->count())
                c->setItemText(k, pieces[k]);
        }
        return true;
    }
    if (auto* e = qobject_cast<QPlainTextEdit*>(target)) {
        QStringList lines = e->toPlainText().split('\n');
        for (int k = 0; k < pieces.size(); ++k) {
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
    const QStringList elements = path.split('.');
    QObject* current = TopLevel(elements.value(0));
    if (!current || elements.size() < 2)
        return false;
    int i = 1;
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
    return false;
}

} // namespace

bool LoadUiTexts(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    if (utf8.hasError())
        text = platform::FromGbk(bytes);
    for (const QString& raw : text.split('\n')) {
        const QString line = raw.endsWith('\r') ? raw.chopped(1) : raw;
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QString value = line.mid(eq + 1);
        if (value.trimmed().isEmpty())
            continue;
        if (!ApplyLine(line.left(eq), value)) {
            qCWarning(lcUiTexts) << file << ": no such window text:" << line.left(eq) << "- loading stops here";
            break;
        }
    }
    return true;
}

} // namespace tarvo
