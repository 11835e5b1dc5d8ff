// How the runtime cycle reaches the page forms without knowing the screen engine: the screen engine implements
// PageHost and the program hands it to the cycle; the page switch asks it for page forms and for the window-page
// host. Where the forms show is the host's business: the cycle hands it no window.
#pragma once

#include <cstdint>

namespace tarvo {

// One shown page's form.
class PageForm {
public:
    virtual ~PageForm() = default;
    // Shows the form on the panel it was made on.
    virtual void Show() = 0;
    // The page number the page switch stores in the form.
    virtual int Tag() const = 0;
    virtual void SetTag(int page) = 0;
    // The 100 ms refresh timer (stopped on a full-screen form while a window page is shown over it).
    virtual void SetRefreshEnabled(bool on) = 0;
    virtual void FocusOrganEnter() = 0;
    // The read scheme: the runtime cycle replaces the link-1 list for a recipe read, sends it, and asks for
    // the page's own scheme again afterwards.
    virtual void ClearReadSchemeList1() = 0;
    virtual void ReadTabScheme(int kind, int area, int address, int count) = 0;
    virtual void SenderReadScheme() = 0;
    virtual void SetSchemeWanted() = 0;
    // Frees the form once control has returned to an event loop; its page is gone at once (PageSerial).
    virtual void Release() = 0;
};

class PageHost {
public:
    virtual ~PageHost() = default;

    // A new form for the page decoded last, filling the main window's page panel and owned by it; nullptr when
    // the host has no panel.
    virtual PageForm* CreatePageForm() = 0;

    // The window-page host: shows the page decoded last in its own window placed over the page panel.
    virtual void ShowWindowPage() = 0;
    virtual void CloseWindowPage() = 0;
    virtual bool WindowPageOpen() const = 0;
    virtual PageForm* WindowPageForm() = 0;
};

// A number that changes whenever a page form is created, released or freed.
class PageSerial {
public:
    std::uint64_t Number() const { return number_; }
    void Advance() { ++number_; }

private:
    std::uint64_t number_ = 1;
};

// Taken before a modal box or dialog whose follow-up acts on the page shown (its objects, its lists, its number).
// The box runs a nested event loop, and a page switch from the controller or a macro, or the closing of the page
// form, frees the form and every object on it while the box is up: the follow-up is then dropped.
class ShownPageWatch {
public:
    explicit ShownPageWatch(const PageSerial& pages) : pages_(pages), serial_(pages.Number()) {}
    bool PageGone() const { return pages_.Number() != serial_; }

private:
    const PageSerial& pages_;
    std::uint64_t serial_;
};

} // namespace tarvo
