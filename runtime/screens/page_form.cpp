#include "runtime/screens/page_form.h"

#include "platform/core/gbk_text.h"
#include "platform/core/plain_file.h"
#include "platform/media/sound.h"
#include "protocol/object_kinds.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/shared_routines.h"
#include "runtime/screens/data_lists.h"
#include "runtime/screens/figure_drawing.h"
#include "runtime/screens/font_faces.h"
#include "runtime/screens/gauge_drawing.h"
#include "runtime/screens/indicator_drawing.h"
#include "runtime/screens/marquee_status.h"
#include "runtime/screens/memo_object.h"
#include "runtime/screens/object_image.h"
#include "runtime/screens/page_input.h"
#include "runtime/screens/qr_code.h"
#include "runtime/screens/screen_context.h"
#include "runtime/screens/switch_drawing.h"
#include "runtime/screens/system_colors.h"
#include "runtime/screens/trend_charts.h"
#include "runtime/screens/value_drawing.h"

#include <QChildEvent>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMovie>
#include <QPaintEvent>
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

// The controller types of the two links, as the read scheme and the refresh keys see them.
class LinkControllerRules final : public ControllerRules {
public:
    explicit LinkControllerRules(const LinkPlcTypes& types) : types_(types) {}
    int BitIndex(int relayArea, int word, int bit) const override
    {
        return BitIndexForPlcType(types_, relayArea, word, bit);
    }
    bool HighWordFirst(int area) const override { return PlcTypeOfArea(types_, area) == kHighWordFirstPlcType; }

private:
    const LinkPlcTypes& types_;
};

// The page's side of an object's refresh: the runtime's images, the environment's clock and alarm scan, and
// where the form's tick stands.
class PageRefreshView final : public RefreshView {
public:
    PageRefreshView(const ScreenContext& screens, bool slowTick, bool schemeTick)
        : RefreshView(rules_), rules_(screens.core.plcTypes), words_(screens.core.registers),
          relays_(screens.core.relays), environment_(screens.environment), slowTick_(slowTick),
          schemeTick_(schemeTick)
    {
    }
    std::uint16_t Word(int area, int address) const override { return words_.get(area, address); }
    int Relay(int relayArea, int index) const override { return relays_.get(relayArea, index); }
    void Text(int area, int address, int bytes, std::string& out) const override
    {
        const QByteArray text = ReadTextFromRegisters(words_, area, address, bytes);
        out.assign(text.constData(), static_cast<std::size_t>(text.size()));
    }
    void Clock(bool date, std::string& out) const override
    {
        const QDateTime now = environment_.now();
        out = (date ? now.date().toString(Qt::ISODate) : now.time().toString(u"HH:mm:ss")).toStdString();
    }
    int CurrentAlarm() const override
    {
        return environment_.CurrentAlarmNumber();
    }
    bool SlowTick() const override { return slowTick_; }
    bool SchemeTick() const override { return schemeTick_; }

private:
    LinkControllerRules rules_;
    const WordImage& words_;
    const BitImage& relays_;
    const ScreenEnvironment& environment_;
    bool slowTick_;
    bool schemeTick_;
};

int ToInt(std::string_view text, bool* ok)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())).trimmed().toInt(ok);
}

} // namespace

TOPDisplay::TOPDisplay(ScreenContext& screens, PageModel& model, QWidget* parent)
    : QWidget(parent), screens_(screens), model_(model)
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
    screens.core.pageSerial.Advance();
    FormCreate();
    new PageInput(screens_, this, model_);
}

TOPDisplay::~TOPDisplay()
{
    // QWidget's destructor hides and deletes the controls after this body, when the page is a plain widget.
    for (QObject* child : children()) {
        if (auto* image = qobject_cast<ObjectImage*>(child))
            image->forgetPage();
    }
    screens_.core.pageSerial.Advance();
    // The next page starts without animations.
    for (QMovie* movie : gifs_)
        delete movie;
    gifs_.clear();
}

