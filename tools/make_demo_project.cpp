// Writes the demo project: Scenbox.qz6 into drive "C:\" (TARVO_DRIVE_C) for a runtime in run mode 1 whose link 1
// polls a Modbus RTU controller (protocol 14, station 1).
//
//   make_demo_project [archive path]
#include "platform/locations.h"
#include "runtime/core/page_writer.h"
#include "runtime/core/screen_object.h"
#include "tests/fixtures/page_builder.h"
#include "tests/fixtures/project_builder.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringEncoder>
#include <cstdio>

using namespace tarvo;

namespace {

std::string Gbk(const QString& text)
{
    const QByteArray bytes = QStringEncoder("GBK").encode(text);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

ScreenObject Object(int kind, int left, int top, int width, int height)
{
    ScreenObject o;
    o.Kind = static_cast<std::uint8_t>(kind);
    o.Left = static_cast<std::uint16_t>(left);
    o.Top = static_cast<std::uint16_t>(top);
    o.Width = static_cast<std::uint16_t>(width);
    o.Height = static_cast<std::uint16_t>(height);
    o.Color1 = 0xFFFFFF; // face
    o.Color2 = 0x000000; // text
    return o;
}

ScreenObject Text(int left, int top, const QString& text)
{
    ScreenObject o = Object(skText, left, top, 300, 30);
    o.Text1.Assign(Gbk(text));
    o.Text2.Assign(Gbk(text));
    return o;
}

// A numeric object on word area 0 (the controller's holding registers).
ScreenObject Number(int left, int top, int address, bool entry)
{
    ScreenObject o = Object(skRegister, left, top, 160, 36);
    o.AreaFormat = 0x00;
    o.Address = static_cast<std::uint16_t>(address);
    o.Word1 = static_cast<std::uint16_t>(5 << 8); // five digits, no decimals
    o.Flag1 = entry ? 1 : 0;
    o.Param1 = 65535;
    o.Param2 = 0;
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString archive = argc > 1 ? QString::fromLocal8Bit(argv[1]) : platform::DriveC() + "Scenbox.qz6";

    PageWriter page(1);
    page.Color(0xE0E0E0).Captions("Demo", "Demo");
    page.Add(Text(20, 20, QStringLiteral("计数器 / Counter (HR 0)")));
    page.Add(Number(340, 20, 0, false));
    page.Add(Text(20, 80, QStringLiteral("秒 / Seconds (HR 1)")));
    page.Add(Number(340, 80, 1, false));
    page.Add(Text(20, 140, QStringLiteral("设定值 / Set point (HR 10)")));
    page.Add(Number(340, 140, 10, true));

    fixtures::ProjectBuilder project;
    project.screenModel(5).language(0).plcTypes(14, 0).firstPage(1);
    project.headerByte(6, 1); // link 1 station
    std::vector<std::uint8_t> bytes = page.Bytes();
    bytes[0] = static_cast<std::uint8_t>(bytes[0] - 2); // the first marker byte as the designer writes it
    project.addPage(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    project.includeRegisterData(0);

    QDir().mkpath(QFileInfo(archive).absolutePath());
    QString error;
    if (!project.writeArchive(archive, &error)) {
        std::fprintf(stderr, "make_demo_project: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n", qPrintable(archive));
    return 0;
}
