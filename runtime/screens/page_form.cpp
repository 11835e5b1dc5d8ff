#include "runtime/screens/page_form.h"

#include "runtime/screens/page_input.h"
#include "runtime/screens/data_lists.h"
#include "runtime/screens/qr_code.h"

#include "runtime/core/page_lists.h"
#include "runtime/core/project_header.h"
#include "runtime/core/registers.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/shared_routines.h"
#include "runtime/screens/figure_drawing.h"
#include "runtime/screens/font_faces.h"
#include "runtime/screens/gauge_drawing.h"
#include "runtime/screens/indicator_drawing.h"
#include "runtime/screens/marquee_status.h"
#include "runtime/screens/memo_object.h"
#include "runtime/screens/object_image.h"
#include "runtime/screens/screen_environment.h"
#include "runtime/screens/switch_drawing.h"
#include "runtime/screens/system_colors.h"
#include "runtime/screens/trend_charts.h"
#include "runtime/screens/value_drawing.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <algorithm>
#include <exception>
#include <set>
#include <tuple>

namespace tarvo {

namespace {

constexpr int kMaxGifs = 10;
constexpr int kMaxLSTrends = 20;
// A read scheme must fit the send buffer and the server's receive buffer: 10 + 8 n bytes of at most 10,004.
constexpr int kMaxSchemeEntries = 1249;

int ToInt(std::string_view text, bool* ok)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())).trimmed().toInt(ok);
}

} // namespace

TOPDisplay::TOPDisplay(PageModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("TOPDisplay"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(true);
    organEnter_ = new QLineEdit(this);
    organEnter_->setObjectName(QStringLiteral("OrganEnter"));
    organEnter_->setGeometry(-100, -100, 20, 20);
    timer1_.setInterval(100);
    connect(&timer1_, &QTimer::timeout, this, &TOPDisplay::Timer1Timer);
    timer2_.setInterval(5000);
    connect(&timer2_, &QTimer::timeout, this, &TOPDisplay::Timer2Timer);
    AdvancePageSerial();
    FormCreate();
    new PageInput(this, model_);
}

TOPDisplay::~TOPDisplay()
{
    AdvancePageSerial();
    // The next page starts without animations.
    for (QMovie* movie : gifs_)
        delete movie;
    gifs_.clear();
}

void TOPDisplay::FormCreate()
{
    InstallFontSubstitutions();
    // The page's record and alarm lists are registered again as they are created, and none is selected.
    PageLists().Reset();
    SelectedListHint().clear();
    const PageHeader& h = model_.Header;
    const bool windowPage = h.WindowFlag == std::string_view("Y");
    if (!windowPage) {
        const ScreenSize s = ScreenSizes().at(CurrentProjectHeader().screenModel());
        pageSize_ = QSize(s.width, s.height);
    } else {
        bool okW = false, okH = false;
        const int w = ToInt(h.WindowWidth.View(), &okW);
        const int hh = ToInt(h.WindowHeight.View(), &okH);
        pageSize_ = okW && okH && w > 0 && hh > 0 ? QSize(w, hh) : QSize(200, 100);
    }
    resize(pageSize_);
    setMinimumSize(pageSize_);
    bool okColour = false;
    const std::uint32_t colour = static_cast<std::uint32_t>(ToInt(h.PageColor.View(), &okColour));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, okColour ? ProjectColor(colour & 0xFFFFFF) : ProjectColor(clWindow));
    setPalette(pal);

    for (int slot = 0; slot < kScreenObjectSlots; ++slot) {
        const int kind = model_.Objects[static_cast<std::size_t>(slot)].Kind;
        if (kind == skSound) {
            // The sound latch and repeat counter left over from the page decoded before start afresh.
            ScreenObject& o = model_.Objects[static_cast<std::size_t>(slot)];
            o.Flag1 = 0;
            o.Flag2 = 0;
            o.Param1 = 0;
        }
        if (kind == skNone || kind == skKind17 || kind == skSound || kind > kLastScreenObjectKind)
            continue;
        model_.CurrentObject = slot;
        // One object that cannot be made must not keep the rest of the page from showing.
        try {
            OrganEstablish(slot);
        } catch (const std::exception& e) {
            LogObjectFailure(slot, e.what());
        }
    }
    timer1_.start();
    schemeWanted_ = Runtime().RunMode == 1;
}

