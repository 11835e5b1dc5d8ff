// What the page forms take from outside the screen engine beyond the link and the alarm scan, each a small
// interface its owner implements: the project's language lines and the main window's run options and picture.
#pragma once

#include <QImage>
#include <QString>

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

} // namespace tarvo
