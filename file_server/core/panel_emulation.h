// Relmont's panel emulation, without widgets: the values of the single-transfer tabs, the 100 ms tick that builds
// at most one typed message for the selected tab (file, time pulse, word block, bit block, list row delete, list
// row add, list clear), the type-1 files it writes, the "CHR" packing of a text into word registers, and the
// curve data reply. The window's tabs show and edit these values; the core sends what a tick builds to every
// client.
#pragma once

#include "protocol/word_frame.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tarvo::relmont {

// The tabs of the main window, by position.
enum Tab { TabWhole = 0, TabFile = 1, TabTimePulse, TabWords, TabBits, TabRowDelete, TabRowAdd, TabListClear, TabExit };

// File kinds of type 1, by position in their combo, and list kinds (the value sent).
const QStringList& FileKindItems();
const QStringList& ListKindItems();
// The 37 sample numbers "曲线数据" puts into the memo.
const QStringList& CurveSampleLines();

inline constexpr int kFileKindMemo = 0;
inline constexpr int kFileKindCurve = 5;
// The most points a curve reply carries per series, and the interval between its points it states.
inline constexpr int kMaxCurvePoints = wire::kMaxCurvePoints;
inline constexpr std::uint16_t kCurveIntervalMs = 1000;

struct EmulationValues {
    int tab = TabWhole;
    // "单传1"
    bool sendFile = false;       // CheckBox4
    int fileKind = kFileKindMemo;
    int filePage = 1;            // SpinEdit9
    int fileId = 0;              // SpinEdit16
    QStringList memo2;
    // "单传2"
    bool sendTimePulse = false;  // CheckBox2
    int pulsePage = 15, pulseId = 1, pulseHour = 5, pulseMinute = 30;
    // "单传3"
    bool sendWords = false;      // CheckBox3
    int wordLink = 0, wordKind = 0, wordCount = 6, wordStart = 2110;
    std::array<int, 6> words{};  // SpinEditD1..D6
    QString chrText = QStringLiteral("可变文本内容");
    bool autoIncrement = false;  // CheckBox1
    // "单传4"
    bool sendBits = false;       // CheckBox5
    int bitLink = 0, bitKind = 0, bitCount = 1, bitStart = 10;
    std::array<bool, 6> bits{};  // ComboBoxM1..M6
    // "单传5"
    bool sendRowDelete = false;  // CheckBox6
    int deleteListKind = 0, deletePage = 17, deleteListId = 1, deleteRowId = 0;
    // "单传6"
    bool sendRowAdd = false;     // CheckBox7
    int addListKind = 0, addPage = 17, addListId = 1, addInterval = 1000, addCounterLine = 1;
    QStringList memo3{QStringLiteral("4"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("ABS小马车玩具"),
                      QStringLiteral("2008-05-05")};
    // "单传7"
    bool sendListClear = false;  // CheckBox8
    int clearListKind = 0, clearPage = 17, clearListId = 1;
};

// What one tick asks the core to do: send words to every client, or send a type-1 file (its header, word 1 and
// the header line, then the chunks as each client asks).
struct EmulationOutput {
    wire::Bytes words;
    QString file;   // the type-1 file's path, to be sent and then deleted
};

class PanelEmulation {
public:
    PanelEmulation();

    EmulationValues values;
    // Where type-1 files are built (the program's directory).
    QString fileFolder;
    // Set while a curve reply is built: the tick does nothing then.
    bool curveBusy = false;
    // Told of a type-1 file that could not be built (the window shows the error box).
    std::function<void(const QString& message)> onError;

    // One tick of the 100 ms sender.
    std::optional<EmulationOutput> Tick();
    // "CHR": the text's 8-bit characters two to a word, first in the low byte, into D1, D2, ...
    void BitBtn2Click();
    // The file kind changed: the page field's state, the curve samples.
    void ComboBox1Change();
    bool PageEnabled() const { return values.fileKind != kFileKindMemo; }

    // The curve data reply to a request, at the time given, with the random numbers `random` draws (0..999).
    wire::Bytes CurveReply(const std::array<std::uint16_t, 8>& request, const QDateTime& now,
                           const std::function<int()>& random);

    // The type-1 file for the current values, written into the folder; nothing (and onError told) when a
    // curve line is not a number or the file cannot be written.
    std::optional<QString> BuildFile(const QString& folder);

private:
    int rowAddTicks_ = 0;
    bool rowAddArmed_ = false;
};

// The typed messages from the values of the tabs, through the word-frame builders.
wire::Bytes BuildTimePulseMessage(int page, int id, int hour, int minute);
// command: wire::Cmd::WordBlock or wire::Cmd::BitBlock.
wire::Bytes BuildRegisterMessage(std::uint16_t command, int link, int kind, int start,
                                 const std::vector<std::uint16_t>& data);
wire::Bytes BuildRowDeleteMessage(int listKind, int page, int listId, std::uint32_t rowId);
wire::Bytes BuildRowAddMessage(int listKind, int page, int listId, const QString& text);
wire::Bytes BuildListClearMessage(int listKind, int page, int listId);

} // namespace tarvo::relmont