void TOPDisplay::LogObjectFailure(int slot, const char* what)
{
    if (failureLogged_.test(static_cast<std::size_t>(slot)))
        return;
    failureLogged_.set(static_cast<std::size_t>(slot));
    qWarning().noquote() << "page" << tag_ << "object" << slot << "skipped:" << what;
}

void TOPDisplay::SetObjectFont(ObjectImage& image, const ScreenObject& o)
{
    VclCanvas& c = image.canvas();
    c.setFont(PageObjectFont(FontSizeIndex(o)));
    c.setFontColor(ProjectColor(o.Color2));
}

void TOPDisplay::OrganEstablish(int slot)
{
    ScreenObject& o = model_.Objects[static_cast<std::size_t>(slot)];
    switch (o.Kind) {
    case skGallopLamp:
        GallopLamp(this, o, slot, model_.ShortTexts);
        return;
    case skQRCode:
        CreateQRCodeObject(this, o, slot);
        return;
    case skBufferList: case skRecipeList: case skAlarmHistoryList: case skAlarmList:
        if (o.Kind == skBufferList)
            ++bufferListCount_;
        HistoryDataCreate(this, model_, slot);
        return;
    case skMemo:
        new TMemoBox(this, model_, slot);
        return;
    case skLine:
        lineObjects_.push_back(slot);
        return;
    default:
        break;
    }

    auto* image = new ObjectImage(slot, this);
    images_[static_cast<std::size_t>(slot)] = image;
    controls_[static_cast<std::size_t>(slot)] = image;
    const int formW = pageSize_.width(), formH = pageSize_.height();
    if (o.Left > formW)
        o.Left = 6;
    if (o.Top > formH)
        o.Top = 6;
    if (o.Width > formW)
        o.Width = static_cast<std::uint16_t>(formW);
    if (o.Height > formH)
        o.Height = static_cast<std::uint16_t>(formH);
    image->setGeometry(o.Left, o.Top, o.Width, o.Height);
    o.State = 0;
    SetObjectFont(*image, o);
    VclCanvas& c = image->canvas();

    switch (o.Kind) {
    case skRegister:
    case skDText:
        if (o.Flag1) {
            image->setShowHint(true);
            image->setHandCursor(true);
        }
        break;
    case skLamp: {
        // Lamp counters left over from the page decoded before start afresh.
        o.Word1 = 0;
        o.Flag1 = 0;
        std::uint32_t key = clWhite;
        if (o.Color2 != 0)
            key = ~o.Color2 & 0xFFFFFF;
        else if (o.Color1 == 0xFFFFFF)
            key = ~o.Color1 & 0xFFFFFF;
        image->setTransparentColor(ProjectColor(key));
        image->setTransparent(true);
        c.setBrushColor(ProjectColor(key));
        c.setPenColor(ProjectColor(key));
        c.FillRect(0, 0, o.Width, o.Height);
        break;
    }
    case skLSTrend:
        CreateLSTrend(slot, *image);
        break;
    case skFunKey:
    case skBitManipulation:
    case skDropDownBox:
    case skMultiStateSwitch:
        image->setHandCursor(true);
        break;
    case skChText: case skDate: case skTime: case skMonogram:
        if (o.Flag1)
            image->setHandCursor(true);
        break;
    case skGif:
        CreateGif(slot, *image);
        return;
    case skSSTrend:
        ++ssTrendCount_;
        image->setTag(ssTrendCount_);
        break;
    case skAlarmMessage:
        o.Word4 = 0;
        o.ByteParam = 0;
        break;
    case skFan:
        o.Text1.Assign("***");
        o.State = o.Text2.size() >= 20 && o.Text2.View().substr(18, 2) != "00" ? 1 : 0;
        break;
    default:
        break;
    }
    if (o.Kind >= skDropDownBox && o.Kind <= skAlarmMessage)
        c.setBrushColor(ProjectColor(o.Color1));
    if (o.Kind == skMultiStateSwitch || o.Kind == skDropDownBox)
        image->setHandCursor(true);
    DrawObject(slot);
}

