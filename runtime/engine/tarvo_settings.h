// The runtime's settings file "TARVO.ini" in the program's directory: read when the main window is first shown,
// written back when it closes. The struct holds every key; the main window's controls and the service windows
// take their values from it and give them back before it is written.
#pragma once

#include <QString>
#include <QStringList>
#include <array>

namespace tarvo {

inline constexpr int kRecordColumns = 12;
inline constexpr int kLanguageFonts = 18;

// The maker's contact data shown in the about window (also the values of a fresh window).
inline constexpr const char* kMakerEmail = "service@opnvxr.example";
inline constexpr const char* kMakerHttp = "http://www.opnvxr.example";
inline constexpr const char* kMakerCompany = "OPNVXr Automation";

struct TarvoSettings {
    // AppInfo (never written).
    QString Email = QString::fromLatin1(kMakerEmail);
    QString Http = QString::fromLatin1(kMakerHttp);
    QString AuxMark;
    QString Company = QString::fromLatin1(kMakerCompany);
    // Configure.
    int ComPort1 = 0;
    int ComPort2 = 0;
    QString LinkHost = QStringLiteral("Localhost");
    int RunModel = 0;
    int InjStop = 0;
    int InjStopDV = 5555;
    int TCPStartPort = 65535;
    int SQL_Model = 0;
    bool FullShow = true;
    QString XLS_C1 = QStringLiteral("编号");
    QString XLS_C2 = QStringLiteral("扫描序列号");
    QString XLS_C3 = QStringLiteral("齿形码");
    int SQLDirection = 0;
    int SQLsourceID = 8000;
    int SQLsourceLn = 5;
    int SQLoutID = 8000;
    int SQLoutLn = 0;
    int SQLModel = 0;
    QString TCPPort = QStringLiteral("50000");
    bool FontOptimize = true;
    int Volume = 0;
    int AuxFun1 = 0;
    int AuxFun2 = 0;
    bool Standard = true;
    bool Address = true;
    bool Assistant = true;
    bool Beautify = true;
    bool ExitWindows = false;
    bool SoftKey = false;
    bool PrintManage = false;
    int SimulateKer = 0;
    int Backdrop = 9079434;
    // AnnalCap_CH, AnnalCap_EN: captions of record-buffer columns 1..12.
    std::array<QString, kRecordColumns> ColumnCH;
    std::array<QString, kRecordColumns> ColumnEN;
    // LanguageFont: font names for project font numbers 0..17 (never written).
    std::array<QString, kLanguageFonts> Matching;
};

// Program directory + "TARVO.ini".
QString TarvoIniPath();

// Reads the file into settings, which holds the current values on entry. When the file exists every key takes
// its value, or the key's default when it is missing; when it does not exist the values of a fresh install apply.
// Returns whether the file existed.
bool ReadTarvoIni(const QString& path, TarvoSettings& settings);

// Writes the keys that the runtime keeps (Configure, AnnalCap_CH, AnnalCap_EN) into the file, keeping every other
// section, key and comment as it stands. False when the file cannot be written.
bool WriteTarvoIni(const QString& path, const TarvoSettings& settings);

} // namespace tarvo
