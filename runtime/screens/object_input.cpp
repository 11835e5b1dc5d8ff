/*
 * Turns presses, releases and hover on a page's objects into register and relay changes, and sends
 * each change to the controller when the link is up. OrganOnMouseDown and OrganOnMouseUp dispatch
 * on the object's kind after the permission and touch checks. The entry kinds open a modal keypad,
 * keyboard, clock input or drop-down through the host, and afterwards check that the page serial
 * is unchanged, so a page change in the meantime writes and redraws nothing. Hover sets a range or
 * state-list hint and a highlight that Timer2Timer clears, but not while the numeric keypad is
 * open.
 */
#include "runtime/screens/object_input.h"

#include "platform/media/notifier.h"
#include "runtime/engine/fixed_decimal.h"
#include "runtime/engine/project_text.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/shared_routines.h"
#include "runtime/screens/screen_context.h"

namespace tarvo {
namespace {

int Language(const WordImage& image) { return image.get(SystemArea::Area, SystemArea::Language); }

// A value of one or two words, low word first.
std::int64_t Value(const WordImage& image, int area, int address, int format)
{
    if (format == 0)
        return image.get(area, address);
    // The high word comes from address + 1 and the result is read as a signed 32-bit value: low
    // 0xFFFF with high 0xFFFF gives -1, while format 0 reads 0xFFFF as 65535. Every format other
    // than 0 reads two words.
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(image.get(area, address + 1)) << 16) |
                                     image.get(area, address));
}

bool IsHighlightKind(int kind)
{
    switch (kind) {
    case skRegister: case skDText: case skFunKey: case skChText: case skDate: case skTime: case skMonogram:
        return true;
    default:
        return false;
    }
}

void Refuse(const char* text)
{
    platform::Notify().message(QStringLiteral("提示"), QString::fromUtf8(text), platform::BoxIcon::Error);
}

} // namespace

void ObjectInput::SendWords(int area, int address, int count)
{
    // These words are read from the image as it stands when the call is made.
    std::vector<std::uint16_t> words;
    for (int i = 0; i < count; ++i)
        words.push_back(context_.registers.get(area, address + i));
    SendWords(area, address, words);
}

void ObjectInput::SendWords(int area, int address, std::span<const std::uint16_t> words)
{
    // With no link, the change stays in the image only; nothing is queued here to send later.
    if (host_.LinkConnected())
        host_.SendWordBlock(area, address, words);
}

void ObjectInput::SendBit(int relayArea, int index)
{
    if (host_.LinkConnected())
        host_.SendBitBlock(relayArea, index);
}

bool ObjectInput::Permitted(int slot) const
{
    const ScreenObject& o = page_.Objects[slot];
    // Bit-manipulation objects turn the check on with Flag1 == 1; every other kind uses bit 1 of
    // Word3. The required level is the low nibble of Word2.
    const bool checkOn = o.Kind == skBitManipulation ? o.Flag1 == 1 : (o.Word3 & 0x2) != 0;
    const int required = o.Word2 & 0x0F;
    // Refused only when all three hold: with required level 3, user level 1, a nonzero run mode
    // and the check on, the press is refused.
    return !(context_.state.UserLevel < required && context_.state.RunMode != 0 && checkOn);
}

bool ObjectInput::TouchEnabled(int slot) const
{
    const ScreenObject& o = page_.Objects[slot];
    // The check applies only when the kind's flag is set and ByteParam is 0; the press then needs
    // the area-0 relay bit mapped from Word4 to be set.
    const bool required = (o.Kind == skTrackBar ? o.Flag1 : o.Flag2) && o.ByteParam == 0;
    if (!required)
        return true;
    if (context_.relays.get(0, BitIndexForPlcType(context_.plcTypes, 0, o.Word4, 0)) != 0)
        return true;
    Refuse("触控有效不允许,不能操作 ！");
    return false;
}

bool ObjectInput::RefusedAtPress(int slot) const
{
    if (Permitted(slot))
        return false;
    Refuse("操作权限不够,不能修改 ！");
    return true;
}

