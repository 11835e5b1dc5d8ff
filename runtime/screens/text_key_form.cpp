/*
 * An on-screen keyboard dialog that edits one line of text, either as free text handed back to the
 * caller or as a screen object's text written into the registers. Its 38 keys change captions with
 * the mode (1 lower case, 2 upper case, 3 symbols, 4 pinyin), and ButtonNextClick steps through
 * the modes. In pinyin mode the letter keys build a syllable, LookUpCandidates fetches its
 * characters, keys 1..8 show them a page at a time and keys 9 and 10 turn the pages. TypeCaption
 * and FitEdit both hold the text to maxBytes_ GBK bytes. While fresh_ is set, the first typed key
 * replaces the text the dialog opened with.
 */
#include "runtime/screens/text_key_form.h"

#include "platform/core/gbk_text.h"
#include "platform/core/input_methods.h"
#include "platform/core/pinyin_index.h"
#include "platform/media/notifier.h"
#include "platform/window/window_placement.h"
#include "protocol/screen_object.h"
#include "runtime/core/screen_cycle.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/shared_routines.h"
#include "runtime/screens/key_button.h"
#include "runtime/screens/screen_context.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace tarvo {
namespace {

// Keys sit ten to a row, each 60 wide on a 59 step, so neighbours overlap by one pixel; for
// example, index 13 is column 3 of row 1, giving x = 3 * 59 + 2 = 179 and y = 41 + 50 = 91.
constexpr int kClientWidth = 597;
constexpr int kClientHeight = 291;
constexpr int kKeyWidth = 60;
constexpr int kKeyHeight = 50;
constexpr int kKeyStep = 59;
constexpr int kRowTop = 41;
constexpr int kFirstLetterKey = 11; // Button11 .. Button36 are the pinyin letter keys
constexpr int kLastLetterKey = 36;
// In mode 4 these two keys carry the arrows and page through the candidates instead of typing.
constexpr int kPreviousKey = 9;
constexpr int kNextKey = 10;

// Both tables are indexed by mode_ - 1.
const char* const kModeCaptions[] = {"请输入:    [小写]", "请输入:    [大写]", "请输入:    [符号]", "请输入:    [拼音]"};
const char* const kModeNames[] = {"小写", "大写", "符号", "拼音"};

const char* const kSymbols[TTextKeyFrm::kKeys] = {
    "!", "@", "#", "$", "%", "^", "&&", "*", "(", ")", "~", "`", "_", "-", "+", "=", "|", "\\", "{",
    "}", ":", ";", "\"", "√", "<", ">", "?", "/", "[", "]", ",", ".", "≠", "≤", "≥", "≈", "☆", "№"};

// The window title in pinyin mode; the syllable typed so far is appended after the ">".
QString PinyinCaption() { return QString::fromUtf8(kModeCaptions[3]) + QStringLiteral("    >"); }

// The captions of the 38 keys in a mode 1..4.
QStringList KeyCaptions(int mode)
{
    QStringList captions;
    if (mode == 3) {
        for (const char* s : kSymbols)
            captions << QString::fromUtf8(s);
        return captions;
    }
    // Pinyin layout: keys 1..8 stay blank until a lookup fills them, 9 and 10 are the arrows,
    // 11..36 the letters and 37..38 blank.
    if (mode == 4) {
        for (int i = 0; i < TTextKeyFrm::kCandidatesPerPage; ++i)
            captions << QString();
        captions << QStringLiteral("←") << QStringLiteral("→");
        for (char c = 'a'; c <= 'z'; ++c)
            captions << QString(QLatin1Char(c));
        captions << QString() << QString();
        return captions;
    }
    // Modes 1 and 2 start with the digits 1..9 and then 0 (d % 10 turns 10 into 0), followed by
    // ".", "-" and the 26 letters, which are upper case in mode 2.
    for (int d = 1; d <= 10; ++d)
        captions << QString::number(d % 10);
    captions << QStringLiteral(".") << QStringLiteral("-");
    for (char c = 'a'; c <= 'z'; ++c)
        captions << QString(QLatin1Char(mode == 2 ? c - 'a' + 'A' : c));
    return captions;
}

// A caption as typed: "&&" shows one ampersand on the key and types one.
QString Typed(const QString& caption) { return caption == QLatin1String("&&") ? QStringLiteral("&") : caption; }

// The words the voice speaks for a typed string: space, point and minus get Chinese words, and
// anything else is spoken as typed.
QString Spoken(const QString& typed)
{
    if (typed == QLatin1String(" "))
        return QStringLiteral("空格");
    if (typed == QLatin1String("."))
        return QStringLiteral("点");
    if (typed == QLatin1String("-"))
        return QStringLiteral("负");
    return typed;
}

// The length that the limits count: the size of the text's GBK encoding.
int GbkBytes(const QString& text) { return static_cast<int>(platform::ToGbk(text).size()); }

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& caption, const QRect& where)
{
    auto* b = new TKeyButton(caption, parent);
    b->setObjectName(name);
    b->setGeometry(where);
    // Enter must not press a key button; the event filter turns Enter into OK.
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::NoFocus); // the text box keeps the focus and its caret
    return b;
}

} // namespace

