/*
 * Backs the page's memo boxes. Each TMemoBox mirrors one file in the run directory: Refresh
 * reloads the file when its stamp changes, and MemoEditExit writes the file whole and, when the
 * link is up, sends the text. Every edit passes MemoEditChange, which takes back a change from an
 * operator without the right to edit and any change past kMaxMemoChars. loading_ marks text the
 * code sets itself, so that such text skips that guard. One pop-up per form sends its commands to
 * the box named in the form's property, which is set on focus-in. Free functions read and write
 * memo files by byte-order mark or as GBK.
 */
#include "runtime/screens/memo_object.h"

#include "platform/core/gbk_text.h"
#include "platform/media/notifier.h"
#include "platform/core/plain_file.h"
#include "protocol/word_frame.h"
#include "runtime/engine/annal_buffer.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/screens/font_faces.h"
#include "runtime/screens/rtf_text.h"
#include "runtime/screens/screen_context.h"
#include "runtime/screens/system_colors.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>

namespace tarvo {

namespace {

// The limit of the edit guard, counted as toPlainText().size(), so in UTF-16 units and not in
// bytes.
constexpr int kMaxMemoChars = 9000;
// Form properties set on focus-in: the name routes the pop-up's commands, and the text is the
// point a refused plain edit goes back to.
const char* const kEnteredName = "EnteredMemoName";
const char* const kEnteredText = "EnteredMemoText";

bool WriteWhole(const QString& path, const QByteArray& bytes)
{
    // QSaveFile replaces the target only on commit, so a failed write leaves the old file in
    // place; the failure is logged and reported as false.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qWarning().noquote() << "memo file" << path << "cannot be written:" << file.errorString();
        return false;
    }
    return true;
}

// The memo's default text: texts 1..200 of its slot's block (1..40 from slot 150 on), as far as the table goes.
QByteArray DefaultText(const ShortTextTable& texts, int slot)
{
    QByteArray bytes;
    // The texts are joined with no separator, and the loop stops at the first entry the table does
    // not hold.
    const int count = slot < 150 ? 200 : 40;
    for (int k = 1; k <= count; ++k) {
        const int e = ListTextBase(slot) + k;
        if (!texts.Valid(e))
            break;
        const std::string_view v = texts[e].View();
        bytes.append(v.data(), static_cast<qsizetype>(v.size()));
    }
    return bytes;
}

} // namespace

QByteArray EncodeMemoExport(const QString& text, bool rich, bool lastLoadUtf16)
{
    if (rich)
        return WriteRtfText(text);
    if (lastLoadUtf16)
        return EncodeMemoUtf16(text);
    const QByteArray gbk = platform::ToGbk(text);
    // Round trip test: when decoding the GBK bytes gives back the same text, GBK held every
    // character.
    if (platform::FromGbk(gbk) == text)
        return gbk;
    // A "?" in place of each character GBK cannot hold would lose them.
    return EncodeMemoUtf16(text);
}

QString DecodeMemoFile(const QByteArray& bytes)
{
    // The marks are tested in this order, and each is cut off before decoding; a file without a
    // mark is read as GBK.
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    return platform::FromGbk(bytes);
}

QString DecodeLoadedTextFile(const QByteArray& bytes)
{
    const bool marked =
        bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") || bytes.startsWith("\xEF\xBB\xBF");
    // Marked files and pure ASCII files go straight to DecodeMemoFile. An unmarked file with high
    // bytes is tried as UTF-8 first, and falls back to GBK when the UTF-8 decoder reports an
    // error.
    const bool beyondAscii = std::any_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; });
    if (!marked && beyondAscii) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8.decode(bytes);
        if (!utf8.hasError())
            return text;
    }
    return DecodeMemoFile(bytes);
}

QByteArray EncodeMemoUtf16(const QString& text)
{
    // Each UTF-16 unit is written low byte first, so 'A' (0x0041) becomes 41 00; a surrogate pair
    // is written as its two units.
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar ch : text) {
        bytes.append(char(ch.unicode() & 0xFF));
        bytes.append(char(ch.unicode() >> 8));
    }
    return bytes;
}