void TOPDisplay::CreateLSTrend(int slot, ObjectImage& image)
{
    ScreenObject& o = model_.Objects[static_cast<std::size_t>(slot)];
    lsTrendCount_ = std::min(lsTrendCount_ + 1, kMaxLSTrends);
    int w = 1;
    if (!o.Flag2) {
        const QString t = QString::fromLatin1(o.Text1.View().data(), static_cast<qsizetype>(o.Text1.size()))
            + QString::fromLatin1(o.Text2.View().data(), static_cast<qsizetype>(o.Text2.size()));
        const int v = HexTextToInt(t, 85, 8);
        const int digits = static_cast<int>(QString::number(v).size());
        const int cw = SizeTables::Entry(RuntimeSizeTables().second, (o.Word3 >> 4) & 0xF);
        w = cw * (digits + (o.Word3 > 4095 ? 1 : 0) + ((o.Word4 >> 15) & 1)) + 2 + 1;
    }
    auto* bar = new QScrollBar(Qt::Horizontal, this);
    bar->setObjectName(QStringLiteral("NScroll") + QString::number(slot));
    bar->setGeometry(o.Left + w, o.Top + o.Height - 19, std::max(0, o.Width - w), 18);
    const int maximum = (o.Width - w) / 10 + 1;
    bar->setRange(0, std::max(0, maximum));
    bar->setPageStep(std::max(1, maximum));
    bar->setValue(0);
    bar->setToolTip(QStringLiteral("First"));
    image.setTag(lsTrendCount_);
    o.Param1 = 0;
    o.Address = static_cast<std::uint16_t>(o.Width - 1);
    image.setHandCursor(true);
}

void TOPDisplay::CreateGif(int slot, ObjectImage& image)
{
    ScreenObject& o = model_.Objects[static_cast<std::size_t>(slot)];
    image.setTag(-1);
    if (gifs_.size() >= kMaxGifs) {
        // No place in the page's animation table: the control stays empty and is never animated.
        image.setDesignInfo(-1);
        return;
    }
    const QString path = QDir(Runtime().RunDirectory).filePath(QStringLiteral("GIF%1.bin").arg(o.Word4));
    auto* movie = new QMovie(path, QByteArray("gif"));
    const int place = static_cast<int>(gifs_.size());
    gifs_.push_back(movie);
    image.setDesignInfo(place);
    movie->jumpToFrame(0);
    const QSize frame = movie->currentImage().size();
    if (!frame.isEmpty())
        image.resize(frame);
    image.setPictureImage(movie->currentImage().isNull() ? QImage() : movie->currentImage());
    QPointer<ObjectImage> target(&image);
    connect(movie, &QMovie::frameChanged, this, [movie, target](int) {
        if (target)
            target->setPictureImage(movie->currentImage());
    });
    // Animations loop for as long as the page shows, whatever loop count the file carries.
    connect(movie, &QMovie::finished, movie, &QMovie::start);
    if (movie->isValid())
        movie->start();
}

QMovie* TOPDisplay::Gif(int index) const
{
    return index >= 0 && index < static_cast<int>(gifs_.size()) ? gifs_[static_cast<std::size_t>(index)] : nullptr;
}

ObjectImage* TOPDisplay::Image(int slot) const
{
    return slot >= 0 && slot < kScreenObjectSlots ? images_[static_cast<std::size_t>(slot)] : nullptr;
}

QWidget* TOPDisplay::Control(int slot) const
{
    if (slot < 0 || slot >= kScreenObjectSlots)
        return nullptr;
    if (QWidget* w = controls_[static_cast<std::size_t>(slot)])
        return w;
    // Controls made by other units carry their own prefix.
    for (const char* prefix : {"NewMemo", "NewRzMar", "NewQRCode"})
        if (auto* w = findChild<QWidget*>(QString::fromLatin1(prefix) + QString::number(slot),
                                          Qt::FindDirectChildrenOnly))
            return w;
    return nullptr;
}