// Builds every widget and opens in mode 1; the initial title is replaced by SetModeCaptions at the
// end.
TTextKeyFrm::TTextKeyFrm(RuntimeContext& context, QWidget* parent) : QDialog(parent), context_(context)
{
    setObjectName(QStringLiteral("TextKeyFrm"));
    setWindowTitle(QString::fromUtf8(kModeCaptions[1]));
    setFixedSize(kClientWidth, kClientHeight);
    setStyleSheet(QStringLiteral("QDialog { background: silver; }"));

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry((kClientWidth - 560) / 2, 0, 560, 40);
    QFont big = Edit1->font();
    big.setPixelSize(29);
    big.setBold(true);
    Edit1->setFont(big);
    Edit1->installEventFilter(this);
    // textEdited fires only for edits by the user, not for setText, so typed or pasted text ends
    // the fresh state and is cut back to the limit.
    connect(Edit1, &QLineEdit::textEdited, this, [this] {
        fresh_ = false;
        FitEdit();
    });

    // Rows: Button1..10, Button11..20, Button21..30, Button31..38 with "删除" and "清空", then the command row.
    for (int i = 0; i < kKeys; ++i) {
        const QRect where((i % 10) * kKeyStep + 2, kRowTop + (i / 10) * kKeyHeight, kKeyWidth, kKeyHeight);
        keys_[static_cast<std::size_t>(i)] = MakeButton(this, QStringLiteral("Button%1").arg(i + 1), QString(), where);
        connect(keys_[static_cast<std::size_t>(i)], &QPushButton::clicked, this, [this, i] { KeyClick(i + 1); });
    }
    // Keys 31..38 fill columns 0..7 of the fourth row, which leaves columns 8 and 9 for delete and
    // clear.
    const int row4 = kRowTop + 3 * kKeyHeight;
    const int row5 = kRowTop + 4 * kKeyHeight;
    auto* del = MakeButton(this, QStringLiteral("BitBtn1"), QStringLiteral("删除"), {8 * kKeyStep + 2, row4, kKeyWidth, kKeyHeight});
    connect(del, &QPushButton::clicked, this, &TTextKeyFrm::BitBtn1Click);
    auto* clear = MakeButton(this, QStringLiteral("BitBtn2"), QStringLiteral("清空"), {9 * kKeyStep + 2, row4, kKeyWidth, kKeyHeight});
    connect(clear, &QPushButton::clicked, this, &TTextKeyFrm::BitBtn2Click);

    auto* ime = MakeButton(this, QStringLiteral("BitBtn3"), QStringLiteral("输入法"), {2, row5, kKeyWidth, kKeyHeight});
    ime->setToolTip(QStringLiteral("选择输入法"));
    connect(ime, &QPushButton::clicked, this, &TTextKeyFrm::BitBtn3Click);
    Blankey = MakeButton(this, QStringLiteral("Blankey"), QString(), {kKeyStep + 2, row5, 236, kKeyHeight});
    Blankey->setToolTip(QStringLiteral("空格"));
    connect(Blankey, &QPushButton::clicked, this, &TTextKeyFrm::BlankeyClick);
    ButtonNext = MakeButton(this, QStringLiteral("ButtonNext"), QStringLiteral(">>"), {kKeyStep + 240, row5, kKeyWidth, kKeyHeight});
    connect(ButtonNext, &QPushButton::clicked, this, [this] { ButtonNextClick(true); });
    auto* ok = MakeButton(this, QStringLiteral("BitBtnOK"), QStringLiteral("确定"), {kKeyStep + 302, row5, 116, kKeyHeight});
    ok->setToolTip(QStringLiteral("输入"));
    connect(ok, &QPushButton::clicked, this, &TTextKeyFrm::BitBtnOKClick);
    auto* cancel = MakeButton(this, QStringLiteral("BitBtnNO"), QStringLiteral("取消"), {kKeyStep + 420, row5, 116, kKeyHeight});
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // A selector for the input method, hidden until BitBtn3 shows it; it sits just above the
    // command row.
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setAutoFillBackground(true);
    Panel1->setGeometry(2, row5 - 44, 420, 42);
    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setGeometry(4, 8, 200, 26);
    auto* start = MakeButton(Panel1, QStringLiteral("Button39"), QStringLiteral("启动输入法"), {208, 6, 100, 30});
    connect(start, &QPushButton::clicked, this, &TTextKeyFrm::Button39Click);
    auto* stop = MakeButton(Panel1, QStringLiteral("Button40"), QStringLiteral("关闭输入法"), {312, 6, 100, 30});
    connect(stop, &QPushButton::clicked, this, &TTextKeyFrm::Button40Click);
    Panel1->hide();

    platform::PlaceAboveScreenCentre(this);
    // The installed input methods arrive through a callback and fill the combo box, with the first
    // one selected.
    platform::Ime().listInstalled(this, [this](const QStringList& names) {
        ComboBox1->addItems(names);
        if (ComboBox1->count() > 0)
            ComboBox1->setCurrentIndex(0);
    });

    mode_ = 1;
    SetModeCaptions();
}