void TOPDisplay::FormCreate()
{
    // The page's record and alarm lists are registered again as they are created, and none is selected.
    screens_.core.pageLists.Reset();
    screens_.selectedListHint.clear();
    const PageHeader& h = model_.Header;
    const bool windowPage = h.WindowFlag == std::string_view("Y");
    if (!windowPage) {
        const ScreenSize s = screens_.core.screenSizes.at(screens_.core.header.screenModel());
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
    PlanPicturePaint();
    timer1_.start();
    schemeWanted_ = screens_.core.state.RunMode == 1;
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
    c.setFont(PageObjectFont(screens_, FontSizeIndex(o)));
    c.setFontColor(ProjectColor(o.Color2));
}

void TOPDisplay::OrganEstablish(int slot)
{
    ScreenObject& o = model_.Objects[static_cast<std::size_t>(slot)];
    switch (o.Kind) {
    case skGallopLamp:
        GallopLamp(screens_, this, o, slot, model_.ShortTexts);
        return;
    case skQRCode:
        CreateQRCodeObject(this, o, slot);
        return;
    case skBufferList: case skRecipeList: case skAlarmHistoryList: case skAlarmList:
        if (o.Kind == skBufferList)
            ++bufferListCount_;
        HistoryDataCreate(screens_, this, model_, slot);
        return;
    case skMemo:
        new TMemoBox(screens_, this, model_, slot);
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
        const int v = ReadRecordTrendText(o).topLabel;
        const int digits = static_cast<int>(QString::number(v).size());
        const int cw = SizeTables::Entry(screens_.core.sizeTables.second, (o.Word3 >> 4) & 0xF);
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
    const QString path = QDir(screens_.core.state.RunDirectory).filePath(QStringLiteral("GIF%1.bin").arg(o.Word4));
    // The animation reads its file as it goes, from a plain file only: a FIFO under the name is not waited on.
    auto* file = new QFile;
    QString why;
    if (!platform::OpenPlainFile(*file, path, QIODevice::ReadOnly, &why) && !screens_.picturesLogged.contains(path)) {
        screens_.picturesLogged.insert(path);
        qWarning().noquote() << "animation" << path << "cannot be loaded:" << why;
    }
    auto* movie = new QMovie(file, QByteArray("gif"));
    file->setParent(movie);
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
    model_.CurrentObject = slot;
    if (const KindRefresh* refresh = KindRefreshOf(model_.Objects[static_cast<std::size_t>(slot)].Kind))
        Draw(slot, image, refresh->draw);
}

// The page paints the pictures of its objects itself, in one paint for all of them, rather than each control its
// own: a control that paints pays for a paint event, a painter and the window system's bookkeeping of one more
// region each time it changes. The page's paint lies beneath all its controls, so it paints only the pictures
// that no control made before lies across (in creation order, which is slot order), and those in slot order; a
// picture that such a control overlaps paints itself, above it, and so does every later one it overlaps in turn.
// A control's place counts whether or not it shows at the moment.
void TOPDisplay::PlanPicturePaint()
{
    picturePlanStale_ = false;
    std::vector<QRect> selfPainted;
    for (QObject* child : children()) {
        auto* control = qobject_cast<QWidget*>(child);
        if (!control || control->isWindow())
            continue;
        const QRect place = control->geometry();
        if (auto* image = qobject_cast<ObjectImage*>(control)) {
            const bool covered = std::any_of(selfPainted.begin(), selfPainted.end(),
                                             [&](const QRect& r) { return r.intersects(place); });
            image->setPaintedByPage(covered ? nullptr : this);
            if (!covered)
                continue;
        }
        selfPainted.push_back(place);
    }
}

void TOPDisplay::PictureAreaChanged(const QRect& area)
{
    update(area);
    if (ticking_) {
        ++tickAreas_;
        tickBounds_ |= area;
        tickPixels_ += static_cast<long long>(area.width()) * area.height();
    }
}

void TOPDisplay::PicturePlanStale()
{
    if (picturePlanStale_)
        return;
    picturePlanStale_ = true;
    // Planned again before the page paints: at the end of the tick that moved the control, or once control is
    // back in the event loop, ahead of the paint it asked for.
    QMetaObject::invokeMethod(
        this, [this] {
            if (picturePlanStale_)
                PlanPicturePaint();
        },
        Qt::QueuedConnection);
}

void TOPDisplay::childEvent(QChildEvent* event)
{
    if (event->type() == QEvent::ChildAdded && event->child()->isWidgetType())
        event->child()->installEventFilter(this);
    QWidget::childEvent(event);
}

bool TOPDisplay::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && watched->parent() == this)
        PicturePlanStale();
    return QWidget::eventFilter(watched, event);
}

