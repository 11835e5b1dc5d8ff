#include "platform/core/locations.h"
#include "runtime/application_windows.h"
#include "runtime/core/ui_texts.h"
#include "runtime/screens/key_button.h"
#include "runtime/screens/text_key_form.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/scripted_notifier.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QPushButton>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace tarvo {
namespace {

using fixtures::FakeSpeech;
using fixtures::ScriptedNotifier;
using fixtures::TemporaryLocations;

QString ShippedFile(const QString& name)
{
    return qEnvironmentVariable("TARVO_TEST_SOURCE") + QStringLiteral("/data/program/") + name;
}

QStringList ReadLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<cannot read %1>").arg(path)};
    return QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// Every application window of the runtime, as the program makes them, in a set-up of its own.
struct Application {
    TemporaryLocations locations;
    ScriptedNotifier notifier;
    FakeSpeech speech;
    RuntimeContext runtime;
    ScreenContext screens{runtime};
    ApplicationWindows windows{runtime, screens};
};

TEST(UiTextsTest, EnglishTextsCoverEveryWindowAndChineseComesBack)
{
    Application app;
    QTemporaryDir dir;
    const QString chinese = dir.filePath(QStringLiteral("chs.ini"));
    ASSERT_TRUE(SaveUiTexts(chinese));
    const QStringList before = ReadLines(chinese);
    ASSERT_GT(before.size(), 100);

    // Every line of the shipped English file names a text that exists.
    const UiTextsLoad english = ApplyUiTexts(ShippedFile(QStringLiteral("NvxEng.ini")));
    ASSERT_TRUE(english.read);
    EXPECT_EQ(english.stoppedAt, QString());
    EXPECT_GT(english.applied, 100);

    // Afterwards no window shows a Chinese text.
    const QString englishDump = dir.filePath(QStringLiteral("eng.ini"));
    ASSERT_TRUE(SaveUiTexts(englishDump));
    const QRegularExpression chineseText(QStringLiteral("[\\x{3000}-\\x{303f}\\x{4e00}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    // (The memo's character counter is rewritten every second by the window itself.)
    for (const QString& line : ReadLines(englishDump)) {
        const bool counter = line.startsWith(QStringLiteral("BWLFrm.Label6."));
        EXPECT_FALSE(!counter && line.section('=', 1).contains(chineseText)) << line.toStdString();
    }

    // The shipped Chinese file and the file saved before switching both bring back exactly what was shown.
    for (const QString& file : {chinese, ShippedFile(QStringLiteral("NvxChs.ini"))}) {
        SCOPED_TRACE(file.toStdString());
        ASSERT_TRUE(SaveUiTexts(englishDump));
        ASSERT_TRUE(LoadUiTexts(englishDump) && ApplyUiTexts(ShippedFile(QStringLiteral("NvxEng.ini"))).read);
        const UiTextsLoad back = ApplyUiTexts(file);
        EXPECT_EQ(back.stoppedAt, QString());
        const QString after = dir.filePath(QStringLiteral("after.ini"));
        ASSERT_TRUE(SaveUiTexts(after));
        const QStringList restored = ReadLines(after);
        EXPECT_EQ(restored.size(), before.size());
        for (qsizetype i = 0; i < std::min(restored.size(), before.size()); ++i)
            if (restored[i] != before[i]) {
                ADD_FAILURE() << "first difference: " << restored[i].toStdString() << " instead of "
                              << before[i].toStdString();
                break;
            }
    }
}

// The shown captions of a window that its widgets cut: a label narrower than its text, a button or list box
// narrower than its text needs (its size hint).
QStringList CutCaptions(QWidget* window)
{
    QStringList cut;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window))
            continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            if (!label->wordWrap() && label->contentsRect().width() < needed)
                cut << QStringLiteral("label \"%1\": %2 < %3").arg(label->text()).arg(label->contentsRect().width()).arg(needed);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (button->width() < button->sizeHint().width())
                cut << QStringLiteral("button \"%1\": %2 < %3").arg(button->text()).arg(button->width()).arg(button->sizeHint().width());
        } else if (auto* box = qobject_cast<QComboBox*>(w)) {
            if (box->width() < box->sizeHint().width())
                cut << QStringLiteral("list box \"%1\": %2 < %3").arg(box->currentText()).arg(box->width()).arg(box->sizeHint().width());
        }
    }
    return cut;
}

