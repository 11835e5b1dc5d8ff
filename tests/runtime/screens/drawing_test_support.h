// What the drawing tests share: project colours by name, and a blank page to put objects on and run through the
// page form.
#pragma once

#include "runtime/engine/runtime_context.h"
#include "runtime/screens/font_faces.h"
#include "runtime/screens/page_form.h"
#include "runtime/screens/screen_context.h"
#include "runtime/screens/system_colors.h"

#include <QColor>
#include <QImage>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace tarvo::drawing_test {

// Project colour values are 0x00BBGGRR.
inline constexpr std::uint32_t kRed = 0x0000FF;
inline constexpr std::uint32_t kGreen = 0x00FF00;
inline constexpr std::uint32_t kBlue = 0xFF0000;
inline constexpr std::uint32_t kYellow = 0x00FFFF;
inline constexpr std::uint32_t kMagenta = 0xFF00FF;
inline constexpr std::uint32_t kCyan = 0xFFFF00;
inline constexpr std::uint32_t kGrey = 0x808080;

inline QColor C(std::uint32_t projectColour) { return ProjectColor(projectColour); }

// What a drawing starts from: a runtime of its own (an empty project header and the default size tables, cleared
// register and relay images, so language 0) and its screen context (the fonts installed, the default screen
// environment).
class DrawingFixture : public ::testing::Test {
protected:
    RuntimeContext runtime_;
    ScreenContext screens_{runtime_};
};

// A picture of one colour.
inline QImage Solid(int w, int h, QColor colour)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

// A fresh object of a kind and size, at a place on the page.
inline ScreenObject SizedObject(int kind, int w, int h, int left = 0, int top = 0)
{
    ScreenObject o;
    o.Kind = static_cast<std::uint8_t>(kind);
    o.Left = static_cast<std::uint16_t>(left);
    o.Top = static_cast<std::uint16_t>(top);
    o.Width = static_cast<std::uint16_t>(w);
    o.Height = static_cast<std::uint16_t>(h);
    return o;
}

// A page without window flags on a cyan background.
inline std::unique_ptr<PageModel> BlankPage()
{
    auto model = std::make_unique<PageModel>();
    model->Header.WindowFlag.Assign("N");
    model->Header.PageColor.Assign(std::to_string(kCyan));
    return model;
}

// Puts a fresh object of a kind and place into a slot of the page.
inline ScreenObject& AddObject(PageModel& model, int slot, int kind, int left, int top, int width, int height)
{
    ScreenObject& o = model.Objects[static_cast<std::size_t>(slot)];
    o = SizedObject(kind, width, height, left, top);
    return o;
}

// A blank page for the page-form tests: controllers of the link's types, run mode 0.
inline std::unique_ptr<PageModel> BlankRunPage(RuntimeContext& runtime)
{
    runtime.plcTypes = LinkPlcTypes();
    runtime.state.RunMode = 0;
    return BlankPage();
}

// The page form over the page, its refresh timer stopped so that a test drives each pass.
inline std::unique_ptr<TOPDisplay> QuietForm(ScreenContext& screens, PageModel& model)
{
    auto form = std::make_unique<TOPDisplay>(screens, model, nullptr);
    form->SetRefreshEnabled(false);
    return form;
}

} // namespace tarvo::drawing_test
