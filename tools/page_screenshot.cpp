// Draws one page holding every value object kind (text, numbers in each format, state text, buttons in each
// frame style, character string, date and time) and saves it as a PNG for people to look at.
// Usage: page_screenshot OUTPUT.png   (run under xvfb-run, or with QT_QPA_PLATFORM=offscreen)
#include "platform/core/gbk_text.h"
#include "protocol/page_record.h"
#include "runtime/engine/page_decoder.h"
#include "runtime/engine/project_header.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/shared_routines.h"
#include "runtime/screens/page_form.h"
#include "runtime/screens/screen_context.h"
#include "tools/kit/page_builder.h"

#include <QApplication>
#include <QImage>
#include <bit>
#include <cstdio>

using namespace tarvo;

namespace {

// Builds an object of the given kind with a fixed height of 30 and a black Color2. Callers
// overwrite fields such as Height or Color2 afterwards where a sample needs other values.
ScreenObject Object(int kind, int left, int top, int width, std::uint32_t face, int styleWord)
{
    ScreenObject o;
    o.Kind = static_cast<std::uint8_t>(kind);
    o.Left = static_cast<std::uint16_t>(left);
    o.Top = static_cast<std::uint16_t>(top);
    o.Width = static_cast<std::uint16_t>(width);
    o.Height = 30;
    o.Color1 = face;
    o.Color2 = 0x000000;
    o.Word2 = static_cast<std::uint16_t>(styleWord);
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: page_screenshot OUTPUT.png\n");
        return 2;
    }
    RuntimeContext runtime;
    ScreenContext screens(runtime);
    std::array<std::uint8_t, 128> header{};
    header[4] = 5; // 800 x 480
    header[36] = 6;
    runtime.header = ProjectHeader(header);
    runtime.state.RunMode = 0;

    // These values occupy bits 8 and up of the style word that Object stores in Word2. The objects
    // below OR further fields into bits 4 and 12.
    constexpr int size9 = 3 << 8, size12 = 5 << 8;
    PageWriter page(1);
    page.Color(0xE0E0E0);
    ScreenObject title = Object(skText, 20, 10, 300, 0xE0E0E0, size12);
    title.Text1.Assign(platform::ToGbk(QStringLiteral("数值对象一览")).toStdString());
    page.Add(title);

    // The last row stores the bit pattern of 3.14159f as its unsigned value, taken with
    // std::bit_cast rather than rounded to an integer.
    const struct { int format; bool isSigned; int digits; int decimals; std::uint32_t value; } numbers[] = {
        {0, false, 5, 0, 65535}, {0, true, 5, 0, 0xFFFF}, {1, false, 6, 2, 123456}, {1, true, 8, 1, 0xFFFFFF85},
        {2, true, 7, 3, std::bit_cast<std::uint32_t>(3.14159f)},
    };
    int x = 20;
    // i % 3 cycles 0, 1, 2, 0, 1 into the fields at bits 4 and 12, so the five numbers show three
    // variants. x steps by 150 for objects 140 wide, which places them from 20 to 760.
    for (int i = 0; i < 5; ++i) {
        ScreenObject n = Object(skRegister, x, 60, 140, 0xFFFFFF, size9 | (i % 3) << 4 | (i % 3) << 12);
        n.AreaFormat = static_cast<std::uint8_t>(numbers[i].format);
        n.Flag2 = numbers[i].isSigned;
        // Digits go in the high byte and decimals in the low byte: 6 digits and 2 decimals give
        // 0x0602.
        n.Word1 = static_cast<std::uint16_t>(numbers[i].digits << 8 | numbers[i].decimals);
        // Addresses step by two (0, 2, 4, 6, 8), and WriteRegisterLong stores each value at its
        // address before the page is decoded.
        n.Address = static_cast<std::uint16_t>(i * 2);
        WriteRegisterLong(runtime.registers, runtime.plcTypes, 0, i * 2, numbers[i].value);
        page.Add(n);
        x += 150;
    }
    ScreenObject state = Object(skDText, 20, 110, 140, 0xC0FFC0, size9 | 1 << 4 | 2 << 12);
    state.Address = 20;
    state.AreaFormat = 3;
    // The state text reads address 20, which is set to 1 here. Its texts are passed as two sets of
    // three.
    runtime.registers.set(0, 20, 1);
    const std::string s1 = platform::ToGbk(QStringLiteral("运行")).toStdString() + "0001";
    page.Add(state, ObjectTexts{{"Stop0001", s1, "Fault0001"}, {"Stop0001", "Run0001", "Fault0001"}, {}, {}});
    for (int style = 0; style < 4; ++style) {
        ScreenObject b = Object(skFunKey, 170 + style * 150, 110, 140, 0xC08040, size9 | 1 << 4 | style << 12);
        b.Color2 = 0xFFFFFF;
        b.Text1.Assign(("Button " + std::to_string(style)).c_str());
        page.Add(b);
    }
    ScreenObject chars = Object(skChText, 20, 160, 200, 0xFFFFFF, size9 | 2 << 12);
    chars.Address = 30;
    chars.AreaFormat = 12;
    chars.Word3 = 0;
    // The same address 30 and length 12 given to the object above are handed to
    // WriteTextToRegisters.
    WriteTextToRegisters(runtime.registers, 0, QStringLiteral("ABC-123 文本"), 30, 12);
    page.Add(chars);
    // One column per format 0 to 3, at x = 20, 210, 400 and 590. Only the date with format 1 sets
    // Flag2.
    for (int f = 0; f < 4; ++f) {
        ScreenObject d = Object(skDate, 20 + f * 190, 210, 180, 0xFFFFE0, size9 | 1 << 4 | 1 << 12);
        d.AreaFormat = static_cast<std::uint8_t>(f);
        d.Flag2 = f == 1;
        page.Add(d);
        ScreenObject t = Object(skTime, 20 + f * 190, 260, 180, 0xE0FFFF, size9 | 1 << 4 | 1 << 12);
        t.AreaFormat = static_cast<std::uint8_t>(f);
        page.Add(t);
    }
    // A larger sample: height 70 instead of 30, style value 8 << 8, and Word1 = 5 << 8, which by
    // the packing above means 5 digits and no decimals.
    ScreenObject big = Object(skRegister, 20, 320, 300, 0x303030, (8 << 8) | 1 << 4 | 2 << 12);
    big.Height = 70;
    big.Color2 = 0x00FF00;
    big.Word1 = 5 << 8;
    big.Address = 40;
    runtime.registers.set(0, 40, 4321);
    page.Add(big);

    const auto image = fixtures::LoadedScreenFile({page.Bytes()});
    PageModel& model = runtime.pageModel;
    // The page number 1 matches PageWriter(1). A failed decode exits with 1, and missing arguments
    // exit with 2.
    if (!DecodePage(image, 1, 0, model)) {
        std::fprintf(stderr, "page not decoded\n");
        return 1;
    }
    TOPDisplay form(screens, model, nullptr);
    // Refresh is turned off and Timer1Timer is called once by hand. processEvents then lets the
    // shown form paint before grab() renders it into the image.
    form.SetRefreshEnabled(false);
    form.Timer1Timer();
    form.show();
    app.processEvents();
    if (!form.grab().toImage().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