QString ObjectInput::ItemText(int slot, int n, int language) const
{
    // Items start one past the base, and the second language is offset by the per-language count:
    // base 10, n 2, language 1 and 5 per language give entry 18. An invalid entry gives an empty
    // string.
    const int entry = ListTextBase(slot) + 1 + n + (language == 1 ? ListTextPerLanguage(slot) : 0);
    if (!page_.ShortTexts.Valid(entry))
        return QString();
    const std::string_view bytes = page_.ShortTexts[entry].View();
    return ProjectTextToUnicode(bytes, host_.LanguageIsUtf8(language));
}

QString ObjectInput::RangeHint(int slot) const
{
    const ScreenObject& o = page_.Objects[slot];
    const int a = o.AreaFormat >> 4;
    const int d = o.Word1 & 0xFF;
    // A limit taken from a register is read as one word here, whatever the object's value format.
    const std::int64_t minimum = NumericMinimumInRegister(o) ? context_.registers.get(a, o.Param2) : o.Param2;
    const std::int64_t maximum = o.Flag3 ? context_.registers.get(a, o.Param1) : o.Param1;
    const QString head = Language(context_.registers) == 0 ? QStringLiteral(" 设定范围:\r\r ") : QStringLiteral(" Set Range:\r\r ");
    return head + FormatFixedDecimal(minimum, d) + "~" + FormatFixedDecimal(maximum, d);
}

QString ObjectInput::StateListHint(int slot) const
{
    const ScreenObject& o = page_.Objects[slot];
    const int language = Language(context_.registers);
    QString text = QStringLiteral(" ");
    // AreaFormat is used as the number of states to list.
    for (int n = 0; n < o.AreaFormat; ++n) {
        if (n >= 1)
            text += QStringLiteral("\r ");
        QString state;
        if (language <= 1) {
            state = ItemText(slot, n, language);
            bool ok = false;
            // Trailing four hex digits that parse to a nonzero value are dropped from the text:
            // "Run0003" shows as "Run".
            if (state.size() >= 4 && state.right(4).toInt(&ok, 16) != 0 && ok)
                state.chop(4);
        } else {
            const QString item = ItemText(slot, n, language - 2);
            bool ok = false;
            const int k = item.size() >= 4 ? item.right(4).toInt(&ok, 16) : 0;
            const QStringList lines = host_.ExtraLanguageLines(language);
            const int line = (ok && k > 0) ? k - 1 : 0;
            state = line < lines.size() ? lines[line] : QString();
        }
        text += QString::number(n) + "." + state;
    }
    return text;
}

void ObjectInput::OrganMouseMove(int slot)
{
    // A slot outside the table is ignored.
    if (slot < 0 || slot >= kScreenObjectSlots)
        return;
    page_.CurrentObject = slot;
    ScreenObject& o = page_.Objects[slot];
    if (o.Kind == skRegister)
        host_.SetObjectHint(slot, RangeHint(slot));
    else if (o.Kind == skDText)
        host_.SetObjectHint(slot, StateListHint(slot));
    // Only an object in state 0 is highlighted, and Timer2Timer first takes the highlight off the
    // object that held it before.
    if (IsHighlightKind(o.Kind) && o.State == 0) {
        Timer2Timer();
        o.State = 1;
        host_.RedrawObject(slot);
        highlighted_ = slot;
        host_.StartHighlightTimer();
    }
}

void ObjectInput::Timer2Timer()
{
    // The pressed object keeps its state while the keypad is open; PressNumeric resets it once the
    // keypad closes.
    if (keypadOpen_)
        return;
    if (highlighted_ >= 0) {
        const int slot = highlighted_;
        highlighted_ = -1;
        page_.Objects[slot].State = 0;
        host_.RedrawObject(slot);
    }
    host_.EndHighlight();
}

void ObjectInput::FormMouseMove() { Timer2Timer(); }

