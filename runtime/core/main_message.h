// The messages posted to the main window (by the receive thread, the page forms and the runtime cycle). Each is
// handled later on the main thread, in posting order; its number is the one the original window messages used.
#pragma once

#include <cstdint>

namespace tarvo {

enum class MainMessage : std::uint32_t {
    AlarmRecords = 0xCD,       // wParam: alarm record count
    FunctionKey = 0x405,       // wParam: key number, lParam: the pressed slot + 1 (0: none)
    TransferDone = 0xCACA,     // the server's whole transfer has arrived
    PageChange = 0xCBCB,       // wParam: page
    BufferRecords = 0xCD00,    // wParam: record count, lParam: list number
    MemoTooLong = 0xD9D9,
    ShowWindowPage = 0xDADA,
    PortError = 0xDBDB,        // wParam: the 1-based COM number
    RemoteExit = 0xDCDC,
};

} // namespace tarvo
