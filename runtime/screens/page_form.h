// The page form: one per shown page. It turns every object slot of the page decoded last into a control, draws
// it once, paints the page's lines and (in one paint) its objects' pictures, and every 100 ms redraws the objects
// whose value in the controller images changed. On a page's first tick in run mode 1 it collects the page's read
// scheme and sends it to the server so that the server polls exactly what the page shows.
#pragma once

#include "protocol/object_kinds.h"
#include "protocol/word_frame.h"
#include "runtime/engine/kind_refresh.h"
#include "runtime/engine/page_host.h"
#include "protocol/screen_object.h"
#include "runtime/screens/object_image.h"

#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <bitset>
#include <memory>
#include <vector>

class QLineEdit;
class QMovie;
class QScrollBar;

namespace tarvo {

class ScreenContext;
struct DrawTarget;

class TOPDisplay : public QWidget, public PageForm, private PicturePage {
    Q_OBJECT
public:
    // Builds the form of the page in model (the page decoded last) inside parent.
    TOPDisplay(ScreenContext& screens, PageModel& model, QWidget* parent);
    ~TOPDisplay() override;

    // PageForm
    void Show() override { show(); }
    int Tag() const override { return tag_; }
    void SetTag(int page) override { tag_ = page; }
    void SetRefreshEnabled(bool on) override;
    void FocusOrganEnter() override;
    void ClearReadSchemeList1() override { readSchemeList1_.clear(); }
    void ReadTabScheme(int kind, int area, int address, int count) override;
    void SenderReadScheme() override;
    void SetSchemeWanted() override { schemeWanted_ = true; }
    void Release() override;

    // The 100 ms tick; the timer only calls it.
    void Timer1Timer();
    // The end of the hover highlight (the 5 s timer, or the input handlers directly).
    void Timer2Timer();
    void StartHighlightTimer() { timer2_.start(); }
    void FormClick();

    // The size the page is laid out for: the screen model's size, or a window page's own size.
    QSize PageSize() const { return pageSize_; }
    bool RefreshEnabled() const { return timer1_.isActive(); }
    bool SchemeWanted() const { return schemeWanted_; }
    const std::vector<wire::ReadSchemeEntry>& ReadSchemeList1() const { return readSchemeList1_; }
    const std::vector<wire::ReadSchemeEntry>& ReadSchemeList2() const { return readSchemeList2_; }
    ObjectImage* Image(int slot) const;
    QWidget* Control(int slot) const;
    const std::vector<int>& LineObjectList() const { return lineObjects_; }
    int GifCount() const { return static_cast<int>(gifs_.size()); }
    QMovie* Gif(int index) const;
    int LSTrendCount() const { return lsTrendCount_; }
    void SetHighlightedSlot(int slot) { highlightedSlot_ = slot; }
    // Draws one object by its kind's routine (creation, the end of a highlight, input handlers).
    void DrawObject(int slot);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void childEvent(QChildEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void OrganEstablish(int slot);
    void SetObjectFont(ObjectImage& image, const ScreenObject& o);
    void CreateLSTrend(int slot, ObjectImage& image);
    void CreateGif(int slot, ObjectImage& image);
    void RefreshObject(int slot, const RefreshView& view);
    void LogObjectFailure(int slot, const char* what);
    // Decides which object pictures the page paints itself; again after a control moved or changed its size.
    void PlanPicturePaint();
    void PicturePlanStale();
    // PicturePage
    void PictureAreaChanged(const QRect& area) override;

    // Adds a scheme entry while the scheme is collected.
    void Scheme(int kind, int area, int address, int count);
    // Adds the entries the object's kind polls (its description), while the scheme is collected.
    void ObjectScheme(const ScreenObject& o, bool hasControl);
    // Applies the condition bit of an input object; true while it is off (the object is then not keyed).
    bool ConditionOff(int slot, ObjectImage& image, bool off);

    // The page form's side of a draw routine (the table in page_form.cpp).
    struct Routine;
    static const Routine& RoutineOf(DrawRoutine routine);
    DrawTarget Target(int slot, ObjectImage& image);
    template <void (*Draw)(const DrawTarget&)>
    static void DrawBy(TOPDisplay& form, int slot, ObjectImage* image);
    void Draw(int slot, ObjectImage* image, DrawRoutine routine);
    // The ticks of the kinds whose refresh is Qt work of their own unit.
    void TrendTick(int slot, ObjectImage* image);
    void MemoTick(int slot);
    void QRCodeTick(int slot);

    ScreenContext& screens_;
    PageModel& model_;
    QSize pageSize_;
    int tag_ = 0;
    QTimer timer1_;
    QTimer timer2_;
    QLineEdit* organEnter_ = nullptr;
    std::array<QWidget*, kScreenObjectSlots> controls_{};
    std::array<ObjectImage*, kScreenObjectSlots> images_{};
    std::vector<int> lineObjects_;
    std::vector<QMovie*> gifs_;
    int lsTrendCount_ = 0;
    int ssTrendCount_ = 0;
    int bufferListCount_ = 0;
    bool schemeWanted_ = false;
    std::vector<wire::ReadSchemeEntry> readSchemeList1_;
    std::vector<wire::ReadSchemeEntry> readSchemeList2_;
    std::vector<PollEntry> schemeEntries_;   // one object's entries, kept to spare an allocation a tick
    RefreshKey refreshKey_;                  // one object's key, kept likewise
    int slowTickCounter_ = 0;
    bool slowTick_ = false;
    int highlightedSlot_ = -1;
    std::bitset<kScreenObjectSlots> failureLogged_;
    bool picturePlanStale_ = false;
    // The areas of the pictures the running tick changed: how many, their bounds and their summed area.
    bool ticking_ = false;
    int tickAreas_ = 0;
    QRect tickBounds_;
    long long tickPixels_ = 0;
};

} // namespace tarvo
