/*
 * Carries out the host side of the page's input rules. The constructor hooks the press, release
 * and move signals of each object image the form already holds, plus the form's own mouse moves,
 * and turns each Qt event into an InputPress for ObjectInput. ObjectInput calls back through the
 * override methods to send word and bit blocks over the link, redraw or invert a control's
 * picture, post function keys and run the shared modal entry dialogs. Every handler runs inside
 * Handle, which counts nesting so that a form destroyed under an open dialog only deletes this
 * object once the last handler has returned.
 */
#include "runtime/screens/page_input.h"

#include "platform/window/window_placement.h"
#include "protocol/word_frame.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/screens/clock_input_form.h"
#include "runtime/screens/down_list_form.h"
#include "runtime/screens/numeric_key_form.h"
#include "runtime/screens/object_image.h"
#include "runtime/screens/page_form.h"
#include "runtime/screens/picture_effects.h"
#include "runtime/screens/screen_context.h"
#include "runtime/screens/text_key_form.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <memory>
#include <vector>

namespace tarvo {
namespace {

// Keypad and date/time dialog: centred on the screen, 100 pixels above the vertical centre.
void PlaceAboveCentre(QWidget* dialog)
{
    dialog->adjustSize();
    platform::PlaceAboveScreenCentre(dialog);
}

} // namespace

// formObject_ keeps the raw pointer for identity checks in eventFilter, because form_ is a
// QPointer that reads null once the form is destroyed.
PageInput::PageInput(ScreenContext& screens, TOPDisplay* form, PageModel& model)
    : screens_(screens), form_(form), formObject_(form), model_(model), input_(screens.core, model, *this)
{
    connect(form, &QObject::destroyed, this, &PageInput::FormGone);
    // Without mouse tracking a widget gets MouseMove only while a button is held, so hover moves
    // would never reach the filter.
    form_->setMouseTracking(true);
    form_->installEventFilter(this);
    // Only slots whose Image is non-null get attached.
    for (int slot = 0; slot < kScreenObjectSlots; ++slot)
        if (ObjectImage* image = form_->Image(slot))
            Attach(image);
}

PageInput::~PageInput() = default;

// With no handler running the deletion is scheduled now; otherwise Handle schedules it when the
// outermost handler returns.
void PageInput::FormGone()
{
    orphaned_ = true;
    if (depth_ == 0)
        deleteLater();
}

// A handler can open a modal dialog whose nested event loop delivers further events, so handlers
// nest. depth_ counts them, and deleteLater waits for depth 0 so no handler returns into a deleted
// object.
template <typename F>
void PageInput::Handle(F&& handler)
{
    ++depth_;
    handler();
    --depth_;
    if (orphaned_ && depth_ == 0)
        deleteLater();
}

void PageInput::Attach(ObjectImage* image)
{
    image->setMouseTracking(true);
    connect(image, &ObjectImage::mousePressed, this, [this](ObjectImage* i, QMouseEvent* e) {
        const int slot = i->slot();
        const InputPress press = ToPress(e);
        Handle([&] { input_.OrganOnMouseDown(slot, press); });
    });
    connect(image, &ObjectImage::mouseReleased, this, [this](ObjectImage* i, QMouseEvent* e) {
        const int slot = i->slot();
        const InputPress press = ToPress(e);
        Handle([&] { input_.OrganOnMouseUp(slot, press); });
    });
    connect(image, &ObjectImage::mouseMoved, this, [this](ObjectImage* i, QMouseEvent*) {
        // Moves reach ObjectInput only for controls showing the hand cursor.
        if (i->handCursor()) {
            const int slot = i->slot();
            Handle([&] { input_.OrganMouseMove(slot); });
        }
    });
}

InputPress PageInput::ToPress(const QMouseEvent* event)
{
    InputPress press;
    press.button = event->button();
    // After a release, buttons() no longer includes the released button, so the released button is
    // reported instead. Releasing left with nothing else held gives Left, not none.
    press.buttons = event->type() == QEvent::MouseButtonRelease ? event->button() : event->buttons();
    // Only shift, control and alt survive; any other modifier is dropped.
    press.modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    press.doubleClick = event->type() == QEvent::MouseButtonDblClick;
    press.pos = event->position().toPoint();
    return press;
}

bool PageInput::eventFilter(QObject* watched, QEvent* event)
{
    // Compared as a plain QObject: while the form is being destroyed it is no longer a TOPDisplay, and reading
    // form_ would downcast it.
    if (event->type() == QEvent::MouseMove && watched == formObject_)
        Handle([&] { input_.FormMouseMove(); });
    // The event is never consumed, so the form still handles the move itself.
    return QObject::eventFilter(watched, event);
}

bool PageInput::LinkConnected() const { return screens_.environment.LinkConnected(); }

// Without a link the words are dropped silently. Area and address are narrowed to 16 bits, so
// 70000 would become 4464.
void PageInput::SendWordBlock(int area, int address, std::span<const std::uint16_t> words)
{
    LinkSendPath* link = screens_.environment.link;
    if (!link)
        return;
    link->SendLinkMessage(
        wire::BuildWordBlock(static_cast<std::uint16_t>(area), static_cast<std::uint16_t>(address), words));
}

void PageInput::SendBitBlock(int relayArea, int index)
{
    LinkSendPath* link = screens_.environment.link;
    if (!link)
        return;
    // The bit block carries the relay's current value from the core's relay images as a single
    // word.
    const std::uint16_t word = screens_.core.relays.get(relayArea, index);
    link->SendLinkMessage(
        wire::BuildBitBlock(static_cast<std::uint16_t>(relayArea), static_cast<std::uint16_t>(index), {&word, 1}));
}

void PageInput::RedrawObject(int slot)
{
    if (form_)
        form_->DrawObject(slot);
}

void PageInput::ShowPressedLook(int slot)
{
    if (ObjectImage* image = form_ ? form_->Image(slot) : nullptr) {
        // Inverting twice restores the original look.
        pReverseColor(image->picture());
        image->pictureChanged();
    }
}

// The key travels with the pressed slot: the button's action runs later, when the page may have refreshed.
void PageInput::PostFunctionKey(int key)
{
    // The slot is sent one higher than CurrentObject, so slot 0 arrives as 1.
    screens_.core.mainMessages.Post(MainMessage::FunctionKey, key, model_.CurrentObject + 1);
}

void PageInput::SetObjectHint(int slot, const QString& hint)
{
    if (ObjectImage* image = form_ ? form_->Image(slot) : nullptr)
        image->setToolTip(hint);
}

void PageInput::StartHighlightTimer()
{
    if (!form_)
        return;
    // The slot is handed to the form first, so the form knows which object to redraw when the
    // highlight ends.
    form_->SetHighlightedSlot(input_.highlightedSlot());
    form_->StartHighlightTimer();
}

void PageInput::EndHighlight()
{
    if (form_)
        form_->Timer2Timer();
}

NumericEntryOutcome PageInput::RunNumericKeypad(const NumericEntryTarget& target)
{
    TNumericKeyFrm* keypad = &screens_.NumericKey();
    keypad->FormShow(target);
    PlaceAboveCentre(keypad);
    screens_.shownKeypad = keypad;
    keypad->exec();
    // If the page changed while the keypad was open, the outcome reports it with no words and
    // CurrentObject is left untouched.
    if (keypad->pageGone())
        return {true, {}};
    model_.CurrentObject = keypad->slot();
    return {false, keypad->writtenWords()};
}

void PageInput::RunClockInput(int slot, int kind)
{
    TClockInputFrm* dialog = &screens_.ClockInput();
    dialog->FormShow(slot, kind);
    PlaceAboveCentre(dialog);
    // The watch records the page serial before the modal loop. A page change during the dialog
    // makes PageGone true, and CurrentObject is then not set.
    const ShownPageWatch watch(screens_.core.pageSerial);
    dialog->exec();
    if (!watch.PageGone())
        model_.CurrentObject = slot;
}

std::optional<int> PageInput::RunDropDown(const DropDownSource& source, int language, const QRect& screenRect)
{
    TDownListFrm* list = &screens_.DownList();
    list->FormShow(source, language);
    list->setGeometry(screenRect);
    list->exec();
    return list->chosen();
}

std::vector<std::uint16_t> PageInput::RunTextKeyboard(int slot)
{
    TTextKeyFrm* keyboard = &screens_.TextKey();
    const ScreenObject& o = model_.Objects[static_cast<std::size_t>(slot)];
    TextEntryTarget target;
    target.slot = slot;
    target.kind = o.Kind;
    target.areaFormat = o.AreaFormat;
    target.address = o.Address;
    target.word3 = o.Word3;
    // Each byte of Text1 becomes one character (Latin-1).
    target.letters = QString::fromLatin1(o.Text1.View().data(), static_cast<qsizetype>(o.Text1.View().size()));
    const ShownPageWatch watch(screens_.core.pageSerial);
    // The watch is copied into the check, so the keyboard can ask while editing whether the page
    // is still shown.
    target.stillValid = [watch] { return !watch.PageGone(); };
    std::vector<std::uint16_t> written = keyboard->EditObject(target);
    // Returns no words when the page changed during editing.
    if (watch.PageGone())
        return {};
    model_.CurrentObject = slot;
    return written;
}

void PageInput::LSTrendRefresh(int slot) { RedrawObject(slot); }

QPoint PageInput::ObjectScreenOrigin(int slot) const
{
    if (!form_)
        return QPoint();
    // A control gives its own global top-left. An object without one uses Left and Top in form
    // coordinates, so Left 40 and Top 20 on a form mapped at global (100, 50) give (140, 70).
    if (QWidget* control = form_->Control(slot))
        return control->mapToGlobal(QPoint(0, 0));
    const ScreenObject& o = model_.Objects[static_cast<std::size_t>(slot)];
    return form_->mapToGlobal(QPoint(o.Left, o.Top));
}

QStringList PageInput::ExtraLanguageLines(int language) const
{
    QStringList lines;
    const LanguageLines* source = screens_.environment.languageLines;
    if (!source)
        return lines;
    // Language 2 reads file 3; any other language reads file 4. Lines are read from 1 until a null
    // string, and at most 65535 are kept.
    const int file = language == 2 ? 3 : 4;
    for (int line = 1;; ++line) {
        const QString text = source->LanguageLine(file, line);
        if (text.isNull() || line > 65535)
            break;
        lines << text;
    }
    return lines;
}

std::uint64_t PageInput::PageSerial() const { return screens_.core.pageSerial.Number(); }

bool PageInput::LanguageIsUtf8(int language) const { return screens_.core.header.utf8Texts(language); }

} // namespace tarvo
