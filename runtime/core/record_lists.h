// The record buffers and the page's data lists that show them, as the main window and its cycle reach them: closing
// stops the recording, and records that arrived give a list its row count. The application windows implement it;
// while it is not handed in, nothing is stopped, no list takes rows and the page has no alarm history list.
#pragma once

namespace tarvo {

class RecordLists {
public:
    virtual ~RecordLists() = default;
    // The record buffers' timer stops: closing records nothing more.
    virtual void StopRecording() = 0;
    // The page's alarm history list, -1 when it has none.
    virtual int AlarmHistoryListIndex() const = 0;
    // List view "MyList" + list, on the full-screen page and on the window page, gets rows and repaints.
    virtual void SetListRows(int list, int rows) = 0;
};

} // namespace tarvo