void ObjectInput::OrganOnMouseDown(int slot, const InputPress& press)
{
    if (slot < 0 || slot >= kScreenObjectSlots)
        return;
    // Only a plain left press: no other button, no Shift, Ctrl or Alt, not the second press of a double click.
    if (press.buttons != Qt::LeftButton || press.button != Qt::LeftButton || press.modifiers != Qt::NoModifier ||
        press.doubleClick)
        return;
    page_.CurrentObject = slot;
    const ScreenObject& o = page_.Objects[slot];
    switch (o.Kind) {
    case skRegister:
        // For the entry kinds, Flag1 gates the press, and the permission check shows its refusal
        // before anything opens.
        if (o.Flag1 && !RefusedAtPress(slot))
            PressNumeric(slot);
        break;
    case skDText:
        if (o.Flag1 && !RefusedAtPress(slot))
            PressStateText(slot);
        break;
    case skFunKey:
        // Bit 0 of Word3 turns off the pressed look.
        if (!(o.Word3 & 0x1))
            host_.ShowPressedLook(slot);
        break;
    case skChText:
        if (o.Flag1 && !RefusedAtPress(slot))
            PressTextEntry(slot, (o.AreaFormat + 1) / 2);
        break;
    case skMonogram:
        if (o.Flag1 && !RefusedAtPress(slot))
            PressTextEntry(slot, o.AreaFormat + 1);
        break;
    case skDate:
    case skTime:
        if (o.Flag1)
            PressDate(slot);
        break;
    case skBitManipulation:
        if (!RefusedAtPress(slot))
            SwitchBit(slot, true);
        break;
    case skTrackBar:
        if (TouchEnabled(slot))
            PressSlider(slot, press);
        break;
    case skDropDownBox:
        if (TouchEnabled(slot))
            PressDropDown(slot);
        break;
    case skMultiStateSwitch:
        if (TouchEnabled(slot))
            PressMultiState(slot);
        break;
    default:
        break;
    }
}

void ObjectInput::OrganOnMouseUp(int slot, const InputPress& press)
{
    // Releases are not filtered by button, modifiers or double click, unlike presses.
    if (slot < 0 || slot >= kScreenObjectSlots)
        return;
    page_.CurrentObject = slot;
    ScreenObject& o = page_.Objects[slot];
    switch (o.Kind) {
    case skLSTrend:
        // The release's x position is stored in Address, with a negative x taken as 0.
        o.Address = static_cast<std::uint16_t>(qMax(0, press.pos.x()));
        host_.LSTrendRefresh(slot);
        break;
    case skDText:
        // Permitted is checked here without the refusal message, which the press has already
        // shown.
        if (o.Flag1 && Permitted(slot)) {
            o.State = 0;
            host_.RedrawObject(slot);
            if (o.Flag2) {
                const int a = o.Word3 >> 2;
                context_.registers.set(a, o.Address, 0);
                host_.RedrawObject(slot);
                SendWords(a, o.Address, 1);
            }
        }
        break;
    case skFunKey:
        host_.RedrawObject(slot);
        // The key code posted is Param1 modulo 65536.
        host_.PostFunctionKey(o.Param1 % 65536);
        break;
    case skBitManipulation:
        // Only mode 2, taken from the top four bits of Word2, acts on the release.
        if (Permitted(slot) && (o.Word2 >> 12) == 2)
            SwitchBit(slot, false);
        break;
    default:
        break;
    }
}