// The run options and the label window size themselves to their texts: after a switch to English no caption is
// cut, also in a window shown in Chinese before.
TEST(UiTextsTest, EnglishCaptionsAreShownWholeInTheRunOptionsAndLabelWindows)
{
    Application app;
    TTSCCtrlFrm& labels = app.windows.tscCtrl;
    TIPaddListFrm& options = app.windows.ipAddList;
    const std::vector<QWidget*> windows{&options, &labels};
    for (QWidget* window : windows) {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->hide();
    }
    ASSERT_EQ(ApplyUiTexts(ShippedFile(QStringLiteral("NvxEng.ini"))).stoppedAt, QString());
    // A window lays itself out anew once its event queue has run.
    const auto shownWhole = [](QWidget* window) {
        const bool whole = QTest::qWaitFor([&] { return CutCaptions(window).isEmpty(); }, 2000);
        return whole ? ::testing::AssertionSuccess()
                     : ::testing::AssertionFailure() << CutCaptions(window).join('\n').toStdString();
    };
    for (QWidget* window : windows) {
        SCOPED_TRACE(window->objectName().toStdString());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_TRUE(shownWhole(window));
        window->hide();
    }
    // The log panel beside the label settings widens the window; nothing of either side is cut.
    labels.show();
    labels.ShowLog(true);
    EXPECT_TRUE(shownWhole(&labels));
    labels.hide();
}

// The text keyboard's keys are narrow: in either language every caption, the input-method key's and its panel's
// two included, is drawn whole inside its key, on one line or broken at its spaces.
TEST(UiTextsTest, TextKeyboardCaptionsFitTheirKeysInEitherLanguage)
{
    Application app;
    TTextKeyFrm& keyboard = app.windows.textKey;
    const struct {
        const char* file;
        const char* inputMethod;
    } languages[] = {{"NvxEng.ini", "Input method"}, {"NvxChs.ini", "输入法"}};
    for (const auto& language : languages) {
        SCOPED_TRACE(language.file);
        ASSERT_EQ(ApplyUiTexts(ShippedFile(QString::fromLatin1(language.file))).stoppedAt, QString());
        ASSERT_EQ(keyboard.findChild<QPushButton*>(QStringLiteral("BitBtn3"))->text(),
                  QString::fromUtf8(language.inputMethod));
        const QList<TKeyButton*> keys = keyboard.findChildren<TKeyButton*>();
        for (const QString& name : {QStringLiteral("BitBtn3"), QStringLiteral("Button39"), QStringLiteral("Button40")})
            EXPECT_TRUE(keyboard.findChild<TKeyButton*>(name)) << name.toStdString();
        for (const TKeyButton* key : keys) {
            if (key->text().isEmpty())
                continue;
            SCOPED_TRACE((key->objectName() + QStringLiteral(" \"") + key->text() + '"').toStdString());
            const QRect area = key->CaptionArea();
            ASSERT_GT(area.width(), 0);
            const QFont font = key->CaptionFont();
            const QRect needed = QFontMetrics(font).boundingRect(area, TKeyButton::kCaptionFlags, key->text());
            EXPECT_TRUE(area.contains(needed)) << "needs " << needed.width() << "x" << needed.height() << " in "
                                               << area.width() << "x" << area.height();
            EXPECT_GE(QFontInfo(font).pixelSize(), 9) << "shrunk below legibility";
        }
    }
}

// A small window the way the files describe them: a memo's lines, a tab page, an unnamed label by its index.
TEST(UiTextsTest, LinesApplyInOrderAndTheFirstUnknownPathEndsTheLoading)
{
    QWidget probe;
    probe.setObjectName(QStringLiteral("ProbeFrm"));
    auto* unnamed = new QLabel(QStringLiteral("旧"), &probe);
    auto* memo = new QPlainTextEdit(QStringLiteral("one\ntwo\nthree"), &probe);
    memo->setObjectName(QStringLiteral("Memo1"));
    auto* tabs = new QTabWidget(&probe);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet1"));
    tabs->addTab(page, QStringLiteral("页"));
    auto* button = new QToolButton(page);
    button->setObjectName(QStringLiteral("SpeedButton1"));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("texts.ini"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("ProbeFrm.Memo1.Lines.Text=a\\nb\\n\r\n"
            "ProbeFrm.QLabel(0).Caption=new\r\n"
            "ProbeFrm.SpeedButton1.Hint=   \r\n"          // blank: skipped
            "ProbeFrm.TabSheet1.Caption=Page\r\n"
            "ProbeFrm.SpeedButton1.Caption=Go\r\n"
            "ProbeFrm.NoSuchThing.Caption=x\r\n"
            "ProbeFrm.SpeedButton1.Hint=never\r\n");
    f.close();
    const UiTextsLoad load = ApplyUiTexts(file);
    EXPECT_TRUE(load.read);
    EXPECT_EQ(load.applied, 4);
    EXPECT_EQ(load.stoppedAt, QStringLiteral("ProbeFrm.NoSuchThing.Caption"));
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("a\nb\nthree"));
    EXPECT_EQ(unnamed->text(), QStringLiteral("new"));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Page"));
    EXPECT_EQ(button->text(), QStringLiteral("Go"));
    EXPECT_TRUE(button->toolTip().isEmpty());

    EXPECT_FALSE(ApplyUiTexts(dir.filePath(QStringLiteral("missing.ini"))).read);
    EXPECT_EQ(button->text(), QStringLiteral("Go"));
}

} // namespace
} // namespace tarvo