QString MemoFilePath(const QString& runDirectory, int number)
{
    const QString name = QStringLiteral("BW_%1.Txt").arg(number);
    const QDir dir(runDirectory);
    // The name is matched ignoring case, so on a case-sensitive file system an existing "bw_3.txt"
    // is reused; when several names match, the first in the listing wins.
    const QStringList entries = dir.entryList(QDir::Files);
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const QString& e) { return e.compare(name, Qt::CaseInsensitive) == 0; });
    return dir.filePath(it != entries.end() ? *it : name);
}

QString TMemoBox::FilePath() const { return MemoFilePath(screens_.core.state.RunDirectory, number_); }

QString MemoFileStamp(const QString& path)
{
    // The size follows the time, so two versions written within the same millisecond still differ
    // when their sizes do.
    const QDateTime time = FileWriteTime(path);
    if (!time.isValid())
        return QStringLiteral("NotFileExists");
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QLatin1Char('/')
        + QString::number(QFileInfo(path).size());
}

QString MemoFileDialog(bool save)
{
    const QString filter = QStringLiteral("Txt File (*.txt);;Rtf File (*.rtf)");
    QString path = save ? QFileDialog::getSaveFileName(nullptr, QStringLiteral("导出文件"), {}, filter)
                        : QFileDialog::getOpenFileName(nullptr, QStringLiteral("加载文件"), {}, filter);
    // Only a saved name without a suffix gets ".txt"; an opened path is returned as chosen.
    if (save && !path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".txt");
    return path;
}

// The pop-up's file dialog; an empty path when it was cancelled or the memo's page went away while it was up.
QString TMemoBox::AskForFile(bool save)
{
    // The watch is taken before the modal dialog, whose event loop can switch pages. A screen
    // context without a dialog function gives an empty path, and the command then does nothing.
    const ShownPageWatch watch(screens_.core.pageSerial);
    const QString path = screens_.memoFileDialog ? screens_.memoFileDialog(save) : QString();
    return watch.PageGone() ? QString() : path;
}