void ObjectInput::PressNumeric(int slot)
{
    ScreenObject& o = page_.Objects[slot];
    const std::uint64_t serial = host_.PageSerial();
    NumericEntryTarget target;
    target.slot = slot;
    target.areaFormat = o.AreaFormat;
    target.address = o.Address;
    target.word1 = o.Word1;
    target.word3 = o.Word3;
    target.flag2 = o.Flag2 != 0;
    target.flag3 = o.Flag3 != 0;
    target.param1 = o.Param1;
    target.param2 = o.Param2;
    // The keypad asks this as it closes; any page shown after the press has a different serial.
    target.stillValid = [this, serial] { return host_.PageSerial() == serial; };
    // What is sent afterwards comes from this copy: the slot may hold another page's object by then.
    const ScreenObject pressed = o;
    o.State = 1;
    host_.RedrawObject(slot);
    // Set for the whole modal run, so that a hover timeout through Timer2Timer leaves the pressed
    // object's state alone.
    keypadOpen_ = true;
    const NumericEntryOutcome outcome = host_.RunNumericKeypad(target);
    keypadOpen_ = false;
    if (outcome.pageGone)
        return; // another page is showing: its object in this slot is not the one pressed
    const std::vector<std::uint16_t>& entered = outcome.written;
    o.State = 0;
    host_.RedrawObject(slot);
    const int a = pressed.AreaFormat >> 4;
    // The float format (2) is sent as two words like the 32-bit one, so f is 0 or 1 and 1 or 2
    // words go out.
    const int f = (pressed.AreaFormat & 0x0F) == 2 ? 1 : (pressed.AreaFormat & 0x0F);
    // The receive thread stores every push straight into the image, and a push polled before the entry reached
    // the controller still carries the old value: an entry sends what the keypad wrote, not what the image
    // holds by the time the keypad has closed.
    const std::size_t count = static_cast<std::size_t>(f + 1);
    // A keypad that wrote fewer words than that, as when it was cancelled, falls back to what the
    // image holds.
    if (entered.size() >= count)
        SendWords(a, pressed.Address, std::span(entered).first(count));
    else
        SendWords(a, pressed.Address, f + 1);
    const QString hex = ProjectTextToUnicode(pressed.Text2.View(), false);
    const std::int32_t g = HexTextToInt(hex, 1, 4);
    // Bit 0x10 of HexTextToInt(hex, 1, 4) turns on a relay write at the index from
    // HexTextToInt(hex, 5, 4): a g of 0x10 sets the relay to 1, and 0x30 sets it to 0.
    if (g & 0x10) {
        const int b = HexTextToInt(hex, 5, 4);
        context_.relays.set(0, b, !(g & 0x20));
        SendBit(0, b);
    }
}

void ObjectInput::PressStateText(int slot)
{
    ScreenObject& o = page_.Objects[slot];
    const int a = o.Word3 >> 2;
    int next = context_.registers.get(a, o.Address) + 1;
    // The state steps up and wraps: with AreaFormat 3, a register holding 2 becomes 0, and 0
    // becomes 1.
    if (next > o.AreaFormat - 1)
        next = 0;
    context_.registers.set(a, o.Address, static_cast<std::uint16_t>(next));
    o.State = 1;
    host_.RedrawObject(slot);
    SendWords(a, o.Address, 1);
}

void ObjectInput::PressTextEntry(int slot, int count)
{
    ScreenObject& o = page_.Objects[slot];
    const std::uint64_t serial = host_.PageSerial();
    const ScreenObject pressed = o;
    o.State = 1;
    host_.RedrawObject(slot);
    const std::vector<std::uint16_t> entered = host_.RunTextKeyboard(slot);
    // A different page is showing now, so this slot's object is not the one pressed and is left
    // alone.
    if (host_.PageSerial() != serial)
        return;
    o.State = 0;
    host_.RedrawObject(slot);
    // As for the keypad: what the keyboard wrote goes out, not what a push may have left in the image since; a
    // keyboard closed without "确定" sends what the image holds.
    const int a = pressed.Word3 >> 2;
    if (entered.size() >= static_cast<std::size_t>(count))
        SendWords(a, pressed.Address, std::span(entered).first(static_cast<std::size_t>(count)));
    else
        SendWords(a, pressed.Address, count);
}

void ObjectInput::PressDate(int slot)
{
    ScreenObject& o = page_.Objects[slot];
    const std::uint64_t serial = host_.PageSerial();
    o.State = 1;
    host_.RedrawObject(slot);
    host_.RunClockInput(slot, o.Kind);
    if (host_.PageSerial() != serial)
        return;
    o.State = 0;
    host_.RedrawObject(slot);
}

