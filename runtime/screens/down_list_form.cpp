/*
 * Builds the items of a drop-down object and shows them in a frameless pop-up dialog. For
 * languages 0 and 1 each item is its raw text with the four-character suffix cut off, decoded as
 * UTF-8 or GBK. For languages 2 and 3 the suffix is read as a hexadecimal line number into the
 * extra-language lines. FormShow fills the list, and a release on empty space or a click on an
 * item accepts the dialog, with chosen() set or empty.
 */
#include "runtime/screens/down_list_form.h"

#include <QListWidget>
#include <QMouseEvent>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace tarvo {
namespace {

QString Decode(const QByteArray& bytes, bool utf8)
{
    if (utf8)
        return QString::fromUtf8(bytes);
    QStringDecoder gbk("GBK");
    // GBK when Qt provides it, else each byte as one Latin-1 character.
    return gbk.isValid() ? gbk.decode(bytes) : QString::fromLatin1(bytes);
}

// The language-number suffix: the last four characters read as hexadecimal, 0 when they are not.
int SuffixNumber(const QByteArray& item)
{
    if (item.size() < 4)
        return 0;
    bool ok = false;
    // Example: suffix "001A" gives 26; a suffix that does not parse gives 0.
    const int k = item.right(4).toInt(&ok, 16);
    return ok ? k : 0;
}

QString ExtraLanguageLine(const QStringList& lines, int k)
{
    const int line = k == 0 ? 0 : k - 1;
    return line < lines.size() ? lines[line] : QString();
}

} // namespace

QStringList DropDownItems(const DropDownSource& source, int language)
{
    QStringList items;
    // itemCount sets the item count; an item with no stored text becomes an empty item.
    for (int n = 0; n < source.itemCount; ++n) {
        const QByteArray first = n < source.language1Items.size() ? source.language1Items[n] : QByteArray();
        const QByteArray second = n < source.language2Items.size() ? source.language2Items[n] : QByteArray();
        switch (language) {
        case 0:
            items << Decode(first.left(qMax<qsizetype>(0, first.size() - 4)), source.language1Utf8);
            break;
        case 1:
            items << Decode(second.left(qMax<qsizetype>(0, second.size() - 4)), source.language2Utf8);
            break;
        case 2:
            // Language 2 uses the suffix of the language-1 text, and language 3 or any other code
            // the suffix of the language-2 text.
            items << ExtraLanguageLine(source.language3Lines, SuffixNumber(first));
            break;
        default:
            items << ExtraLanguageLine(source.language4Lines, SuffixNumber(second));
            break;
        }
    }
    return items;
}

TDownListFrm::TDownListFrm(QWidget* parent) : QDialog(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("DownListFrm"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("ListBox1"));
    list_->setUniformItemSizes(true);
    layout->addWidget(list_);
    // itemClicked fires only on items, so releases on empty viewport space are caught here.
    list_->viewport()->installEventFilter(this);
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { ListBox1Click(list_->row(item)); });
}

bool TDownListFrm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!list_->itemAt(mouse->position().toPoint())) {
            ListBox1Click(-1);
            // The release is consumed once the list has closed.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TDownListFrm::FormShow(const DropDownSource& source, int language)
{
    // Cleared first so a choice from an earlier showing cannot survive.
    chosen_.reset();
    list_->clear();
    list_->addItems(DropDownItems(source, language));
}

void TDownListFrm::ListBox1Click(int index)
{
    // The dialog is accepted either way, so callers must check chosen(), not the result code.
    if (index >= 0 && index < list_->count())
        chosen_ = index;
    else
        chosen_.reset();
    accept();
}

} // namespace tarvo
