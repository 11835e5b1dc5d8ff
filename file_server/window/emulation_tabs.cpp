/*
 * Builds the seven single-transfer tabs over the panel emulation's values. A TabBuilder per tab
 * creates each control on a form page and connects its edit signal to write straight into the
 * value, which it holds by reference. It also appends a refresher closure to the EmulationTabs'
 * shared list, and Refresh runs every closure in the order they were created. A refresher writes a
 * value back into its control only when the two differ, and does so under a signal blocker, so
 * showing a tick's values never re-enters the edit path. The bound values live in the
 * PanelEmulation, which must outlive the controls and closures that refer to it.
 */
#include "file_server/window/emulation_tabs.h"

#include "file_server/core/panel_emulation.h"
#include "file_server/core/relmont_core.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>

namespace tarvo::relmont {
namespace {

// The operator is typing into the control: the tick leaves its text alone until the focus has left it.
bool Editing(const QWidget* control) { return control->hasFocus(); }

// Builds one tab's controls, each bound to the value it edits.
class TabBuilder {
public:
    // The page is parented to the tab widget but is only added as a tab by the EmulationTabs
    // constructor. The refresher list is borrowed from EmulationTabs by reference, so the builder
    // must not outlive it.
    TabBuilder(QTabWidget* tabs, std::vector<std::function<void()>>& refreshers)
        : page_(new QWidget(tabs)), form_(new QFormLayout(page_)), refreshers_(refreshers)
    {
    }
    QWidget* Page() const { return page_; }

    // The box is not set from the value here; the constructor's closing Refresh checks it. Unlike
    // a spin box, a check box is refreshed even while it has focus, since a toggle writes the
    // value at once and leaves no half-typed text to lose.
    QCheckBox* Check(const char* name, const char* caption, bool& value)
    {
        auto* box = new QCheckBox(QString::fromUtf8(caption), page_);
        box->setObjectName(QString::fromLatin1(name));
        // The box is the connection's context, so this write is dropped together with the box.
        QObject::connect(box, &QCheckBox::toggled, box, [&value](bool on) { value = on; });
        refreshers_.push_back([box, &value] {
            if (box->isChecked() == value)
                return;
            // The blocker keeps a refresh from reaching any slot on toggled as though the operator
            // had clicked.
            const QSignalBlocker block(box);
            box->setChecked(value);
        });
        form_->addRow(box);
        return box;
    }
    QSpinBox* Spin(const char* name, const char* label, int min, int max, int& value)
    {
        auto* spin = new QSpinBox(page_);
        spin->setObjectName(QString::fromLatin1(name));
        spin->setRange(min, max);
        // The starting value is set before the connection exists, so it is not written back into
        // the bound value.
        spin->setValue(value);
        QObject::connect(spin, &QSpinBox::valueChanged, spin, [&value](int v) { value = v; });
        refreshers_.push_back([spin, &value] {
            // Setting the value rewrites the text: never under the operator's typing, and only when it changed.
            if (Editing(spin) || spin->value() == value)
                return;
            const QSignalBlocker block(spin);
            spin->setValue(value);
        });
        form_->addRow(QString::fromUtf8(label), spin);
        return spin;
    }
    QComboBox* Combo(const char* name, const char* label, const QStringList& items, int& value)
    {
        auto* combo = new QComboBox(page_);
        combo->setObjectName(QString::fromLatin1(name));
        combo->addItems(items);
        combo->setCurrentIndex(value);
        // currentIndexChanged reports -1 when the combo has no current item; the bound index is
        // kept at 0 or above.
        QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [&value](int i) { value = std::max(i, 0); });
        refreshers_.push_back([combo, &value] {
            if (combo->currentIndex() == value)
                return;
            const QSignalBlocker block(combo);
            combo->setCurrentIndex(value);
        });
        form_->addRow(QString::fromUtf8(label), combo);
        return combo;
    }
    QComboBox* OnOff(const char* name, const char* label, bool& value)
    {
        auto* combo = new QComboBox(page_);
        combo->setObjectName(QString::fromLatin1(name));
        combo->addItems({QStringLiteral("OFF"), QStringLiteral("ON")});
        // Index 1 ("ON") makes the value true and index 0 makes it false. The starting index is
        // left to the constructor's Refresh.
        QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [&value](int i) { value = i == 1; });
        refreshers_.push_back([combo, &value] {
            if (combo->currentIndex() == (value ? 1 : 0))
                return;
            const QSignalBlocker block(combo);
            combo->setCurrentIndex(value ? 1 : 0);
        });
        form_->addRow(QString::fromUtf8(label), combo);
        return combo;
    }
    QPlainTextEdit* Memo(const char* name, QStringList& lines)
    {
        auto* memo = new QPlainTextEdit(page_);
        memo->setObjectName(QString::fromLatin1(name));
        memo->setPlainText(lines.join(QLatin1Char('\n')));
        QObject::connect(memo, &QPlainTextEdit::textChanged, memo,
                         [memo, &lines] { lines = memo->toPlainText().split(QLatin1Char('\n')); });
        refreshers_.push_back([memo, &lines] {
            // Skipped while focused, because setPlainText would replace the text and move the
            // cursor under the operator's typing.
            if (Editing(memo))
                return;
            const QString text = lines.join(QLatin1Char('\n'));
            // Comparing the joined text first spares the document, its cursor and its undo history
            // from being reset on every tick.
            if (memo->toPlainText() != text) {
                const QSignalBlocker block(memo);
                memo->setPlainText(text);
            }
        });
        form_->addRow(memo);
        return memo;
    }
    void Add(QWidget* widget) { form_->addRow(widget); }

private:
    QWidget* page_;
    QFormLayout* form_;
    std::vector<std::function<void()>>& refreshers_;
};

} // namespace

