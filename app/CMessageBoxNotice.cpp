#include "app/CMessageBoxNotice.h"

#include "app/CMainDlg.h"
#include "app/CMoodApp.h"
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
    HWND owner = nullptr;
    if (CMainDlg* main = m_app.MainWindow(); main && main->IsWindow())
        owner = main->GetHwnd();
    SMessageBox(owner, WString(text), WString(caption), MB_OK);
}
