// Window state bits shared by every control.
#pragma once
#include "platform/Types.h"

namespace SOUI {
enum : DWORD {
    WndState_Normal = 0,
    WndState_Hover = 1,
    WndState_PushDown = 2,
    WndState_Check = 4,
    WndState_Invisible = 8,
    WndState_Disable = 16,
};
}  // namespace SOUI