void TOPDisplay::DrawObject(int slot)
{
    ObjectImage* image = Image(slot);
    if (!image)
        return;
    ScreenObject& o = model_.Objects[static_cast<std::size_t>(slot)];
    model_.CurrentObject = slot;
    const DrawTarget t{o, *image, slot, model_.ShortTexts};
    switch (o.Kind) {
    case skText: TextRefresh(t); break;
    case skRegister: RegisterRefresh(t); break;
    case skDText: DTextRefresh(t); break;
    case skFunKey: FunKeyRefresh(t); break;
    case skChText: ChTextRefresh(t); break;
    case skDate: case skTime: DateTimeRefresh(t); break;
    case skLamp: LampRefresh(t); break;
    case skVirgate: VirgateRefresh(t); break;
    case skBmp: BmpRefresh(t); break;
    case skFlowBlock: FlowBlockRefresh(t); break;
    case skMonogram: MonogramRefresh(t); break;
    case skBitManipulation: BitManipulationRefresh(t); break;
    case skTrackBar: TrackBarRefresh(t); break;
    case skDropDownBox: DropDownBoxRefresh(t); break;
    case skMultiStateSwitch: case skMultiStateDisplay: MultiStateSwitchRefresh(t); break;
    case skAlarmMessage: AlarmMessageRefresh(t); break;
    case skMeter: MeterRefresh(t); break;
    case skDrawLED: DrawLEDRefresh(t); break;
    case skHand: HandRefresh(t); break;
    case skFan: FanRefresh(t); break;
    case skDrawPicture20: case skDrawPicture21: case skDrawPicture22: case skDrawPicture23: case skDrawPicture24:
    case skDrawPicture28: DrawPicture20Refresh(t); break;
    case skDrawPicture25: case skDrawPicture26: DrawPicture25Refresh(t); break;
    case skGrid: GridRefresh(t); break;
    case skStaticText: StaticTextRefresh(t, Runtime().CurrentPage); break;
    case skLSTrend:
        LSTrendRefresh(t, findChild<QScrollBar*>(QStringLiteral("NScroll") + QString::number(slot),
                                                 Qt::FindDirectChildrenOnly));
        break;
    case skSSTrend: SSTrendRefresh(t); break;
    case skXYTrend: XYTrendRefresh(t); break;
    default: break;   // kinds drawn once at creation, or not drawn yet
    }
}

void TOPDisplay::paintEvent(QPaintEvent*)
{
    // The page's lines lie under its objects.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int slot : lineObjects_) {
        const ScreenObject& o = model_.Objects[static_cast<std::size_t>(slot)];
        const int width = o.Word2;
        if (width <= 1) {
            p.setPen(QPen(ProjectColor(o.Color2), 0));
            // A one-pixel line leaves out its end point.
            if (o.Left != o.Width || o.Top != o.Height) {
                QPen pen(ProjectColor(o.Color2), 0, Qt::SolidLine, Qt::FlatCap);
                p.setPen(pen);
                p.drawLine(QPoint(o.Left, o.Top), QPoint(o.Width, o.Height));
            }
        } else {
            p.setPen(QPen(ProjectColor(o.Color2), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawLine(QPoint(o.Left, o.Top), QPoint(o.Width, o.Height));
        }
    }
}

void TOPDisplay::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        FormClick();
    QWidget::mousePressEvent(event);
}

void TOPDisplay::FormClick()
{
    SelectedListHint().clear();
}

void TOPDisplay::SetRefreshEnabled(bool on)
{
    if (on)
        timer1_.start();
    else
        timer1_.stop();
}

void TOPDisplay::FocusOrganEnter()
{
    organEnter_->setFocus();
}

void TOPDisplay::Release()
{
    timer1_.stop();
    timer2_.stop();
    deleteLater();
}

// ---- Refresh loop ------------------------------------------------------------------------------------------

void TOPDisplay::ReadTabScheme(int kind, int area, int address, int count)
{
    // Entries that lie outside the images would make the server poll nothing sensible: they are dropped.
    if (area < 0 || area > 15 || address < 0 || count <= 0)
        return;
    const bool inside = kind == 0 ? RegisterImage().validRange(area, address, count)
                                  : RelayImage().validRange(area, address, count);
    if (!inside || address > 0xFFFF || count > 0xFFFF)
        return;
    const wire::ReadSchemeEntry e{static_cast<std::uint16_t>(kind), static_cast<std::uint16_t>(area & 7),
                                  static_cast<std::uint16_t>(address), static_cast<std::uint16_t>(count)};
    (area >= 8 ? readSchemeList2_ : readSchemeList1_).push_back(e);
}

void TOPDisplay::Scheme(int kind, int area, int address, int count)
{
    if (schemeWanted_)
        ReadTabScheme(kind, area, address, count);
}

