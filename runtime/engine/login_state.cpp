/*
 * Logs out: lowers the user level only under password management, then refreshes the view.
 */
#include "runtime/engine/login_state.h"

#include "runtime/engine/runtime_state.h"

namespace tarvo {

void LogOut(RuntimeState& state, LoginStateView* view)
{
    if (state.PasswordManagement)
        state.UserLevel = -1;
    if (view)
        view->ShowLoggedOut();
}

} // namespace tarvo
