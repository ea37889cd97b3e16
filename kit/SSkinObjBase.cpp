/*
 * Parses the opacity attribute that all skins share, and turns a window's state flags into a skin
 * state index.
 */
#include "kit/SSkinObjBase.h"

#include "kit/SWindowState.h"

namespace SOUI {

bool SSkinObjBase::SetAttribute(const WString& name, const WString& value, bool loading)
{
    if (name == u"alpha") {
        // Clamped before narrowing to a byte: 300 gives 255 and -5 gives 0.
        m_alpha = static_cast<BYTE>(std::clamp(ToInt(value, 255), 0, 255));
        return true;
    }
    return SObject::SetAttribute(name, value, loading);
}

int StateToIndex(DWORD state)
{
    if (state & WndState_Disable)
        return 3;
    if (state & (WndState_PushDown | WndState_Check))
        return 2;
    if (state & WndState_Hover)
        return 1;
    return 0;
}

}  // namespace SOUI