void TOPDisplay::SenderReadScheme()
{
    const ScreenEnvironment& env = Screens();
    if (!env.linkConnected || !env.linkConnected() || !env.sendLinkMessage)
        return;
    std::vector<wire::ReadSchemeEntry> l1 = readSchemeList1_, l2 = readSchemeList2_;
    if (l1.size() + l2.size() > kMaxSchemeEntries) {
        // Too large for one message: repeated entries go first, then whatever still does not fit.
        auto dedupe = [](std::vector<wire::ReadSchemeEntry>& list) {
            std::set<std::tuple<int, int, int, int>> seen;
            std::vector<wire::ReadSchemeEntry> out;
            for (const auto& e : list)
                if (seen.insert({e.kind, e.area, e.address, e.count}).second)
                    out.push_back(e);
            list = std::move(out);
        };
        dedupe(l1);
        dedupe(l2);
        if (l1.size() + l2.size() > kMaxSchemeEntries) {
            qWarning().noquote() << "page" << tag_ << "read scheme of" << l1.size() + l2.size()
                                 << "entries cut to" << kMaxSchemeEntries;
            if (l1.size() > kMaxSchemeEntries)
                l1.resize(kMaxSchemeEntries);
            l2.resize(kMaxSchemeEntries - l1.size() < l2.size() ? kMaxSchemeEntries - l1.size() : l2.size());
        }
    }
    env.sendLinkMessage(wire::BuildReadScheme(l1, l2));
    const ProjectHeader& header = CurrentProjectHeader();
    if (header.pageNumberRegisterOn()) {
        const std::uint16_t page = static_cast<std::uint16_t>(Runtime().CurrentPage);
        env.sendLinkMessage(wire::BuildWordBlock(0, header.pageNumberAddress(), std::span(&page, 1)));
    }
}

std::uint16_t TOPDisplay::Word(int area, int address) const
{
    return RegisterImage().get(area, address);
}

std::uint32_t TOPDisplay::Value(int area, int address, int format, bool linkOrder) const
{
    if (format == 0)
        return Word(area, address);
    if (linkOrder && PlcTypeOfArea(area) == kHighWordFirstPlcType)
        return (static_cast<std::uint32_t>(Word(area, address)) << 16) | Word(area, address + 2);
    return (static_cast<std::uint32_t>(Word(area, address + 1)) << 16) | Word(area, address);
}

int TOPDisplay::Bit(int areaCode, int address, int bit) const
{
    if (IsRelayAreaCode(areaCode)) {
        const int r = areaCode - 2;
        return RelayImage().get(r, BitIndexForPlcType(r, address, bit));
    }
    return Word(areaCode, address) & (1 << (bit & 15));
}

int TOPDisplay::Relay0(int index) const
{
    return RelayImage().get(0, index);
}

void TOPDisplay::ObjectScheme(const ScreenObject& o, bool hasControl)
{
    const ObjectKindInfo* kind = ObjectKind(o.Kind);
    if (!kind || !kind->readScheme || !(hasControl || kind->pollsWithoutControl))
        return;
    static constexpr ControllerRules kRules{
        &BitIndexForPlcType, [](int area) { return PlcTypeOfArea(area) == kHighWordFirstPlcType; }};
    schemeEntries_.clear();
    ReadSchemeOut out(kRules, schemeEntries_);
    kind->readScheme(o, out);
    for (const PollEntry& e : schemeEntries_)
        ReadTabScheme(e.bits ? 1 : 0, e.area, e.address, e.count);
}

bool TOPDisplay::ConditionOff(int slot, ObjectImage& image)
{
    const ScreenObject& o = model_.Objects[static_cast<std::size_t>(slot)];
    if (o.ByteParam < 16)
        return false;
    const int b = Relay0(o.Word4);
    const int high = o.ByteParam >> 4, low = o.ByteParam & 0xF;
    const bool off = (high == 1 && b == 1) || (high == 2 && b == 0);
    if (!off) {
        image.setVisible(true);
        if (!image.isEnabledTo(this)) {
            image.setEnabled(true);
            image.markTagStale();
        }
        return false;
    }
    if (low == 1) {
        image.setVisible(false);
    } else if (low == 0 && image.isEnabledTo(this)) {
        image.setEnabled(false);
        image.markTagStale();
        if (o.Kind == skChText)
            image.setHint(QStringLiteral("******"));
        DrawObject(slot);
    }
    return true;
}

void TOPDisplay::Redraw(int slot)
{
    DrawObject(slot);
}

