// Content and layout of the built-in system pages.
#include "runtime/engine/built_in_pages.h"

#include "protocol/page_record.h"
#include "runtime/engine/screen_file_image.h"

#include <QByteArray>
#include <QStringEncoder>
#include <string>

namespace tarvo {

namespace {

constexpr std::uint32_t kPageColour = 0xF0E8E0;    // 0x00BBGGRR
constexpr std::uint32_t kLabelText = 0x000000;
constexpr std::uint32_t kEntryFace = 0xFFFFFF;
constexpr std::uint32_t kTitleText = 0x804000;
constexpr std::uint32_t kButtonFace = 0xE0B070;
// Memory area numbers given to Number, String and States: 1 for the system words, 0 for the user
// words.
constexpr int kSystemArea = 1;
constexpr int kUserArea = 0;
// Key code of the Return button that Finish adds to every page.
constexpr int kReturnKey = 65530;
constexpr int kLanguageFunction = 14;   // system function of a button: next project language

// Style word: bits 4..7 alignment (0 left, 1 centred, 2 right), 8..11 font size index, 12..15 frame.
constexpr std::uint16_t Style(int align, int font, int frame)
{
    // Example: Style(1, 4, 0) = 0x10 | 0x400 = 0x0410 for the centred title, and Style(2, 2, 2) =
    // 0x2220 for a right-aligned framed number.
    return static_cast<std::uint16_t>((align << 4) | (font << 8) | (frame << 12));
}

// Turns the UTF-8 Chinese literals in this file into the bytes the pages store.
class PageText {
public:
    explicit PageText(bool utf8) : utf8_(utf8), gbk_("GBK") {}
    // A Chinese text in the project's language-1 encoding.
    std::string Chinese(const char* utf8Text)
    {
        // If the GBK encoder is unavailable, the text is returned as UTF-8.
        if (utf8_ || !gbk_.isValid())
            return utf8Text;
        const QByteArray bytes = gbk_.encode(QString::fromUtf8(utf8Text));
        return bytes.toStdString();
    }

private:
    bool utf8_;
    QStringEncoder gbk_;
};

struct Rect {
    int x, y, w, h;
};

// Builds an object of the given kind with only its position and size set. The caller fills in the
// colours, the style and the addresses.
ScreenObject Placed(std::uint8_t kind, Rect r)
{
    ScreenObject o;
    o.Kind = kind;
    o.Left = static_cast<std::uint16_t>(r.x);
    o.Top = static_cast<std::uint16_t>(r.y);
    o.Width = static_cast<std::uint16_t>(r.w);
    o.Height = static_cast<std::uint16_t>(r.h);
    return o;
}

// Builds one page. The constructor sets the background, the page captions and a centred title row.
// Each method then appends one object to the writer in call order, and Finish must come last. It
// holds the PageText by reference, so the PageText must outlive the page.
class SystemPage {
public:
    SystemPage(int number, PageText& text, const char* zhTitle, const char* enTitle)
        : writer_(number), text_(text)
    {
        const std::string zh = text_.Chinese(zhTitle);
        writer_.Color(kPageColour).Captions(zh, enTitle);
        // The title spans x 20 to 780 of the 800-wide page, with font index 4.
        ScreenObject title = Placed(skText, {20, 10, 760, 44});
        title.Color1 = kPageColour;
        title.Color2 = kTitleText;
        title.Word2 = Style(1, 4, 0);
        title.Text1.Assign(zh);
        title.Text2.Assign(enTitle);
        writer_.Add(title);
    }

    void Label(Rect r, const char* zh, const char* en, int align = 0)
    {
        ScreenObject o = Placed(skText, r);
        o.Color1 = kPageColour;
        o.Color2 = kLabelText;
        o.Word2 = Style(align, 2, 0);
        o.Text1.Assign(text_.Chinese(zh));
        o.Text2.Assign(en);
        writer_.Add(o);
    }