void ObjectInput::SwitchBit(int slot, bool press)
{
    const ScreenObject& o = page_.Objects[slot];
    const int mode = o.Word2 >> 12;
    // At a press: modes 0 and 2 set, 1 resets, 3 toggles; the release of a momentary switch resets.
    auto apply = [&](bool current) -> bool {
        if (!press)
            return false;
        switch (mode) {
        case 0: case 2: return true;
        case 1: return false;
        case 3: return !current;
        default: return current;
        }
    };
    // A nonzero ByteParam switches area-0 relay index Word3 directly, ignoring AreaFormat and
    // Address.
    if (o.ByteParam != 0) {
        const int index = o.Word3;
        context_.relays.set(0, index, apply(context_.relays.get(0, index) != 0));
        SendBit(0, index);
        return;
    }
    const int code = o.AreaFormat >> 4;
    const int bit = o.AreaFormat & 0x0F;
    // Codes whose low three bits are 2 or more name relay area code - 2 (code 3 is relay area 1);
    // other codes name a register area, and bit 5 gives mask 0x20 in the word at Address.
    if ((code & 7) >= 2) {
        const int area = code - 2;
        const int index = BitIndexForPlcType(context_.plcTypes, area, o.Address, bit);
        context_.relays.set(area, index, apply(context_.relays.get(area, index) != 0));
        SendBit(area, index);
    } else {
        const std::uint16_t word = context_.registers.get(code, o.Address);
        const bool on = apply((word >> bit) & 1);
        const std::uint16_t mask = static_cast<std::uint16_t>(1u << bit);
        context_.registers.set(code, o.Address, on ? (word | mask) : (word & ~mask));
        SendWords(code, o.Address, 1);
    }
}

void ObjectInput::PressSlider(int slot, const InputPress& press)
{
    const ScreenObject& o = page_.Objects[slot];
    const int a = o.AreaFormat >> 4;
    const int f = (o.AreaFormat & 0x0F) == 2 ? 1 : (o.AreaFormat & 0x0F);
    // Flag2 and Flag3 take the minimum and maximum from registers, read in the object's own
    // format.
    const std::int64_t minimum = o.Flag2 ? Value(context_.registers, a, o.Param2, f) : o.Param2;
    const std::int64_t maximum = o.Flag3 ? Value(context_.registers, a, o.Param1, f) : o.Param1;
    std::int64_t current = Value(context_.registers, a, o.Address, f);
    const int orientation = o.Word1;
    const int thumb = o.Word2;
    std::int64_t next = current;
    // Orientations above 3 write the current value back unchanged and send it.
    if (orientation <= 3) {
        const bool backwards = orientation == 1 || orientation == 3;
        const bool horizontal = orientation <= 1;
        const int coordinate = horizontal ? press.pos.x() : press.pos.y();
        const int extent = horizontal ? o.Width : o.Height;
        // Travel is the extent minus the thumb minus 10, cut to 16 bits: a width of 200 with a
        // thumb of 20 gives 170.
        const std::uint16_t divisor = static_cast<std::uint16_t>(extent - thumb - 10);
        if (divisor == 0)
            return; // a slider with no travel writes nothing
        // Mirroring the current value lets the step logic below always work upward; with a range
        // of 0..100, 30 becomes 70, and the result is mirrored back afterwards.
        if (backwards)
            current = maximum + minimum - current;
        const int p = coordinate - (thumb / 2 + 5);
        // A press at x 95 with a thumb of 20 gives p = 80; over a range of 0..1000 that gives 80 *
        // 1000 / 170 = 470. A press left of the travel gives the minimum.
        next = p < 0 ? 0 : static_cast<std::int64_t>(p) * (maximum - minimum) / divisor;
        next += minimum;
        // With bit 15 of Word3 set, the value moves by the step in its low 15 bits toward the
        // press instead of jumping: current 400, target 470 and step 50 give 450.
        if (o.Word3 & 0x8000) {
            const int step = o.Word3 & 0x7FFF;
            if (current < next)
                next = qMin(current + step, maximum);
            else
                next = (minimum + step >= current) ? minimum : current - step;
        } else {
            next = qMin(next, maximum);
        }
        if (backwards)
            next = maximum + minimum - next;
    }
    // Written as two's complement; the high word only for a two-word format.
    const std::uint32_t bits = static_cast<std::uint32_t>(next);
    context_.registers.set(a, o.Address, static_cast<std::uint16_t>(bits));
    if (f == 1)
        context_.registers.set(a, o.Address + 1, static_cast<std::uint16_t>(bits >> 16));
    host_.RedrawObject(slot);
    SendWords(a, o.Address, f + 1);
}

