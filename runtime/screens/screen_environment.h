// What the page forms need from the rest of the runtime, gathered in one place the program fills in: run
// options, the project's language texts, the clock and the link to the server. It is part of the ScreenContext;
// tests set the members they need.
#pragma once

#include "runtime/core/runtime_cycle.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

class QWidget;

namespace tarvo {

class AnnalBuffer;
struct ScreenObject;

// A page's data list handed to the report program: the list pop-up's "输出Excel" (mode E) and "打印" (mode P).
struct PageListExport {
    QChar mode;               // 'E' fill a spreadsheet, 'P' print a list report
    int languageDigit = 0;    // 0 when the project language is 0, else 1
    QString title;            // the page's name (language 0) or its title (other languages)
    QString description;      // the list description selected last, lines ended by CR LF; empty when none
    // The same list in parts (nothing when no list is selected).
    struct Column {
        std::uint32_t colour = 0;   // 0x00BBGGRR
        int width = 0;              // as configured
        QString caption;
    };
    int listKind = 0;         // 12 records, 13 recipes, 14 alarm history, 15 standing alarms; 0: none
    QString dataFile;         // the record or alarm file the rows come from; empty for recipes
    int buffer = 0;           // a record list's buffer 1..12
    std::vector<Column> columns;     // the shown columns in order
    QStringList parameters;   // the list's parameter texts 1..66 (a record list's column definitions among them)
};

struct ScreenEnvironment {
    // Run option "字体优化(&F)": while it is off, text faces are thinned to two colours.
    bool fontOptimize = true;
    // Line (counted from 1) of Language3.bin (file 3) or Language4.bin (file 4); a null text when there is none.
    // The screen context reads the loaded project's texts unless a caller sets another.
    std::function<QString(int file, int line)> languageLine;
    // The face named by the settings key "Matching_" + n of section LanguageFont.
    std::function<QString(int number)> languageFont;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

    // The server link: whether the client is connected, and the send of one framed message (written at once, or
    // queued while a file transfer runs). Unset: not connected.
    std::function<bool()> linkConnected;
    std::function<void(const std::vector<std::uint8_t>& message)> sendLinkMessage;

    // The alarm scan's current alarm number (below 1: no alarm stands).
    std::function<int()> currentAlarmNumber;
    // The alarm scan's standing alarms, in the order they arrived.
    std::function<std::vector<ActiveAlarm>()> activeAlarms;

    // The main window's picture that stands in for a picture file that cannot be loaded; unset: a null image.
    std::function<QImage()> placeholderPicture;

    // True while the numeric keypad is shown (the hover highlight then stays).
    std::function<bool()> keypadVisible;

    // The record buffers and the alarm history the data lists and trends read; none: the lists stay empty.
    AnnalBuffer* recordBuffers = nullptr;
    // The hand-over of a data list to the report program, and the database window shown over a list description.
    std::function<void(const PageListExport&)> exportList;
    std::function<void(const QString& description)> showDatabaseWindow;
};

} // namespace tarvo