    // A 16-bit unsigned number with `digits` digits; an entry when input is set.
    void Number(Rect r, int area, int address, int minimum, int maximum, int digits, bool input = true)
    {
        ScreenObject o = Placed(skRegister, r);
        o.Color1 = kEntryFace;
        o.Color2 = kLabelText;
        o.Address = static_cast<std::uint16_t>(address);
        // The area goes in the upper four bits: the system area gives 0x10.
        o.AreaFormat = static_cast<std::uint8_t>(area << 4);
        o.Flag1 = input ? 1 : 0;
        // Param1 holds the maximum and Param2 the minimum, so callers pass them in the reverse
        // order.
        o.Param1 = maximum;
        o.Param2 = minimum;
        // The digit count goes in the high byte: 5 digits gives 0x0500.
        o.Word1 = static_cast<std::uint16_t>(digits << 8);
        o.Word2 = Style(2, 2, 2);
        if (input)
            o.Text2.Assign("00000000");   // no write-back bit
        writer_.Add(o);
    }

    void String(Rect r, int area, int address, int characters)
    {
        ScreenObject o = Placed(skChText, r);
        o.Color1 = kEntryFace;
        o.Color2 = kLabelText;
        o.Address = static_cast<std::uint16_t>(address);
        // AreaFormat holds the character count, and the area goes in Word3 shifted by two: the
        // system area gives 4.
        o.AreaFormat = static_cast<std::uint8_t>(characters);
        o.Flag1 = 1;
        o.Word3 = static_cast<std::uint16_t>(area << 2);
        o.Word2 = Style(0, 2, 2);
        writer_.Add(o);
    }

    // A state text of word `address`; the operator steps through the states when input is set.
    void States(Rect r, int area, int address, std::initializer_list<std::pair<const char*, const char*>> states,
                bool input = true)
    {
        ScreenObject o = Placed(skDText, r);
        o.Color1 = kEntryFace;
        o.Color2 = kLabelText;
        o.Address = static_cast<std::uint16_t>(address);
        o.Flag1 = input ? 1 : 0;
        o.Word3 = static_cast<std::uint16_t>(area << 2);
        o.Word2 = Style(1, 2, 2);
        // The number of states goes in AreaFormat, and each state gets one language-1 and one
        // language-2 item below.
        o.AreaFormat = static_cast<std::uint8_t>(states.size());
        ObjectTexts texts;
        for (const auto& [zh, en] : states) {
            // The pages have no language-3/4 texts: every item carries the language number 1.
            texts.Items1.push_back(text_.Chinese(zh) + "0001");
            texts.Items2.push_back(std::string(en) + "0001");
        }
        writer_.Add(o, texts);
    }

    void Button(Rect r, const char* zh, const char* en, int key, int function = 0)
    {
        ScreenObject o = Placed(skFunKey, r);
        o.Color1 = kButtonFace;
        o.Color2 = kLabelText;
        o.Word2 = Style(1, 2, 3);
        // Word4 carries the system function number; 0 leaves only the key in Param1.
        o.Word3 = 0x08;   // system function
        o.Word4 = static_cast<std::uint16_t>(function);
        o.Param1 = key;
        o.Text1.Assign(text_.Chinese(zh));
        o.Text2.Assign(en);
        writer_.Add(o);
    }

    void Clock(std::uint8_t kind, Rect r, int format)
    {
        ScreenObject o = Placed(kind, r);
        o.Color1 = kEntryFace;
        o.Color2 = kLabelText;
        o.AreaFormat = static_cast<std::uint8_t>(format);
        o.Word2 = Style(1, 2, 2);
        writer_.Add(o);
    }