void TOPDisplay::paintEvent(QPaintEvent* event)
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
    // Then the pictures the page paints, in slot order. A region of a few rectangles is tested rectangle by
    // rectangle; a larger one (a page of changed objects) by its bounds, which is cheaper than the test.
    const QRegion& region = event->region();
    const QRect bounds = region.boundingRect();
    const bool fewRects = region.rectCount() <= 8;
    for (ObjectImage* image : images_) {
        if (!image || !image->paintedByPage() || image->isHidden())
            continue;
        const QRect place = image->geometry();
        if (bounds.intersects(place) && (!fewRects || region.intersects(place)))
            image->drawPicture(p, place.topLeft());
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
    screens_.selectedListHint.clear();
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
    // The page is gone from here on, though the form itself is freed only when control is back in an event loop.
    screens_.core.pageSerial.Advance();
    timer1_.stop();
    timer2_.stop();
    deleteLater();
}

// ---- Read scheme -------------------------------------------------------------------------------------------

void TOPDisplay::ReadTabScheme(int kind, int area, int address, int count)
{
    // Entries that lie outside the images would make the server poll nothing sensible: they are dropped.
    if (area < 0 || area > 15 || address < 0 || count <= 0)
        return;
    const bool inside = kind == 0 ? screens_.core.registers.validRange(area, address, count)
                                  : screens_.core.relays.validRange(area, address, count);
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

void TOPDisplay::ObjectScheme(const ScreenObject& o, bool hasControl)
{
    const ObjectKindInfo* kind = ObjectKind(o.Kind);
    if (!kind || !kind->readScheme || !(hasControl || kind->pollsWithoutControl))
        return;
    schemeEntries_.clear();
    const LinkControllerRules rules(screens_.core.plcTypes);
    ReadSchemeOut out(rules, schemeEntries_);
    kind->readScheme(o, out);
    for (const PollEntry& e : schemeEntries_)
        ReadTabScheme(e.bits ? 1 : 0, e.area, e.address, e.count);
}

void TOPDisplay::SenderReadScheme()
{
    const ScreenEnvironment& env = screens_.environment;
    if (!env.LinkConnected())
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
    env.link->SendLinkMessage(wire::BuildReadScheme(l1, l2));
    const ProjectHeader& header = screens_.core.header;
    if (header.pageNumberRegisterOn()) {
        const std::uint16_t page = static_cast<std::uint16_t>(screens_.core.state.CurrentPage);
        env.link->SendLinkMessage(wire::BuildWordBlock(0, header.pageNumberAddress(), std::span(&page, 1)));
    }
}

// ---- Draw routines -----------------------------------------------------------------------------------------

// The page form's side of a draw routine. `draw` draws the object's picture; `tick` is the whole refresh of the
// kinds whose tick is Qt work of their own unit: the sample trend and the X/Y curve poll and key the words their
// channels draw (trend_charts.h), the memo box polls the word its file is named by and watches its file
// (memo_object.h), the QR Code control compares its text with the symbol it shows.
struct TOPDisplay::Routine {
    using Step = void (*)(TOPDisplay& form, int slot, ObjectImage* image);
    Step draw = nullptr;
    Step tick = nullptr;
};

DrawTarget TOPDisplay::Target(int slot, ObjectImage& image)
{
    return DrawTarget{screens_, model_.Objects[static_cast<std::size_t>(slot)], image, slot, model_.ShortTexts};
}

template <void (*DrawFn)(const DrawTarget&)>
void TOPDisplay::DrawBy(TOPDisplay& form, int slot, ObjectImage* image)
{
    if (image)
        DrawFn(form.Target(slot, *image));
}

const TOPDisplay::Routine& TOPDisplay::RoutineOf(DrawRoutine routine)
{
    using R = DrawRoutine;
    static const std::array<Routine, static_cast<std::size_t>(R::Count)> table = [] {
        std::array<Routine, static_cast<std::size_t>(R::Count)> t{};
        auto set = [&t](R r, Routine::Step draw, Routine::Step tick = nullptr) {
            t[static_cast<std::size_t>(r)] = Routine{draw, tick};
        };
        set(R::Text, &DrawBy<&TextRefresh>);
        set(R::Register, &DrawBy<&RegisterRefresh>);
        set(R::Lamp, &DrawBy<&LampRefresh>);
        set(R::LSTrend, [](TOPDisplay& form, int slot, ObjectImage* image) {
            if (image)
                LSTrendRefresh(form.Target(slot, *image),
                               form.findChild<QScrollBar*>(QStringLiteral("NScroll") + QString::number(slot),
                                                           Qt::FindDirectChildrenOnly));
        });
        set(R::Virgate, &DrawBy<&VirgateRefresh>);
        set(R::Bmp, &DrawBy<&BmpRefresh>);
        set(R::DText, &DrawBy<&DTextRefresh>);
        set(R::FunKey, &DrawBy<&FunKeyRefresh>);
        set(R::ChText, &DrawBy<&ChTextRefresh>);
        set(R::DateTime, &DrawBy<&DateTimeRefresh>);
        set(R::FlowBlock, &DrawBy<&FlowBlockRefresh>);
        set(R::Gif, [](TOPDisplay& form, int, ObjectImage* image) {
            if (QMovie* movie = image ? form.Gif(image->designInfo()) : nullptr)
                movie->setPaused(image->tag() == 0);
        });
        set(R::Memo, nullptr, [](TOPDisplay& form, int slot, ObjectImage*) { form.MemoTick(slot); });
        set(R::DrawPicture20, &DrawBy<&DrawPicture20Refresh>);
        set(R::DrawPicture25, &DrawBy<&DrawPicture25Refresh>);
        set(R::SSTrend, &DrawBy<&SSTrendRefresh>,
            [](TOPDisplay& form, int slot, ObjectImage* image) { form.TrendTick(slot, image); });
        set(R::XYTrend, &DrawBy<&XYTrendRefresh>,
            [](TOPDisplay& form, int slot, ObjectImage* image) { form.TrendTick(slot, image); });
        set(R::Monogram, &DrawBy<&MonogramRefresh>);
        set(R::Meter, &DrawBy<&MeterRefresh>);
        set(R::BitManipulation, &DrawBy<&BitManipulationRefresh>);
        set(R::Grid, &DrawBy<&GridRefresh>);
        set(R::DrawLED, &DrawBy<&DrawLEDRefresh>);
        set(R::Hand, &DrawBy<&HandRefresh>);
        set(R::StaticText, [](TOPDisplay& form, int slot, ObjectImage* image) {
            if (image)
                StaticTextRefresh(form.Target(slot, *image), form.screens_.core.state.CurrentPage);
        });
        set(R::TrackBar, &DrawBy<&TrackBarRefresh>);
        set(R::DropDownBox, &DrawBy<&DropDownBoxRefresh>);
        set(R::MultiStateSwitch, &DrawBy<&MultiStateSwitchRefresh>);
        set(R::AlarmMessage, &DrawBy<&AlarmMessageRefresh>);
        set(R::Fan, &DrawBy<&FanRefresh>);
        set(R::Sound, [](TOPDisplay& form, int slot, ObjectImage*) {
            const ScreenObject& o = form.model_.Objects[static_cast<std::size_t>(slot)];
            platform::Sound().play(
                QDir(form.screens_.core.state.RunDirectory).filePath(QStringLiteral("s%1.wav").arg(o.Word4)));
        });
        set(R::QRCode, nullptr, [](TOPDisplay& form, int slot, ObjectImage*) { form.QRCodeTick(slot); });
        return t;
    }();
    return table[static_cast<std::size_t>(routine)];
}

void TOPDisplay::Draw(int slot, ObjectImage* image, DrawRoutine routine)
{
    if (const Routine::Step draw = RoutineOf(routine).draw)
        draw(*this, slot, image);
}

// ---- Refresh loop ------------------------------------------------------------------------------------------

bool TOPDisplay::ConditionOff(int slot, ObjectImage& image, bool off)
{
    if (!off) {
        image.setVisible(true);
        if (!image.isEnabledTo(this)) {
            image.setEnabled(true);
            image.markTagStale();
        }
        return false;
    }
    const ScreenObject& o = model_.Objects[static_cast<std::size_t>(slot)];
    const int low = o.ByteParam & 0xF;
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

void TOPDisplay::Timer1Timer()
{
    ticking_ = true;
    tickAreas_ = 0;
    tickBounds_ = QRect();
    tickPixels_ = 0;
    if (++slowTickCounter_ > 20) {
        slowTickCounter_ = 0;
        slowTick_ = true;
    }
    if (schemeWanted_) {
        readSchemeList1_.clear();
        readSchemeList2_.clear();
    }
    const PageRefreshView view(screens_, slowTick_, schemeWanted_);
    for (int slot = 0; slot < kScreenObjectSlots; ++slot) {
        const int kind = model_.Objects[static_cast<std::size_t>(slot)].Kind;
        if (kind == skNone)
            continue;
        model_.CurrentObject = slot;
        // A failing object is skipped for this tick; the others still refresh.
        try {
            RefreshObject(slot, view);
        } catch (const std::exception& e) {
            LogObjectFailure(slot, e.what());
        }
    }
    if (schemeWanted_) {
        schemeWanted_ = false;
        SenderReadScheme();
    }
    slowTick_ = false;
    ticking_ = false;
    // Pictures that changed close together (a page of changing values) are repainted as the one area around them:
    // the window system then copies one area to the screen rather than one for each picture, which costs more
    // than repainting the little page between them.
    if (tickAreas_ > 1 && tickPixels_ * 2 >= static_cast<long long>(tickBounds_.width()) * tickBounds_.height())
        update(tickBounds_);
    if (picturePlanStale_)
        PlanPicturePaint();
}

// One object's tick: its kind's read scheme says what it polls, its refresh reads its key and names its draw
// routine; the object is drawn when the key changed.
void TOPDisplay::RefreshObject(int slot, const RefreshView& view)
{
    ScreenObject& o = model_.Objects[static_cast<std::size_t>(slot)];
    ObjectImage* image = Image(slot);
    if (schemeWanted_)
        ObjectScheme(o, image != nullptr);
    const KindRefresh* found = KindRefreshOf(o.Kind);
    if (!found)
        return;
    const KindRefresh& refresh = *found;
    if (!refresh.key) {
        // Kinds keyed by their own unit, or by nothing.
        if (const Routine::Step tick = RoutineOf(refresh.draw).tick)
            tick(*this, slot, image);
        return;
    }
    if (!image && !refresh.withoutControl)
        return;
    RefreshKey& key = refreshKey_;
    key.Clear();
    refresh.key(o, view, key);
    bool changed = key.type == RefreshKey::Type::Always;
    if (image) {
        if (key.condition != RefreshKey::Condition::None
            && ConditionOff(slot, *image, key.condition == RefreshKey::Condition::Off))
            return;
        const bool shown = key.show == RefreshKey::Show::Shown;
        if (key.showByDraw)
            changed = image->isHidden() == shown;
        else if (key.show != RefreshKey::Show::Keep)
            image->setVisible(shown);
        if (key.type == RefreshKey::Type::Number)
            changed = image->takeKey(key.number) || changed;
        else if (key.type == RefreshKey::Type::Text)
            changed = image->takeTextKey(platform::FromGbk(key.text)) || changed;
    }
    if (changed)
        Draw(slot, image, refresh.draw);
}

void TOPDisplay::TrendTick(int slot, ObjectImage* image)
{
    if (!image)
        return;
    const ScreenObject& o = model_.Objects[static_cast<std::size_t>(slot)];
    const int area = AreaOf(o);
    bool visible = true;
    if (o.Kind == skSSTrend) {
        const TrendDisplayCondition condition = ReadSampleTrendCondition(o);
        if (condition.on)
            Scheme(0, area, condition.word, 1);
        visible = SSTrendShown(screens_, o);
    } else if (o.Flag2) {
        visible = screens_.core.registers.get(area, o.Word2) == o.Word3;
        Scheme(0, area, o.Word2, 1);
    }
    image->setVisible(visible);
    // Every channel's own block is polled, and the chart redrawn when any word it draws changes.
    const std::vector<TrendWordBlock> blocks = TrendWordBlocks(screens_, o);
    if (visible && image->takeTextKey(TrendWordsKey(screens_, blocks)))
        DrawObject(slot);
    for (const TrendWordBlock& b : blocks)
        for (int k = 0; k < b.count; k += 30)
            Scheme(0, b.area, b.address + k, std::min(30, b.count - k));
}

void TOPDisplay::MemoTick(int slot)
{
    const ScreenObject& o = model_.Objects[static_cast<std::size_t>(slot)];
    if ((o.Word3 & 0x04) && (o.Word3 >> 4) < kRegisterAreas)
        Scheme(0, o.Word3 >> 4, o.Address, 1);
    RefreshMemo(this, slot);
}

void TOPDisplay::QRCodeTick(int slot)
{
    const QRCodeField field = QRCodeTextField(model_.Objects[static_cast<std::size_t>(slot)]);
    if (field.area < 0) {
        LogObjectFailure(slot, "QR Code text area outside 0..15");
        return;
    }
    auto* code = findChild<TQRCode*>(QStringLiteral("NewQRCode") + QString::number(slot), Qt::FindDirectChildrenOnly);
    const QByteArray text = ReadTextFromRegisters(screens_.core.registers, field.area, field.address, field.length);
    if (code && text != code->CodeBytes())
        code->SetCode(text);
}

void TOPDisplay::Timer2Timer()
{
    if (screens_.shownKeypad && screens_.shownKeypad->isVisible())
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