EmulationTabs::EmulationTabs(QTabWidget* tabs, PanelEmulation& emulation)
    : QObject(tabs), tabs_(tabs), emulation_(emulation)
{
    // The window adds "总传" before this and "退出" after it, so these pages become tabs 1 to 7,
    // titled 单传1 to 单传7 from i + 1.
    const std::array<QWidget*, 7> pages{FileTab(),      TimePulseTab(), WordsTab(),     BitsTab(),
                                        RowDeleteTab(), RowAddTab(),    ListClearTab()};
    for (std::size_t i = 0; i < pages.size(); ++i)
        tabs_->addTab(pages[i], QStringLiteral("单传%1").arg(i + 1));
    // Check boxes and OFF/ON combos are created without their values. This first Refresh shows
    // them and also sets the file page spin's enabled state.
    Refresh();
}

void EmulationTabs::Refresh()
{
    for (const auto& refresh : refreshers_)
        refresh();
}

QWidget* EmulationTabs::FileTab()
{
    EmulationValues& v = emulation_.values;
    TabBuilder b(tabs_, refreshers_);
    b.Check("CheckBox4", "单传->类型1：文件", v.sendFile);
    QComboBox* kind = b.Combo("ComboBox1", "文件种类", FileKindItems(), v.fileKind);
    QSpinBox* page = b.Spin("SpinEdit9", "页号", 0, 240, v.filePage);
    b.Spin("SpinEdit16", "ID", 0, 65535, v.fileId);
    b.Memo("Memo2", v.memo2);
    // The page spin's enabled state is recomputed from the emulation on every refresh, because the
    // file kind can change it.
    refreshers_.push_back([this, page] { page->setEnabled(emulation_.PageEnabled()); });
    // Connected after the builder's own slot, so Qt runs that slot first and v.fileKind already
    // holds the new index when ComboBox1Change runs. Refresh then shows whatever ComboBox1Change
    // altered. When a refresher sets this combo's index it does so under a signal blocker, so it
    // never reaches this slot.
    connect(kind, &QComboBox::currentIndexChanged, this, [this] {
        emulation_.ComboBox1Change();
        Refresh();
    });
    return b.Page();
}

QWidget* EmulationTabs::TimePulseTab()
{
    EmulationValues& v = emulation_.values;
    TabBuilder b(tabs_, refreshers_);
    b.Check("CheckBox2", "单传->类型2：时间脉冲", v.sendTimePulse);
    b.Spin("SpinEdit15", "页号", 0, 240, v.pulsePage);
    b.Spin("SpinEdit10", "ID", 0, 50, v.pulseId);
    b.Spin("SpinEdit11", "时", 0, 23, v.pulseHour);
    b.Spin("SpinEdit12", "分", 0, 59, v.pulseMinute);
    return b.Page();
}