QString TTextKeyFrm::text() const { return Edit1->text(); }

// Key numbers outside 1..kKeys give an empty caption.
QString TTextKeyFrm::keyCaption(int key) const
{
    return key >= 1 && key <= kKeys ? keys_[static_cast<std::size_t>(key - 1)]->text() : QString();
}

// Nothing is spoken without a screen cycle or while the entry is secret, so a password is never
// read aloud.
void TTextKeyFrm::Say(const QString& text)
{
    if (cycle_ && !secret_)
        cycle_->Speak(text);
}

// Letters-only entry turns off the space bar, the mode key and keys 1..12 (the digits, "." and "-"
// in modes 1 and 2).
void TTextKeyFrm::SetLetterOnlyKeys(bool lettersOnly)
{
    Blankey->setEnabled(!lettersOnly);
    ButtonNext->setEnabled(!lettersOnly);
    for (int i = 0; i < 12; ++i)
        keys_[static_cast<std::size_t>(i)]->setEnabled(!lettersOnly);
}

// mode_ is left as it was, so free text opens in the last mode used; fresh_ is false, so typed
// keys append to the given text.
void TTextKeyFrm::ShowFreeText(const QString& text, bool secret)
{
    use_ = Use::FreeText;
    target_ = {};
    secret_ = secret;
    wrote_ = false;
    Panel1->hide();
    maxBytes_ = kFreeTextBytes;
    // A letters object before may have left the digit and mode keys off; free text needs them all.
    SetLetterOnlyKeys(false);
    hint_ = text;
    Edit1->setEchoMode(secret ? QLineEdit::Password : QLineEdit::Normal);
    Edit1->setText(text);
    FitEdit();
    fresh_ = false;
    FocusEditEnd();
}

