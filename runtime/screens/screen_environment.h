// What the page forms need from the rest of the runtime, gathered in one place the program fills in: run
// options, the project's language texts, the clock, the link to the server and the alarm scan. It is part of the
// ScreenContext; tests set the members they need.
#pragma once

#include "runtime/core/alarm_scan.h"
#include "runtime/core/link_send_path.h"
#include "runtime/screens/screen_sides.h"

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
    // The language lines: the screen context hands in the loaded project's unless a caller hands in others;
    // none: no line.
    const LanguageLines* languageLines = nullptr;
    QString LanguageLine(int file, int line) const
    {
        return languageLines ? languageLines->LanguageLine(file, line) : QString();
    }
    // The main window's run options and picture; none: the objects keep their own faces, and a picture that
    // cannot be loaded has no stand-in.
    const MainWindowLook* mainWindow = nullptr;
    QString LanguageFontFace(int number) const { return mainWindow ? mainWindow->LanguageFontFace(number) : QString(); }
    QImage PlaceholderPicture() const { return mainWindow ? mainWindow->PlaceholderPicture() : QImage(); }

    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

    // The server link the pages' presses, memo texts and read schemes go over; none: not connected, and nothing
    // is sent.
    LinkSendPath* link = nullptr;
    bool LinkConnected() const { return link && link->Connected(); }

    // The runtime cycle's alarm scan; none: no alarm stands.
    const AlarmScan* alarms = nullptr;
    int CurrentAlarmNumber() const { return alarms ? alarms->CurrentAlarmNumber() : 0; }

    // The record buffers and the alarm history the data lists and trends read; none: the lists stay empty.
    AnnalBuffer* recordBuffers = nullptr;
    // The hand-over of a data list to the report program, and the database window shown over a list description.
    std::function<void(const PageListExport&)> exportList;
    std::function<void(const QString& description)> showDatabaseWindow;
};

} // namespace tarvo
