// What the page forms take from outside the screen engine beyond the link and the alarm scan, each a small
// interface its owner implements: the project's language lines, the main window's run options and picture, and
// the hand-over of a data list.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace tarvo {

// Line (counted from 1) of Language3.bin (file 3) or Language4.bin (file 4); a null text when there is none. The
// screen context reads the loaded project's.
class LanguageLines {
public:
    virtual ~LanguageLines() = default;
    virtual QString LanguageLine(int file, int line) const = 0;
};

// What the pages take of the main window: the face its run options match to a project font number (the settings
// key "Matching_" + n of section LanguageFont; empty: the object keeps its own face), and the picture that stands
// in for a picture file that cannot be loaded. The screen page host implements it over the main window it
// follows.
class MainWindowLook {
public:
    virtual ~MainWindowLook() = default;
    virtual QString LanguageFontFace(int number) const = 0;
    virtual QImage PlaceholderPicture() const = 0;
};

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

// A page's data list handed over from its pop-up: to the report program ("输出Excel", "打印"), or its description to
// the database window. The application windows implement it.
class PageListHandOver {
public:
    virtual ~PageListHandOver() = default;
    virtual void ExportList(const PageListExport& list) = 0;
    virtual void ShowDatabaseWindow(const QString& description) = 0;
};

} // namespace tarvo