void TOPDisplay::Timer1Timer()
{
    if (++slowTickCounter_ > 20) {
        slowTickCounter_ = 0;
        slowTick_ = true;
    }
    if (schemeWanted_) {
        readSchemeList1_.clear();
        readSchemeList2_.clear();
    }
    for (int slot = 0; slot < kScreenObjectSlots; ++slot) {
        const int kind = model_.Objects[static_cast<std::size_t>(slot)].Kind;
        if (kind == skNone)
            continue;
        model_.CurrentObject = slot;
        // A failing object is skipped for this tick; the others still refresh.
        try {
            RefreshObject(slot);
        } catch (const std::exception& e) {
            LogObjectFailure(slot, e.what());
        }
    }
    if (schemeWanted_) {
        schemeWanted_ = false;
        SenderReadScheme();
    }
    slowTick_ = false;
}

void TOPDisplay::RefreshObject(int slot)
{
    ScreenObject& o = model_.Objects[static_cast<std::size_t>(slot)];
    ObjectImage* image = Image(slot);
    const int hi = AreaOf(o), lo = FormatOf(o);
    // The words and bits the object polls come from its kind's description; the cases below read them.
    if (schemeWanted_)
        ObjectScheme(o, image != nullptr);
    switch (o.Kind) {
    case skText: {
        if (!image || !(o.Flag2 || o.Flag3))
            return;
        if (image->takeKey(Bit(hi, o.Address, lo)))
            Redraw(slot);
        return;
    }
    case skRegister: {
        if (!image)
            return;
        const int f = lo == 2 ? 1 : lo;
        if (ConditionOff(slot, *image))
            return;
        if (image->takeKey(static_cast<std::int32_t>(Value(hi, o.Address, f, true))))
            Redraw(slot);
        return;
    }
    case skLamp: {
        if (!image)
            return;
        const int w = LampBitWidth(o);
        int v = 0;
        if (w == 1) {
            v = Bit(hi, o.Address, lo);
        } else if (IsRelayAreaCode(hi)) {
            const int r = hi - 2;
            const int i = BitIndexForPlcType(r, o.Address, lo);
            for (int k = 0; k < w; ++k)
                if (RelayImage().get(r, i + k))
                    v |= 1 << k;
        } else {
            const std::uint32_t mask = ((1u << w) - 1) << lo;
            v = static_cast<int>((Word(hi, o.Address) & mask) >> lo);
        }
        if (LampHasVisibilityBit(o))
            image->setVisible(Relay0(o.Word2) != 0);
        if (o.Flag3 && v > 0) {
            if (++o.Word1 >= o.Word4) {
                o.Word1 = 0;
                o.Flag1 = o.Flag1 ? 0 : 1;
            }
            if (o.Flag1)
                v = 0;
        }
        if (image->takeKey(v))
            Redraw(slot);
        return;
    }
    case skLSTrend:
        if (slowTick_)
            Redraw(slot);
        return;
    case skVirgate: {
        if (o.Flag2) {
            const int b = o.Flag1 ? static_cast<std::uint16_t>(o.Param1) : o.Word1;
            const bool shown = Relay0(b) == 1;
            if (image)
                image->setVisible(shown);
            if (!shown)
                return;
        }
        Redraw(slot);
        return;
    }
    case skBmp: {
        if (!image)
            return;
        const int a = o.Word2 >> 4;
        std::uint32_t x = Word(a, o.Address);
        if (o.Flag1)
            x += Word(a, static_cast<std::uint16_t>(o.Param1));
        std::uint32_t y = 0;
        if (o.Flag2)
            y = x + Word(a, static_cast<std::uint16_t>(o.Param2));
        if ((o.Word3 & 0x10) && Relay0(o.Word1) == 1)
            x += 1;
        if (image->takeKey(static_cast<std::int32_t>((x & 0xFFFF) | (y << 16))))
            Redraw(slot);
        return;
    }
    case skDText: {
        if (!image)
            return;
        const int a = o.Word3 >> 2;
        if (ConditionOff(slot, *image))
            return;
        if (image->takeKey(Word(a, o.Address)))
            Redraw(slot);
        return;
    }
    case skFunKey:
        return;
    case skChText: {
        if (!image)
            return;
        const int a = o.Word3 >> 2;
        if (ConditionOff(slot, *image))
            return;
        if (image->takeTextKey(ReadRegisterText(a, o.Address, o.AreaFormat)))
            Redraw(slot);
        return;
    }
    case skDate:
    case skTime: {
        if (!image)
            return;
        const QDateTime now = Screens().now();
        const QString key = o.Kind == skDate ? now.date().toString(Qt::ISODate) : now.time().toString(u"HH:mm:ss");
        if (image->takeTextKey(key))
            Redraw(slot);
        return;
    }
    case skFlowBlock: {
        if (!image)
            return;
        const int v = Bit(hi, o.Address, lo);
        if (o.Flag2)
            image->setVisible(Relay0(o.Word2) != 0);
        if (v != 0) {
            if (++o.Param1 >= o.ByteParam) {
                o.Param1 = 0;
                if (++o.Param2 > 2)
                    o.Param2 = 0;
            }
        }
        if (image->takeKey(o.Param2))
            Redraw(slot);
        return;
    }
    case skGif: {
        if (!image)
            return;
        if (o.Flag1) {
            const int v = Bit(hi, o.Address, lo);
            if (image->takeKey(v)) {
                if (QMovie* movie = Gif(image->designInfo()))
                    movie->setPaused(v == 0);
            }
        }
        if (o.Flag2)
            image->setVisible(Relay0(o.Word2) != 0);
        return;
    }
    case skMemo:
        if ((o.Word3 & 0x04) && (o.Word3 >> 4) < kRegisterAreas)
            Scheme(0, o.Word3 >> 4, o.Address, 1);
        RefreshMemo(this, slot);
        return;
    case skDrawPicture20: case skDrawPicture21: case skDrawPicture22: case skDrawPicture23: case skDrawPicture24:
    case skDrawPicture26: case skDrawPicture28: {
        if (!image)
            return;
        const int a = o.Word3 >> 4;
        const std::uint32_t x = o.Flag1 ? Word(a, static_cast<std::uint16_t>(o.Param1)) : 0;
        const std::uint32_t y = o.Flag2 ? x + Word(a, static_cast<std::uint16_t>(o.Param2)) : 0;
        // The visibility bit is compared with the control itself: folded into the key as x + 1 it would cancel
        // a move of the same tick back by one.
        const bool showChanged = o.Flag3 && image->isHidden() == (RelayImage().get(0, o.Address) == 1);
        if (image->takeKey(static_cast<std::int32_t>((x & 0xFFFF) | (y << 16))) || showChanged)
            DrawObject(slot);
        return;
    }
    case skSSTrend:
    case skXYTrend: {
        if (!image)
            return;
        bool visible = true;
        if (o.Kind == skSSTrend) {
            const QString p = Latin1Text(o.Text1.View()) + Latin1Text(o.Text2.View());
            if (HexTextToInt(p, 78, 1) == 1)
                Scheme(0, hi, HexTextToInt(p, 79, 4), 1);
            visible = SSTrendShown(o);
        } else if (o.Flag2) {
            visible = Word(hi, o.Word2) == o.Word3;
            Scheme(0, hi, o.Word2, 1);
        }
        image->setVisible(visible);
        // Every channel's own block is polled, and the chart redrawn when any word it draws changes.
        const std::vector<TrendWordBlock> blocks = TrendWordBlocks(o);
        if (visible && image->takeTextKey(TrendWordsKey(blocks)))
            Redraw(slot);
        for (const TrendWordBlock& b : blocks)
            for (int k = 0; k < b.count; k += 30)
                Scheme(0, b.area, b.address + k, std::min(30, b.count - k));
        return;
    }
    case skMonogram: {
        if (!image)
            return;
        const int a = o.Word3 >> 2;
        if (ConditionOff(slot, *image))
            return;
        if (image->takeKey(static_cast<std::int32_t>(Value(a, o.Address, o.AreaFormat == 1 ? 1 : 0, false))))
            Redraw(slot);
        return;
    }
    case skMeter: {
        if (!image)
            return;
        const int a = o.Param2 & 0xFF;
        if (image->takeKey(Word(a, o.Address)))
            Redraw(slot);
        return;
    }
    case skBitManipulation: {
        if (!image)
            return;
        const int v = Bit(hi, o.Address, lo);
        if (o.Flag2 || o.ByteParam != 0) {
            const int b = Relay0(o.Word3);
            if (o.Flag2)
                image->setVisible((b ^ (o.Word1 & 1)) == 1);
        }
        if (image->takeKey(v))
            Redraw(slot);
        return;
    }
    case skDrawLED: {
        if (!image)
            return;
        bool changed = false;
        const QDateTime now = Screens().now();
        if (o.ByteParam == 1) {
            changed = image->takeTextKey(now.date().toString(Qt::ISODate));
        } else if (o.ByteParam == 2) {
            changed = image->takeTextKey(now.time().toString(u"HH:mm:ss"));
        } else if (o.ByteParam == 0) {
            changed = image->takeKey(static_cast<std::int32_t>(Value(hi, o.Address, lo == 1 ? 1 : 0, false)));
        }
        if (changed)
            Redraw(slot);
        return;
    }
    case skHand: {
        if (!image)
            return;
        if (image->takeKey(Word(hi, o.Address)))
            Redraw(slot);
        return;
    }
    case skTrackBar: {
        if (!image)
            return;
        const int f = lo == 2 ? 1 : lo;
        bool visible = true;
        if (o.Flag1 && o.ByteParam == 1)
            visible = RelayImage().get(0, BitIndexForPlcType(0, o.Word4, 0)) == 1;
        image->setVisible(visible);
        if (visible && image->takeKey(static_cast<std::int32_t>(Value(hi, o.Address, f, false))))
            Redraw(slot);
        return;
    }
    case skDropDownBox: case skMultiStateSwitch: case skMultiStateDisplay: {
        if (!image)
            return;
        const int a = o.Word3 & 0xFF;
        bool visible = true;
        if (o.Flag2 && o.ByteParam == 1)
            visible = RelayImage().get(0, BitIndexForPlcType(0, o.Word4, 0)) == 1;
        image->setVisible(visible);
        if (visible && image->takeKey(Word(a, o.Address)))
            Redraw(slot);
        return;
    }
    case skAlarmMessage: {
        if (!image)
            return;
        if (++o.ByteParam <= 4 && !schemeWanted_)
            return;
        o.ByteParam = 0;
        if (!o.Flag3) {
            Redraw(slot);
        } else if (o.Word3 != 0) {
            const int alarm = Screens().currentAlarmNumber ? Screens().currentAlarmNumber() : 0;
            image->setVisible(alarm >= 1);
            if (alarm >= 1)
                Redraw(slot);
        } else {
            const int v = Bit(hi, o.Address, lo);
            image->setVisible(v != 0);
            if (v != 0)
                Redraw(slot);
        }
        return;
    }
    case skFan:
        Redraw(slot);
        return;
    case skSound: {
        const int v = Bit(hi, o.Address, lo);
        if (v != 0) {
            if (!o.Flag1) {
                o.Flag1 = 1;
                o.Flag2 = 1;
            }
            if (o.Flag3 && ++o.Param1 >= o.Word2) {
                o.Param1 = 0;
                o.Flag2 = 1;
            }
            if (o.Flag2) {
                o.Flag2 = 0;
                if (Screens().playSound)
                    Screens().playSound(QDir(Runtime().RunDirectory).filePath(QStringLiteral("s%1.wav").arg(o.Word4)));
            }
        } else {
            o.Flag1 = 0;
        }
        return;
    }
    case skQRCode: {
        const QRCodeField field = QRCodeTextField(o);
        if (field.area < 0) {
            LogObjectFailure(slot, "QR Code text area outside 0..15");
            return;
        }
        auto* code = findChild<TQRCode*>(QStringLiteral("NewQRCode") + QString::number(slot), Qt::FindDirectChildrenOnly);
        const QByteArray text = ReadTextFromRegisters(field.area, field.address, field.length);
        if (code && text != code->CodeBytes())
            code->SetCode(text);
        return;
    }
    default:
        return;
    }
}

void TOPDisplay::Timer2Timer()
{
    if (Screens().keypadVisible && Screens().keypadVisible())
        return;
    timer2_.stop();
    if (highlightedSlot_ >= 0 && highlightedSlot_ < kScreenObjectSlots) {
        ScreenObject& o = model_.Objects[static_cast<std::size_t>(highlightedSlot_)];
        o.State = 0;
        switch (o.Kind) {
        case skRegister: case skDText: case skFunKey: case skChText: case skDate: case skTime: case skMonogram:
            DrawObject(highlightedSlot_);
            break;
        default:
            break;
        }
    }
    highlightedSlot_ = -1;
}

} // namespace tarvo
