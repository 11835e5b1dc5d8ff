/*
 * Reads and writes the runtime's settings file through platform::IniFile. Reading lays the file
 * over the settings passed in: AppInfo keys and several Configure keys fall back to fixed values
 * when absent, and the rest keep the value held on entry. A missing or unloadable file instead
 * applies the fresh-install values and reports false. Writing loads the existing file first, so
 * sections it does not touch survive, makes the directory if needed, sets the Configure keys and
 * both caption sections, and saves.
 */
#include "runtime/engine/tarvo_settings.h"

#include "platform/core/ini_file.h"
#include "platform/core/locations.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

namespace tarvo {
namespace {

Q_LOGGING_CATEGORY(lcSettings, "tarvo.settings")

const QString kAppInfo = QStringLiteral("AppInfo");
const QString kConfigure = QStringLiteral("Configure");
const QString kColumnsCH = QStringLiteral("AnnalCap_CH");
const QString kColumnsEN = QStringLiteral("AnnalCap_EN");
const QString kLanguageFont = QStringLiteral("LanguageFont");

// Keys are 1-based: index 0 gives Column_1, index 11 gives Column_12.
QString ColumnKey(int i) { return QStringLiteral("Column_%1").arg(i + 1); }

// Every integer key lives in the Configure section; the value read is cast to int.
int ReadInt(const platform::IniFile& ini, const QString& key, int fallback)
{
    return static_cast<int>(ini.readInteger(kConfigure, key, fallback));
}

// The values of a fresh install, where they differ from the window's own.
void ApplyFileMissing(TarvoSettings& s)
{
    // Only these fields change; every other field keeps the value it had on entry. ComPort2 and
    // Volume differ from the struct's initial values.
    s.ComPort1 = 0;
    s.ComPort2 = 1;
    s.LinkHost = QStringLiteral("Localhost");
    s.TCPPort = QStringLiteral("0");
    s.Volume = 10;
    s.AuxFun1 = 100;
    s.AuxFun2 = 100;
    s.Beautify = true;
    // Beautify and Backdrop equal the struct's initial values, so here they undo any change held
    // on entry.
    s.Backdrop = 9079434;
    s.ColumnCH[0] = QStringLiteral("日 期");
    s.ColumnCH[1] = QStringLiteral("时 间");
    s.ColumnEN[0] = QStringLiteral("Date");
    s.ColumnEN[1] = QStringLiteral("Time");
    // Captions after Date and Time are numbered from 1: index 2 gives Data1, index 11 gives
    // Data10.
    for (int i = 2; i < kRecordColumns; ++i) {
        s.ColumnCH[i] = QStringLiteral("资料%1").arg(i - 1);
        s.ColumnEN[i] = QStringLiteral("Data%1").arg(i - 1);
    }
}

} // namespace

QString TarvoIniPath() { return platform::ProgramDirectory() + QStringLiteral("TARVO.ini"); }

bool ReadTarvoIni(const QString& path, TarvoSettings& s)
{
    platform::IniFile ini;
    // A directory under the name, or a file IniFile cannot load, counts as missing: nothing from
    // it is read.
    if (!QFileInfo(path).isFile() || !ini.load(path)) {
        ApplyFileMissing(s);
        return false;
    }
    // A key of the file overrides; a missing key takes its default, which for many keys is the current value.
    s.Email = ini.readString(kAppInfo, "Email", QString::fromLatin1(kMakerEmail));
    // AppInfo keys fall back to the maker constants, not to the value on entry, so a missing Http
    // key resets it.
    s.Http = ini.readString(kAppInfo, "Http", QString::fromLatin1(kMakerHttp));
    s.AuxMark = ini.readString(kAppInfo, "AuxMark", QString());
    s.Company = ini.readString(kAppInfo, "Company", QString::fromLatin1(kMakerCompany));

    s.ComPort1 = ReadInt(ini, "ComPort1", s.ComPort1);
    s.ComPort2 = ReadInt(ini, "ComPort2", s.ComPort2);
    // LinkHost through SQLModel fall back to fixed values: a file without InjStopDV gives 1 and
    // one without TCPStartPort gives 1, though the struct starts them at 5555 and 65535.
    s.LinkHost = ini.readString(kConfigure, "LinkHost", QStringLiteral("Localhost"));
    s.RunModel = ReadInt(ini, "RunModel", 0);
    s.InjStop = ReadInt(ini, "InjStop", 0);
    s.InjStopDV = ReadInt(ini, "InjStopDV", 1);
    s.TCPStartPort = ReadInt(ini, "TCPStartPort", 1);
    s.SQL_Model = ReadInt(ini, "SQL_Model", 0);
    s.FullShow = ini.readBool(kConfigure, "FullShow", true);
    s.XLS_C1 = ini.readString(kConfigure, "XLS_C1", QString());
    s.XLS_C2 = ini.readString(kConfigure, "XLS_C2", QString());
    s.XLS_C3 = ini.readString(kConfigure, "XLS_C3", QString());
    s.SQLDirection = ReadInt(ini, "SQLDirection", 0);
    s.SQLsourceID = ReadInt(ini, "SQLsourceID", 1);
    s.SQLsourceLn = ReadInt(ini, "SQLsourceLn", 1);
    s.SQLoutID = ReadInt(ini, "SQLoutID", 1);
    s.SQLoutLn = ReadInt(ini, "SQLoutLn", 1);
    s.SQLModel = ReadInt(ini, "SQLModel", 0);
    // From here on a missing key keeps the value held on entry.
    s.TCPPort = ini.readString(kConfigure, "TCPPort", s.TCPPort);
    s.FontOptimize = ini.readBool(kConfigure, "FontOptimize", s.FontOptimize);
    s.Volume = ReadInt(ini, "Volume", s.Volume);
    s.AuxFun1 = ReadInt(ini, "AuxFun1", s.AuxFun1);
    s.AuxFun2 = ReadInt(ini, "AuxFun2", s.AuxFun2);
    s.Standard = ini.readBool(kConfigure, "Standard", s.Standard);
    s.Address = ini.readBool(kConfigure, "Address", s.Address);
    s.Assistant = ini.readBool(kConfigure, "Assistant", s.Assistant);
    s.Beautify = ini.readBool(QStringLiteral("configure"), "Beautify", s.Beautify);
    s.ExitWindows = ini.readBool(kConfigure, "ExitWindows", s.ExitWindows);
    s.SoftKey = ini.readBool(kConfigure, "SoftKey", s.SoftKey);
    s.PrintManage = ini.readBool(kConfigure, "PrintManage", s.PrintManage);
    s.SimulateKer = ReadInt(ini, "SimulateKer", s.SimulateKer);
    s.Backdrop = ReadInt(ini, "Backdrop", s.Backdrop);

    // Captions fall back to empty text, so a file without the caption sections clears them rather
    // than keeping the fresh-install ones.
    for (int i = 0; i < kRecordColumns; ++i) {
        s.ColumnCH[i] = ini.readString(kColumnsCH, ColumnKey(i), QString());
        s.ColumnEN[i] = ini.readString(kColumnsEN, ColumnKey(i), QString());
    }
    // Font keys are 0-based (Matching_0 to Matching_17), a missing one keeps its value, and
    // WriteTarvoIni never writes them.
    for (int i = 0; i < kLanguageFonts; ++i)
        s.Matching[i] = ini.readString(kLanguageFont, QStringLiteral("Matching_%1").arg(i), s.Matching[i]);
    return true;
}

bool WriteTarvoIni(const QString& path, const TarvoSettings& s)
{
    // Loading first keeps AppInfo, LanguageFont and any other keys in the document that is saved.
    platform::IniFile ini;
    ini.load(path);   // a missing file starts an empty document
    // The settings must not be lost because the program's directory was never made.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const auto writeInt = [&](const char* key, int v) { ini.writeInteger(kConfigure, key, v); };
    const auto writeBool = [&](const char* key, bool v) { ini.writeBool(kConfigure, key, v); };
    const auto writeText = [&](const char* key, const QString& v) { ini.writeString(kConfigure, key, v); };
    writeInt("ComPort1", s.ComPort1);
    writeInt("ComPort2", s.ComPort2);
    writeText("LinkHost", s.LinkHost);
    writeInt("RunModel", s.RunModel);
    writeInt("InjStop", s.InjStop);
    writeInt("InjStopDV", s.InjStopDV);
    writeInt("TCPStartPort", s.TCPStartPort);
    writeInt("SQL_Model", s.SQL_Model);
    writeBool("FullShow", s.FullShow);
    writeText("XLS_C1", s.XLS_C1);
    writeText("XLS_C2", s.XLS_C2);
    writeText("XLS_C3", s.XLS_C3);
    writeInt("SQLDirection", s.SQLDirection);
    writeInt("SQLsourceID", s.SQLsourceID);
    writeInt("SQLsourceLn", s.SQLsourceLn);
    writeInt("SQLoutID", s.SQLoutID);
    writeInt("SQLoutLn", s.SQLoutLn);
    writeInt("SQLModel", s.SQLModel);
    writeText("TCPPort", s.TCPPort);
    writeBool("FontOptimize", s.FontOptimize);
    writeInt("Volume", s.Volume);
    writeInt("AuxFun1", s.AuxFun1);
    writeInt("AuxFun2", s.AuxFun2);
    writeBool("Standard", s.Standard);
    writeBool("Address", s.Address);
    writeBool("Assistant", s.Assistant);
    writeBool("Beautify", s.Beautify);
    writeBool("ExitWindows", s.ExitWindows);
    writeBool("SoftKey", s.SoftKey);
    writeBool("PrintManage", s.PrintManage);
    writeInt("SimulateKer", s.SimulateKer);
    writeInt("Backdrop", s.Backdrop);
    for (int i = 0; i < kRecordColumns; ++i)
        ini.writeString(kColumnsCH, ColumnKey(i), s.ColumnCH[i]);
    for (int i = 0; i < kRecordColumns; ++i)
        ini.writeString(kColumnsEN, ColumnKey(i), s.ColumnEN[i]);
    // A failed save is only logged and reported to the caller.
    if (!ini.save(path)) {
        qCWarning(lcSettings) << "cannot write" << path;
        return false;
    }
    return true;
}

} // namespace tarvo