TMemoBox::TMemoBox(ScreenContext& screens, QWidget* form, PageModel& page, int slot)
    : QTextEdit(form), screens_(screens), form_(form), object_(page.Objects[static_cast<std::size_t>(slot)]),
      slot_(slot), number_(object_.Word1), rich_(screens.core.CurrentLanguage() < 2)
{
    const ScreenObject& o = object_;
    setObjectName(QStringLiteral("NewMemo") + QString::number(slot));
    setProperty("Tag", number_);
    setAcceptRichText(rich_);
    setGeometry(o.Left, o.Top, o.Width, o.Height);
    setLineWrapMode(QTextEdit::NoWrap);
    // Bits 4..7 of Word2: bit 0 turns on the vertical bar and bit 1 the horizontal bar, so 3 shows
    // both.
    const int bars = (o.Word2 >> 4) & 0xF;
    setVerticalScrollBarPolicy(bars & 1 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(bars & 2 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, ProjectColor(o.Color1));
    pal.setColor(QPalette::Text, ProjectColor(o.Color2));
    setPalette(pal);

    // The top three bits of ByteParam pick the language whose font number is read from the header;
    // the low five bits are the line spacing that SetLineSpacing uses.
    const int language = o.ByteParam >> 5;
    const int fontCode = screens_.core.header.byte(HeaderOffset::FontNumbers + language);
    QFont font = PageObjectFont(screens, (o.Word2 >> 8) & 0xF);
    // Font codes 2 and up replace the family with the environment's face for that code, when it
    // names one.
    if (fontCode >= 2) {
        const QString face = screens_.environment.LanguageFontFace(fontCode);
        if (!face.isEmpty())
            font.setFamily(face);
    }
    setFont(font);
    // Top four bits of Word2: 0 gives no frame, 2 a plain box, and any other value a sunken panel.
    switch (o.Word2 >> 12) {
    case 0: setFrameStyle(QFrame::NoFrame); break;
    case 2: setFrameStyle(QFrame::Box | QFrame::Plain); break;
    default: setFrameStyle(QFrame::StyledPanel | QFrame::Sunken); break;
    }
    // A Flag1 of 0 makes the box read-only.
    setReadOnly(!o.Flag1);
    connect(this, &QTextEdit::textChanged, this, &TMemoBox::MemoEditChange);
    MemoPopupMenu(form);

    // A memo seen for the first time starts its file with the default text.
    const QString path = FilePath();
    if (!QFileInfo::exists(path)) {
        const QByteArray text = DefaultText(page.ShortTexts, slot);
        // For font codes 2 and up the default bytes are taken as UTF-8 and stored as marked
        // UTF-16LE; otherwise they are written as they are, and DecodeMemoFile later reads them as
        // GBK.
        WriteWhole(path, fontCode >= 2 ? EncodeMemoUtf16(QString::fromUtf8(text)) : text);
    }
    // Set so that clear does not run the edit guard in MemoEditChange.
    loading_ = true;
    clear();
    if (rich_)
        SetLineSpacing();
    document()->setModified(false);
    loading_ = false;
    // An empty hint never equals a stamp, which is either "NotFileExists" or a time and size.
    hint_.clear();   // the first tick loads the file
    show();
}

bool TMemoBox::Modified() const { return document()->isModified(); }

void TMemoBox::SetLineSpacing()
{
    // The low five bits give the spacing in twentieths: 24 becomes 120 % proportional height and
    // 20 becomes 100 %; 0 keeps the default.
    const int twentieths = object_.ByteParam & 31;
    if (twentieths == 0)
        return;
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(twentieths * 5, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(format);
}

bool TMemoBox::ShownByCondition() const
{
    const ScreenObject& o = object_;
    // Word3 bit 2 turns the condition on. The box is then shown only while the register at Address
    // in area Word3 >> 4 equals AreaFormat; an area out of range counts as shown.
    if (!(o.Word3 & 0x04))
        return true;
    const int area = o.Word3 >> 4;
    if (area >= kRegisterAreas)
        return true;
    return screens_.core.registers.get(area, o.Address) == o.AreaFormat;
}

void TMemoBox::Refresh()
{
    // The warning is given once per box, not on every tick.
    if ((object_.Word3 & 0x04) && (object_.Word3 >> 4) >= kRegisterAreas && !conditionWarned_) {
        conditionWarned_ = true;
        qWarning().noquote() << "memo in slot" << slot_ << "names register area" << (object_.Word3 >> 4)
                             << "for its condition; it is always shown";
    }
    const bool shown = ShownByCondition();
    setVisible(shown);
    if (!shown)
        return;
    const QString stamp = MemoFileStamp(FilePath());
    // An unchanged stamp means nothing to load; a modified box keeps the operator's unsaved text
    // whatever the file holds.
    if (stamp == hint_ || Modified())
        return;
    hint_ = stamp;
    Load();
}

void TMemoBox::Load()
{
    QByteArray bytes;
    QString why;
    bool missing = false;
    if (!platform::ReadPlainFile(FilePath(), bytes, &why, &missing)) {
        // The box keeps its text until the file exists; its stamp brings it here again only when it changes.
        if (!missing)
            qWarning().noquote() << "memo: file" << FilePath() << "cannot be read:" << why;
        return;
    }
    loading_ = true;
    // setPlainText drops any rich formatting, so a rich box gets its line spacing again
    // afterwards.
    setPlainText(DecodeMemoFile(bytes));
    if (rich_)
        SetLineSpacing();
    document()->setModified(false);
    loading_ = false;
}

void TMemoBox::MemoEditChange()
{
    if (loading_)
        return;
    // The refusal applies only to the box entered last by focus, and only while RunMode is not 0
    // and UserLevel is below 1.
    const bool entered = form_ && form_->property(kEnteredName).toString() == objectName();
    if (entered && screens_.core.state.RunMode != 0 && screens_.core.state.UserLevel < 1) {
        // The change is taken back before the refusal shows: the box takes the focus, and leaving a modified box
        // saves it and sends it.
        loading_ = true;
        // A rich box undoes its last edit step; a plain box goes back to its text at focus-in,
        // which drops every edit made since.
        if (rich_)
            undo();
        else
            setPlainText(form_->property(kEnteredText).toString());
        document()->setModified(false);
        loading_ = false;
        // The box runs its own event loop, in which a page switch frees this box: it is shown once the text
        // edit's handling of the change has unwound, and not at all when the box is gone by then. Keys already
        // queued behind this one are refused under the same box.
        if (refusalPending_)
            return;
        refusalPending_ = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self = QPointer<TMemoBox>(this)] {
                if (!self)
                    return;
                self->refusalPending_ = false;
                platform::Notify().message(QStringLiteral("提示"), QStringLiteral("管理员未成功登录,不能修改 ！"),
                                           platform::BoxIcon::Error);
            },
            Qt::QueuedConnection);
        return;
    }
    // When an edit, such as one paste, takes the text past the limit, undo takes back that whole
    // edit step.
    if (toPlainText().size() > kMaxMemoChars) {
        loading_ = true;
        undo();
        loading_ = false;
    }
}

