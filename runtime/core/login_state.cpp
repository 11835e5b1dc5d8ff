/*
 * With password management on, sets the user level to -1; then updates the view, if given.
 */
#include "runtime/core/login_state.h"

#include "runtime/core/runtime_state.h"

namespace tarvo {

void LogOut(LoginStateView* view)
{
    if (Runtime().PasswordManagement)
        Runtime().UserLevel = -1;
    if (view)
        view->ShowLoggedOut();
}

} // namespace tarvo