// mode_ is set one below the wanted mode because ButtonNextClick(false) advances it without
// speaking: 1 becomes upper case for letters and 0 becomes lower case for the other kinds.
void TTextKeyFrm::ShowForObject(const TextEntryTarget& target)
{
    use_ = Use::Object;
    target_ = target;
    secret_ = false;
    wrote_ = false;
    writtenWords_.clear();
    Panel1->hide();
    Edit1->setEchoMode(QLineEdit::Normal);
    if (target.kind == skMonogram) {
        // A letters object allows 16 bytes per area-format step, for example 32 when areaFormat is
        // 1.
        maxBytes_ = 16 * (target.areaFormat + 1);
        Edit1->setText(target.letters);
        SetLetterOnlyKeys(true);
        mode_ = 1; // the mode switch below selects upper case
    } else {
        // For text objects areaFormat is the byte limit, and a negative value allows nothing.
        maxBytes_ = std::max(target.areaFormat, 0);
        // The box opens with the object's current text from the registers, cut to whole characters
        // within the limit.
        const QByteArray bytes = ReadTextFromRegisters(context_.registers, Area(), target.address, target.areaFormat);
        Edit1->setText(platform::FromGbk(platform::CutGbk(bytes, maxBytes_)));
        SetLetterOnlyKeys(false);
        mode_ = 0; // lower case next
    }
    FitEdit();
    // The shown text is replaced by the first typed key unless the user clicks or types in the box
    // first.
    fresh_ = true;
    ButtonNextClick(false);
    FocusEditEnd();
}

// Runs the dialog modally; hint_ holds the text accepted by OK, and a cancel gives no value.
std::optional<QString> TTextKeyFrm::EditText(const QString& text, bool secret)
{
    ShowFreeText(text, secret);
    const bool accepted = exec() == QDialog::Accepted;
    const QString result = hint_;
    // Nothing typed into a secret entry stays behind in the keyboard.
    if (secret) {
        Edit1->clear();
        hint_.clear();
    }
    if (!accepted)
        return std::nullopt;
    return result;
}

// Returns the words OK wrote, or an empty vector after a cancel or a changed page, since
// ShowForObject clears them and only OK fills them.
std::vector<std::uint16_t> TTextKeyFrm::EditObject(const TextEntryTarget& target)
{
    ShowForObject(target);
    exec();
    return writtenWords_;
}

// Requires mode_ in 1..4; sets the title and all 38 captions.
void TTextKeyFrm::SetModeCaptions()
{
    setWindowTitle(QString::fromUtf8(kModeCaptions[mode_ - 1]));
    const QStringList captions = KeyCaptions(mode_);
    for (int i = 0; i < kKeys; ++i)
        keys_[static_cast<std::size_t>(i)]->setText(captions[i]);
}

void TTextKeyFrm::ButtonNextClick(bool byUser)
{
    // The mode cycles 1, 2, 3, 4, 1, and any pinyin syllable, candidates and page are dropped.
    mode_ = mode_ >= 4 ? 1 : mode_ + 1;
    syllable_.clear();
    candidates_.clear();
    page_ = 0;
    SetModeCaptions();
    if (byUser)
        Say(QString::fromUtf8(kModeNames[mode_ - 1]));
}

void TTextKeyFrm::ResetSyllableCaption()
{
    syllable_.clear();
    if (mode_ == 4)
        setWindowTitle(PinyinCaption());
}

void TTextKeyFrm::LookUpCandidates()
{
    // The syllable is padded with five spaces for the index lookup, and the results are shown from
    // their first page.
    candidates_ = platform::GetPyIndex(syllable_ + QStringLiteral("     "));
    page_ = 0;
    PopPinYinStr();
}

