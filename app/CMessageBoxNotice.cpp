/*
 * Shows a notice as a modal message box with one OK button, or only logs its text when the kit has
 * no application object.
 */
#include "app/CMessageBoxNotice.h"

#include "kit/SApplication.h"
#include "kit/SMessageBox.h"
#include "kit/StringUtil.h"
#include "platform/Log.h"

using namespace SOUI;

void CMessageBoxNotice::ShowNotice(std::u16string_view text, std::u16string_view caption)
{
    if (!SApplication::getSingletonPtr()) {
        ZR5_LOG("notice without a window: %s", U8(WString(text)).c_str());
        return;
    }
    SMessageBox(nullptr, WString(text), WString(caption), MB_OK);
}
