/*
 * Shows the pad's notices in the kit's message box and translates their texts when the kit's
 * application exists. Owner decides which window the box belongs to; without an application,
 * notices go to the log and texts stay untranslated.
 */
#include "app/dialogs/CMessageBoxNotice.h"

#include "kit/SApplication.h"
#include "kit/SMessageBox.h"
#include "kit/StringUtil.h"
#include "kit/WindowApi.h"
#include "platform/Log.h"

using namespace SOUI;

HWND CMessageBoxNotice::Owner() const
{
    // A dialog running over the main window owns the notices it raises;
    // anything else (tooltips, menus) is no owner.
    SApplication* app = SApplication::getSingletonPtr();
    const HWND active = app ? app->GetActiveHwnd() : nullptr;
    // The active window must be a kit dialog in a running modal loop and still enabled; a dialog
    // disabled by a box already above it does not become the owner.
    if (auto* dialog = dynamic_cast<SHostDialog*>(active ? app->LookupHwnd(active) : nullptr);
        dialog && dialog->IsModalRunning() && SOUI::IsWindowEnabled(active))
        return active;
    const HWND fallback = m_owner ? m_owner() : nullptr;
    // The owner function's window is used only while it is still a live window, so a destroyed
    // main window yields no owner.
    return fallback && IsWindow(fallback) ? fallback : nullptr;
}

void CMessageBoxNotice::ShowNotice(std::u16string_view text, std::u16string_view caption)
{
    if (!SApplication::getSingletonPtr()) {
        // Logged as UTF-8, since there is no window to show the box in.
        ZR5_LOG("notice without a window: %s", U8(WString(text)).c_str());
        return;
    }
    SMessageBox(Owner(), WString(text), WString(caption), MB_OK);
}

std::u16string CMessageBoxNotice::Translate(std::u16string_view text) const
{
    SApplication* app = SApplication::getSingletonPtr();
    // Translated with an empty context.
    return app ? app->GetTranslator().Translate(u"", WString(text)) : std::u16string(text);
}