QWidget* EmulationTabs::WordsTab()
{
    EmulationValues& v = emulation_.values;
    TabBuilder b(tabs_, refreshers_);
    b.Check("CheckBox3", "单传->类型3：字(W) 寄存器", v.sendWords);
    b.Combo("ComboBox5", "通道", LinkItems(), v.wordLink);
    b.Combo("ComboBox6", "元件", WordKindItems(), v.wordKind);
    b.Spin("SpinEdit7", "个数", 1, 6, v.wordCount);
    b.Spin("SpinEdit8", "起始", 0, 65000, v.wordStart);
    // The spins D1 to D6 bind words[0] to words[5], with object names SpinEditD1 to SpinEditD6
    // built the same way.
    for (int i = 0; i < 6; ++i) {
        const QByteArray name = "SpinEditD" + QByteArray::number(i + 1);
        const QByteArray label = "D" + QByteArray::number(i + 1);
        b.Spin(name.constData(), label.constData(), 0, 65535, v.words[std::size_t(i)]);
    }
    // The text edit has no refresher: a tick never rewrites it, and the value changes only through
    // typing, at most 12 characters.
    auto* text = new QLineEdit(v.chrText);
    text->setObjectName(QStringLiteral("Edit1"));
    text->setMaxLength(12);
    connect(text, &QLineEdit::textChanged, this, [this](const QString& t) { emulation_.values.chrText = t; });
    b.Add(text);
    auto* chr = new QPushButton(QStringLiteral("CHR"));
    chr->setObjectName(QStringLiteral("BitBtn2"));
    // Refresh follows the button so that whatever BitBtn2Click changed in the values shows at
    // once, rather than after the next tick.
    connect(chr, &QPushButton::clicked, this, [this] {
        emulation_.BitBtn2Click();
        Refresh();
    });
    b.Add(chr);
    b.Check("CheckBox1", "数据自动增量", v.autoIncrement);
    return b.Page();
}

QWidget* EmulationTabs::BitsTab()
{
    EmulationValues& v = emulation_.values;
    TabBuilder b(tabs_, refreshers_);
    b.Check("CheckBox5", "单传->类型4：位(B) 寄存器", v.sendBits);
    b.Combo("ComboBox7", "通道", LinkItems(), v.bitLink);
    b.Combo("ComboBox8", "元件", BitKindItems(), v.bitKind);
    b.Spin("SpinEdit1", "个数", 1, 6, v.bitCount);
    b.Spin("SpinEdit2", "起始", 0, 9999, v.bitStart);
    // M1 to M6 are OFF/ON combos bound to bits[0] to bits[5].
    for (int i = 0; i < 6; ++i) {
        const QByteArray name = "ComboBoxM" + QByteArray::number(i + 1);
        const QByteArray label = "M" + QByteArray::number(i + 1);
        b.OnOff(name.constData(), label.constData(), v.bits[std::size_t(i)]);
    }
    return b.Page();
}

QWidget* EmulationTabs::RowDeleteTab()
{
    EmulationValues& v = emulation_.values;
    TabBuilder b(tabs_, refreshers_);
    b.Check("CheckBox6", "单传->类型5：删除列表一条内容", v.sendRowDelete);
    b.Combo("ComboBox2", "列表种类", ListKindItems(), v.deleteListKind);
    b.Spin("SpinEdit17", "页号", 0, 240, v.deletePage);
    b.Spin("SpinEdit18", "列表ID", 0, 65535, v.deleteListId);
    b.Spin("SpinEdit19", "行ID", 0, 65535, v.deleteRowId);
    return b.Page();
}

QWidget* EmulationTabs::RowAddTab()
{
    EmulationValues& v = emulation_.values;
    TabBuilder b(tabs_, refreshers_);
    b.Check("CheckBox7", "单传->类型6：添加列表一条内容", v.sendRowAdd);
    b.Combo("ComboBox3", "列表种类", ListKindItems(), v.addListKind);
    b.Spin("SpinEdit20", "页号", 0, 240, v.addPage);
    b.Spin("SpinEdit21", "列表ID", 0, 65535, v.addListId);
    b.Spin("SpinEdit3", "单传间隔(ms)", 100, 9999, v.addInterval);
    b.Spin("SpinEdit4", "Nx++:", 1, 15, v.addCounterLine);
    b.Memo("Memo3", v.memo3);
    return b.Page();
}

QWidget* EmulationTabs::ListClearTab()
{
    EmulationValues& v = emulation_.values;
    TabBuilder b(tabs_, refreshers_);
    b.Check("CheckBox8", "单传->类型7：删除该列表中所有内容", v.sendListClear);
    b.Combo("ComboBox4", "列表种类", ListKindItems(), v.clearListKind);
    b.Spin("SpinEdit22", "页号", 0, 240, v.clearPage);
    b.Spin("SpinEdit23", "列表ID", 0, 65535, v.clearListId);
    return b.Page();
}

} // namespace tarvo::relmont
