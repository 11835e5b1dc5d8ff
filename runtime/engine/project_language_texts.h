// Texts a project carries beside its pages: the texts of project languages 3 and 4 (Language3.bin,
// Language4.bin, one a line) and the alarm texts (Alarm.bin: one block of B lines per project language).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tarvo {

// Splits a text file into lines: a UTF-16 or UTF-8 byte-order mark chooses that encoding, otherwise the bytes
// are GBK. CR LF, LF and CR end lines; a final line end adds no empty line.
QStringList DecodeTextLines(const QByteArray& bytes);

class ProjectLanguageTexts {
public:
    void clear();
    void setLanguage3(QStringList lines) { language3_ = std::move(lines); }
    void setLanguage4(QStringList lines) { language4_ = std::move(lines); }
    // Takes the alarm lines and computes B from the number of extra languages E:
    // B = (lines - 1) div (E + 2) + 1.
    void setAlarmLines(QStringList lines, int extraLanguages);

    const QStringList& language3() const { return language3_; }
    const QStringList& language4() const { return language4_; }
    const QStringList& alarmLines() const { return alarm_; }
    int alarmBlockLength() const { return blockLength_; }

    // Alarm k (from 0) in project language l (0..3): line l * B + k; empty when there is no such line.
    QString alarmText(int language, int alarm) const;
    // Text number n (from 1) of project language 3 or 4: line n - 1 of its file.
    QString languageText(int language, int number) const;

private:
    QStringList language3_;
    QStringList language4_;
    QStringList alarm_;
    int blockLength_ = 1;
};

} // namespace tarvo