    // Adds the Return button in the bottom-right corner (x 660 to 780, y 424 to 468) and returns
    // the bytes of the finished page.
    std::vector<std::uint8_t> Finish()
    {
        Button({660, 424, 120, 44}, "返回", "Return", kReturnKey);
        return writer_.Bytes();
    }

private:
    PageWriter writer_;
    PageText& text_;
};

// Six rows of password entries, 56 pixels apart. Row i edits a 10-character string at user word
// 9100 + 10 i, so the last row (i = 5) sits at y 350 and word 9150.
std::vector<std::uint8_t> UserConfiguration(PageText& text)
{
    SystemPage page(251, text, "用户配置", "User configuration");
    static const std::pair<const char*, const char*> kLevels[] = {
        {"普通级密码", "Level 0 password"}, {"管理级密码", "Level 1 password"}, {"系统级密码", "Level 2 password"},
        {"中级密码", "Level 3 password"},   {"高级密码", "Level 4 password"},   {"超级密码", "Level 5 password"},
    };
    for (int i = 0; i < 6; ++i) {
        const int y = 70 + 56 * i;
        page.Label({120, y, 240, 40}, kLevels[i].first, kLevels[i].second, 2);
        page.String({380, y, 220, 40}, kUserArea, 9100 + 10 * i, 10);
    }
    return page.Finish();
}

// Switches for Ethernet and CAN, then three address rows of four 0 to 255 octets, each at word
// 8209 + 4 row + part. The last octet of the gateway row is word 8220. Ten IDs follow in two rows
// of five, at words 8227 to 8236.
std::vector<std::uint8_t> EthernetCan(PageText& text)
{
    SystemPage page(253, text, "以太网/CAN配置", "Ethernet/CAN config");
    page.Label({20, 64, 160, 36}, "以太网", "Ethernet", 2);
    page.States({190, 64, 120, 36}, kSystemArea, 8207, {{"关闭", "Off"}, {"开启", "On"}});
    page.Label({340, 64, 160, 36}, "CAN总线", "CAN bus", 2);
    page.States({510, 64, 120, 36}, kSystemArea, 8208, {{"关闭", "Off"}, {"开启", "On"}});
    static const std::pair<const char*, const char*> kAddressRows[] = {
        {"IP地址", "IP address"}, {"子网掩码", "Subnet mask"}, {"网关", "Gateway"}};
    for (int row = 0; row < 3; ++row) {
        const int y = 116 + 48 * row;
        page.Label({20, y, 160, 36}, kAddressRows[row].first, kAddressRows[row].second, 2);
        for (int part = 0; part < 4; ++part)
            page.Number({190 + 90 * part, y, 80, 36}, kSystemArea, 8209 + 4 * row + part, 0, 255, 3);
    }
    for (int i = 0; i < 10; ++i) {
        const int row = i / 5;
        const int column = i % 5;
        const int x = 20 + 152 * column;
        // Example: ID8 (i = 7) lands in row 1, column 2, at x 324 and y 338.
        const int y = 278 + 60 * row;
        const std::string en = "ID" + std::to_string(i + 1);
        page.Label({x, y, 50, 36}, en.c_str(), en.c_str(), 2);
        page.Number({x + 56, y, 86, 36}, kSystemArea, 8227 + i, 0, 65535, 5);
    }
    return page.Finish();
}

// Five schedule rows of nine columns. Only eight columns get a heading, because the last one holds
// the Open buttons.
std::vector<std::uint8_t> PresetSchedule(PageText& text)
{
    SystemPage page(254, text, "预置值时间表", "Preset schedule");
    // Columns: name, function, compensation, interval, target, next time, position, total, open.
    static const int kX[] = {10, 128, 212, 284, 356, 440, 524, 598, 680};
    static const int kW[] = {112, 80, 68, 68, 80, 80, 70, 78, 100};
    static const std::pair<const char*, const char*> kHeads[] = {
        {"名称", "Name"},     {"功能", "Function"}, {"补偿", "Comp."},    {"间隔(分)", "Min."},
        {"目标地址", "Target"}, {"下次时间", "Next"}, {"位置", "Position"}, {"总数", "Total"}};
    for (int c = 0; c < 8; ++c)
        page.Label({kX[c], 64, kW[c], 32}, kHeads[c].first, kHeads[c].second, 1);
    // Row r uses words 8100 + 20 r .. 8112 + 20 r: a 12-character name (6 words), then one word each.
    for (int r = 0; r < 5; ++r) {
        // The last row (r = 4) starts at word 8180 and ends at 8192 and is drawn at y 310.
        const int base = 8100 + 20 * r;
        const int y = 102 + 52 * r;
        page.String({kX[0], y, kW[0], 40}, kSystemArea, base, 12);
        page.States({kX[1], y, kW[1], 40}, kSystemArea, base + 6,
                    {{"关闭", "Off"}, {"开启", "On"}, {"整点", "Hourly"}});
        page.Number({kX[2], y, kW[2], 40}, kSystemArea, base + 7, 0, 65535, 5);
        page.Number({kX[3], y, kW[3], 40}, kSystemArea, base + 8, 0, 65535, 5);
        page.Number({kX[4], y, kW[4], 40}, kSystemArea, base + 9, 0, 65535, 5);
        // Next time, position and total are shown only; with input false the operator cannot enter
        // them.
        page.Number({kX[5], y, kW[5], 40}, kSystemArea, base + 10, 0, 65535, 5, false);
        page.Number({kX[6], y, kW[6], 40}, kSystemArea, base + 11, 0, 65535, 5, false);
        page.Number({kX[7], y, kW[7], 40}, kSystemArea, base + 12, 0, 65535, 5, false);
        // Row r sends key 65531 + r, so the buttons of rows 0 to 4 send 65531 to 65535.
        page.Button({kX[8], y, kW[8], 40}, "打开", "Open", 65531 + r);
    }
    // A date and a time object in formats 1 and 2, then the day offset at system word 8095.
    page.Clock(skDate, {10, 372, 200, 40}, 1);
    page.Clock(skTime, {220, 372, 140, 40}, 2);
    page.Label({380, 372, 150, 40}, "日偏移", "Day offset", 2);
    page.Number({540, 372, 90, 40}, kSystemArea, 8095, 0, 65535, 5);
    return page.Finish();
}

// The language state is shown only and is changed by the button beside it. That button sends key 0
// and carries the system function kLanguageFunction.
std::vector<std::uint8_t> SystemParameters(PageText& text)
{
    SystemPage page(255, text, "系统参数", "System parameters");
    page.Label({20, 70, 200, 40}, "项目语言", "Project language", 2);
    page.States({230, 70, 180, 40}, kSystemArea, 8200,
                {{"语言1", "Language 1"}, {"语言2", "Language 2"}, {"语言3", "Language 3"}, {"语言4", "Language 4"}},
                false);
    page.Button({430, 70, 160, 40}, "切换语言", "Language", 0, kLanguageFunction);
    struct Entry {
        int area;
        int address;
        const char* zh;
        const char* en;
    };
    static const Entry kEntries[] = {
        {kSystemArea, 8201, "背光时间", "Backlight time"}, {kSystemArea, 8202, "蜂鸣器功能", "Buzzer function"},
        {kSystemArea, 8203, "蜂鸣时长", "Buzzer length"},  {kSystemArea, 8204, "报警蜂鸣", "Buzzer alarm"},
        {kSystemArea, 8205, "通讯参数1", "Link setting 1"}, {kSystemArea, 8206, "通讯参数2", "Link setting 2"},
        {kSystemArea, 8255, "远程退出码", "Remote exit code"}, {kUserArea, 9196, "通讯间隔/站号", "Interval/station"},
    };
    for (int i = 0; i < 8; ++i) {
        // Eight entries in two columns of four. Example: entry 6 goes to x 400 and y 242, with its
        // number 210 pixels to the right.
        const int x = i < 4 ? 20 : 400;
        const int y = 130 + 56 * (i % 4);
        page.Label({x, y, 200, 40}, kEntries[i].zh, kEntries[i].en, 2);
        page.Number({x + 210, y, 120, 40}, kEntries[i].area, kEntries[i].address, 0, 65535, 5);
    }
    return page.Finish();
}

} // namespace

// Builds pages 251, 253, 254 and 255 in that order and joins their bytes. All four share one
// PageText, so every page uses the same language-1 encoding.
std::vector<std::uint8_t> BuildBuiltInPages(bool language1Utf8)
{
    PageText text(language1Utf8);
    std::vector<std::uint8_t> bytes;
    for (auto build : {UserConfiguration, EthernetCan, PresetSchedule, SystemParameters}) {
        const std::vector<std::uint8_t> page = build(text);
        bytes.insert(bytes.end(), page.begin(), page.end());
    }
    return bytes;
}

// Uses the default of BuildBuiltInPages and copies its bytes into a QByteArray of the same length.
QByteArray BuiltInPageBytes()
{
    const std::vector<std::uint8_t> pages = BuildBuiltInPages();
    return QByteArray(reinterpret_cast<const char*>(pages.data()), static_cast<qsizetype>(pages.size()));
}

} // namespace tarvo
