#include "runtime/screens/screen_environment.h"

#include "runtime/core/registers.h"

namespace tarvo {

ScreenEnvironment& Screens()
{
    static ScreenEnvironment environment;
    return environment;
}

QString& SelectedListHint()
{
    static QString hint;
    return hint;
}

int CurrentLanguage()
{
    const int l = RegisterImage().get(SystemArea::Area, SystemArea::Language);
    return l <= 3 ? l : 0;
}

} // namespace tarvo