void TTextKeyFrm::PopPinYinStr()
{
    for (int i = 0; i < kCandidatesPerPage; ++i) {
        // Page p shows candidates 8p .. 8p + 7, for example 8..15 on page 1; slots past the end
        // stay blank.
        const qsizetype at = static_cast<qsizetype>(page_) * kCandidatesPerPage + i;
        keys_[static_cast<std::size_t>(i)]->setText(at < candidates_.size() ? QString(candidates_[at]) : QString());
    }
}

void TTextKeyFrm::KeyClick(int key)
{
    if (key < 1 || key > kKeys)
        return;
    const QString caption = keys_[static_cast<std::size_t>(key - 1)]->text();
    if (mode_ == 4 && key >= kFirstLetterKey && key <= kLastLetterKey) {
        // Letters build up the syllable until it reaches kLongestSyllable; the next letter then
        // starts a new syllable.
        syllable_ = syllable_.size() >= kLongestSyllable ? caption : syllable_ + caption;
        setWindowTitle(PinyinCaption() + syllable_);
        LookUpCandidates();
        Say(caption);
        return;
    }
    if (mode_ == 4 && (key == kPreviousKey || key == kNextKey)) {
        // Turning a page clears the syllable from the title but keeps the candidate list.
        ResetSyllableCaption();
        if (key == kPreviousKey) {
            if (page_ > 0)
                --page_;
        } else if ((page_ + 1) * kCandidatesPerPage < candidates_.size()) {
            // Forward only while a further page holds a candidate: an exact multiple of eight gives no empty page.
            ++page_;
        }
        PopPinYinStr();
        Say(key == kPreviousKey ? QStringLiteral("上翻页") : QStringLiteral("下翻页"));
        return;
    }
    // This point is reached by digits, letters, symbols and candidates alike.
    if (caption.isEmpty())
        return; // an empty candidate or spare key types nothing
    TypeCaption(caption);
}

void TTextKeyFrm::BlankeyClick() { TypeCaption(QStringLiteral(" ")); }

void TTextKeyFrm::TypeCaption(const QString& caption)
{
    // Typing anything ends the syllable, so a candidate key types its character and the pinyin
    // title resets.
    ResetSyllableCaption();
    if (fresh_)
        Edit1->clear();
    fresh_ = false;
    const QString typed = Typed(caption);
    // The limit counts GBK bytes, as the registers hold them: a double-byte character that does not fit whole is
    // refused rather than cut to a lone lead byte.
    if (GbkBytes(Edit1->text() + typed) > maxBytes_)
        return;
    Edit1->setText(Edit1->text() + typed);
    FocusEditEnd();
    Say(Spoken(typed));
}

void TTextKeyFrm::BitBtn1Click()
{
    Say(QStringLiteral("删除"));
    // Delete takes letters off the syllable first; when the last letter goes, no new lookup runs,
    // so the keys still show the previous candidates.
    if (!syllable_.isEmpty()) {
        syllable_.chop(1);
        setWindowTitle(PinyinCaption() + syllable_);
        if (!syllable_.isEmpty())
            LookUpCandidates();
        return;
    }
    fresh_ = false;
    // The last character is removed wherever the caret was.
    Edit1->end(false);
    Edit1->backspace();
    FocusEditEnd();
}

void TTextKeyFrm::BitBtn2Click()
{
    ResetSyllableCaption();
    Edit1->clear();
    FocusEditEnd();
    Say(QStringLiteral("清空"));
}