void TMemoBox::MemoEditExit()
{
    if (!Modified())
        return;
    const QString text = toPlainText();
    const QByteArray utf8 = text.toUtf8();
    // The limit is on UTF-8 bytes, as the text is sent over the link. The modified flag stays set,
    // so the next exit tries again.
    if (utf8.size() > wire::kMaxMemoBytes) {
        screens_.core.mainMessages.Post(MainMessage::MemoTooLong);
        return;
    }
    // Cleared before the send and the write: a failed write is only logged, and the link still
    // gets the text.
    document()->setModified(false);
    const ScreenEnvironment& env = screens_.environment;
    if (env.LinkConnected())
        env.link->SendLinkMessage(wire::BuildMemoText(
            static_cast<std::uint16_t>(number_),
            std::span(reinterpret_cast<const std::uint8_t*>(utf8.constData()), static_cast<std::size_t>(utf8.size()))));
    const QString path = FilePath();
    // The file is always written as marked UTF-16LE. hint_ takes the stamp of this write, so the
    // next Refresh does not reload what the box has just saved.
    if (WriteWhole(path, EncodeMemoUtf16(text)))
        hint_ = MemoFileStamp(path);
}

void TMemoBox::focusInEvent(QFocusEvent* event)
{
    if (form_) {
        // Recorded on every focus-in: the name routes the pop-up's commands, and the text is where
        // a refused plain edit returns.
        form_->setProperty(kEnteredName, objectName());
        form_->setProperty(kEnteredText, toPlainText());
    }
    QTextEdit::focusInEvent(event);
}

void TMemoBox::focusOutEvent(QFocusEvent* event)
{
    // Opening the pop-up takes focus with PopupFocusReason; this keeps a right-click from saving
    // the box.
    if (event->reason() != Qt::PopupFocusReason)
        MemoEditExit();
    QTextEdit::focusOutEvent(event);
}

void TMemoBox::keyReleaseEvent(QKeyEvent* event)
{
    QTextEdit::keyReleaseEvent(event);
    // The base handling runs first, so the Enter's new line is already part of the text that is
    // saved.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        MemoEditExit();
}

void TMemoBox::contextMenuEvent(QContextMenuEvent* event)
{
    // The form's shared menu replaces QTextEdit's own; a box without a form shows no menu.
    if (QMenu* menu = MemoPopupMenu(form_))
        menu->popup(event->globalPos());
}