void ObjectInput::PressDropDown(int slot)
{
    const ScreenObject& o = page_.Objects[slot];
    const std::uint64_t serial = host_.PageSerial();
    const ScreenObject pressed = o;
    DropDownSource source;
    source.itemCount = o.AreaFormat;
    const int perLanguage = ListTextPerLanguage(slot);
    for (int n = 0; n < o.AreaFormat; ++n) {
        // The second language's item lies perLanguage entries after the first.
        const int entry = ListTextBase(slot) + 1 + n;
        auto bytes = [&](int e) {
            return page_.ShortTexts.Valid(e) ? QByteArray(page_.ShortTexts[e].View().data(),
                                                          static_cast<qsizetype>(page_.ShortTexts[e].size()))
                                             : QByteArray();
        };
        source.language1Items << bytes(entry);
        source.language2Items << bytes(entry + perLanguage);
    }
    source.language1Utf8 = host_.LanguageIsUtf8(0);
    source.language2Utf8 = host_.LanguageIsUtf8(1);
    source.language3Lines = host_.ExtraLanguageLines(2);
    source.language4Lines = host_.ExtraLanguageLines(3);
    const QPoint origin = host_.ObjectScreenOrigin(slot);
    // The list opens under the object, as wide as the object, with Param2 as its height.
    const QRect where(origin.x(), origin.y() + o.Height, o.Width, o.Param2);
    const std::optional<int> chosen = host_.RunDropDown(source, Language(context_.registers), where);
    // A click on no item, or a page that changed meanwhile, writes nothing.
    if (host_.PageSerial() != serial)
        return;
    page_.CurrentObject = slot;
    if (!chosen)
        return;
    // This kind takes its register area from the low byte of Word3, and the chosen item's index is
    // written as the value.
    const int a = pressed.Word3 & 0xFF;
    context_.registers.set(a, pressed.Address, static_cast<std::uint16_t>(*chosen));
    host_.RedrawObject(slot);
    SendWords(a, pressed.Address, 1);
}

void ObjectInput::PressMultiState(int slot)
{
    const ScreenObject& o = page_.Objects[slot];
    const int a = o.Word3 & 0xFF;
    const int v = context_.registers.get(a, o.Address);
    const int mode = o.Param2;
    const int states = o.AreaFormat;
    int result = v;
    // With Flag3, the value walks through powers of two up to the limit in Param1. With a limit of
    // 8, mode 0 goes 0, 1, 2, 4, 8 and then back to 0; mode 1 goes 0 to 8 and then halves; mode 2
    // stays at 8; mode 3 halves down to 0.
    if (o.Flag3) {
        const int limit = o.Param1;
        switch (mode) {
        case 0: result = v < limit ? (v == 0 ? 1 : 2 * v) : 0; break;
        case 1: result = v == 0 ? limit : v >> 1; break;
        case 2: result = v < limit ? (v == 0 ? 1 : 2 * v) : v; break;
        case 3: result = v >> 1; break;
        default: break;
        }
    } else {
        // Otherwise the value counts through the states: with 4 states, mode 0 wraps from 3 to 0,
        // mode 1 wraps from 0 to 3, and modes 2 and 3 stop at the ends. Any other mode writes the
        // value back unchanged.
        switch (mode) {
        case 0: result = v >= states - 1 ? 0 : v + 1; break;
        case 1: result = v == 0 ? states - 1 : v - 1; break;
        case 2: result = v >= states - 1 ? v : v + 1; break;
        case 3: result = v == 0 ? 0 : v - 1; break;
        default: break;
        }
    }
    context_.registers.set(a, o.Address, static_cast<std::uint16_t>(result));
    host_.RedrawObject(slot);
    SendWords(a, o.Address, 1);
}

} // namespace tarvo