// Free text only stores the text and closes the dialog; object entry converts the text and writes
// it.
void TTextKeyFrm::BitBtnOKClick()
{
    if (use_ == Use::FreeText) {
        hint_ = Edit1->text();
        accept();
        return;
    }
    // A target without a stillValid check is always written.
    if (target_.stillValid && !target_.stillValid()) {
        reject(); // the page changed under the keyboard: its object no longer exists
        return;
    }
    // The words are kept as written: the receive thread may store a push of the old text into the image before
    // the caller sends them.
    if (target_.kind == skMonogram) {
        // A letters object is stored as a bit mask: one word, or two when areaFormat is 1, with
        // the high half in the second word.
        const std::uint32_t mask = LettersToMask(Edit1->text());
        writtenWords_ = {static_cast<std::uint16_t>(mask)};
        if (target_.areaFormat == 1)
            writtenWords_.push_back(static_cast<std::uint16_t>(mask >> 16));
    } else {
        // Text is encoded to GBK, cut to the byte limit and packed into words according to the
        // area format.
        writtenWords_ = TextFieldWords(QByteArrayView(platform::CutGbk(platform::ToGbk(Edit1->text()), maxBytes_)),
                                       target_.areaFormat);
    }
    // The words go to consecutive addresses starting at the target's address.
    for (std::size_t i = 0; i < writtenWords_.size(); ++i)
        context_.registers.set(Area(), target_.address + static_cast<int>(i), writtenWords_[i]);
    wrote_ = true;
    Say(QStringLiteral("您输入了:") + Edit1->text());
    accept();
}

void TTextKeyFrm::BitBtn3Click()
{
    Panel1->show();
    Panel1->raise();
}

void TTextKeyFrm::Button39Click()
{
    funOpenIME(ComboBox1->currentText());
    Panel1->hide();
    FocusEditEnd();
}

void TTextKeyFrm::Button40Click()
{
    pcdCloseIME();
    Panel1->hide();
    FocusEditEnd();
}

// done receives 1 once the named input method is activated, and 0 for an empty name, no installed
// methods, an unknown name (after a warning) or a failed activation.
void TTextKeyFrm::funOpenIME(const QString& name, std::function<void(int)> done)
{
    // Nothing of the keyboard is used after the answers: the application object holds them.
    QObject* owner = QCoreApplication::instance();
    auto answer = [done](int result) {
        if (done)
            done(result);
    };
    const QString wanted = name.trimmed();
    if (wanted.isEmpty()) {
        // The answer for an empty name is posted to the event loop, so done is never called before
        // funOpenIME returns, just as in the other cases.
        QTimer::singleShot(0, owner, [answer] { answer(0); });
        return;
    }
    platform::Ime().listInstalled(owner, [owner, wanted, answer](const QStringList& installed) {
        if (installed.isEmpty()) {
            answer(0);
            return;
        }
        if (!installed.contains(wanted)) {
            platform::Notify().message(QStringLiteral("TARVO"),
                                       QStringLiteral("指定的\"") + wanted + QStringLiteral("\"输入法不存在"),
                                       platform::BoxIcon::Warning);
            answer(0);
            return;
        }
        platform::Ime().activate(wanted, owner, [answer](bool ok) { answer(ok ? 1 : 0); });
    });
}

void TTextKeyFrm::pcdCloseIME() { platform::Ime().close(); }

void TTextKeyFrm::FitEdit()
{
    // Typing on a real keyboard or pasting may pass the limit: cut between whole characters, caret to the end.
    const QByteArray bytes = platform::ToGbk(Edit1->text());
    // The text is only rewritten when it is over the limit, so an edit within the limit keeps its
    // caret.
    if (bytes.size() <= maxBytes_)
        return;
    Edit1->setText(platform::FromGbk(platform::CutGbk(bytes, maxBytes_)));
    Edit1->end(false);
}

void TTextKeyFrm::FocusEditEnd()
{
    Edit1->setFocus();
    Edit1->end(false);
}

// A click or key press in the box ends the fresh state, so typing on a real keyboard appends to
// the text; Enter acts as OK and Escape cancels.
bool TTextKeyFrm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Edit1) {
        if (event->type() == QEvent::MouseButtonPress) {
            fresh_ = false;
        } else if (event->type() == QEvent::KeyPress) {
            fresh_ = false;
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                BitBtnOKClick();
                return true;
            }
            if (key == Qt::Key_Escape) {
                reject();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Every way of closing, whether accept, reject, OK or Escape, passes through here, so the input
// method is closed and the selector hidden each time.
void TTextKeyFrm::done(int result)
{
    pcdCloseIME();
    Panel1->hide();
    QDialog::done(result);
}

} // namespace tarvo