void TMemoBox::RunMenuCommand(int tag)
{
    switch (tag) {
    // The tags match the item table in MemoPopupMenu.
    case 0: undo(); break;
    case 1: cut(); break;
    case 2: copy(); break;
    case 3: paste(); break;
    case 4: textCursor().removeSelectedText(); break;
    case 5: selectAll(); break;
    case 6: {
        const QString path = AskForFile(false);
        if (path.isEmpty())
            return;
        QByteArray bytes;
        QString why;
        if (!platform::ReadPlainFile(path, bytes, &why)) {
            qWarning().noquote() << "memo: file" << path << "cannot be read:" << why;
            return;
        }
        QString text;
        // A rich-text document is told by its first bytes, whatever its name says.
        if (LooksLikeRtf(bytes)) {
            QString error;
            const auto rtf = ReadRtfText(bytes, &error);
            if (!rtf) {
                qWarning().noquote() << "memo: file" << path << "cannot be read:" << error;
                return;
            }
            text = *rtf;
            lastLoadUtf16_ = false;
        } else {
            text = DecodeLoadedTextFile(bytes);
            // Only a UTF-16 mark sets the flag; a rich-text or UTF-8 load clears it, so a later
            // export goes back to GBK where it can.
            lastLoadUtf16_ = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
        }
        // Loaded as an edit: the box is then changed, and the edit guard applies.
        selectAll();
        // This goes through textChanged and MemoEditChange like a typed edit, so the refusal and
        // the length limit apply, and the box is saved on exit.
        insertPlainText(text);
        break;
    }
    case 7: {
        const QString path = AskForFile(true);
        if (path.isEmpty())
            return;
        // A failed write is only logged by WriteWhole.
        WriteWhole(path, EncodeMemoExport(toPlainText(), rich_, lastLoadUtf16_));
        break;
    }
    default:
        break;
    }
}

QMenu* MemoPopupMenu(QWidget* form)
{
    if (!form)
        return nullptr;
    // Made once per form and found by name afterwards; the constructor's call makes sure the menu
    // exists before any right-click.
    if (auto* menu = form->findChild<QMenu*>(QStringLiteral("PopupMenu2"), Qt::FindDirectChildrenOnly))
        return menu;
    auto* menu = new QMenu(form);
    menu->setObjectName(QStringLiteral("PopupMenu2"));
    struct Item {
        const char* name;
        const char* caption;
        QKeySequence shortcut;
        int tag;
        const char* separatorBefore;
    };
    const Item items[] = {
        {"ItemUndo", "撤消[&U]", QKeySequence::Undo, 0, nullptr},
        {"ItemCut", "剪切[&T]", QKeySequence::Cut, 1, "N3"},
        {"ItemCopy", "复制[&C]", QKeySequence::Copy, 2, nullptr},
        {"ItemPaste", "粘贴[&P]", QKeySequence::Paste, 3, nullptr},
        {"ItemDelete", "删除[&D]", QKeySequence(), 4, nullptr},
        {"ItemSelectAll", "全选[&A]", QKeySequence::SelectAll, 5, "N5"},
        {"L1", "加载文件(&L)", QKeySequence(), 6, "N1"},
        {"N4", "导出文件(&E)", QKeySequence(), 7, nullptr},
    };
    for (const Item& item : items) {
        // A named separator goes before its item.
        if (item.separatorBefore)
            menu->addSeparator()->setObjectName(QString::fromLatin1(item.separatorBefore));
        QAction* a = menu->addAction(QString::fromUtf8(item.caption));
        a->setObjectName(QString::fromLatin1(item.name));
        a->setShortcut(item.shortcut);
        a->setData(item.tag);
        const int tag = item.tag;
        // With form as the context object, the connection ends when the form is destroyed. The box
        // is looked up by name on every trigger, so a freed box is never reached.
        QObject::connect(a, &QAction::triggered, form, [form, tag] {
            // ItemUndoClick: the command goes to the memo entered last; with none entered it does nothing.
            const QString name = form->property(kEnteredName).toString();
            if (name.isEmpty())
                return;
            if (auto* box = form->findChild<TMemoBox*>(name, Qt::FindDirectChildrenOnly))
                box->RunMenuCommand(tag);
        });
    }
    return menu;
}

void RefreshMemo(QWidget* form, int slot)
{
    if (!form)
        return;
    // The box is found by its name "NewMemo" + slot among the form's direct children.
    if (auto* box = form->findChild<TMemoBox*>(QStringLiteral("NewMemo") + QString::number(slot),
                                              Qt::FindDirectChildrenOnly))
        box->Refresh();
}

} // namespace tarvo
