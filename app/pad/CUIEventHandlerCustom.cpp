// The pad controller's custom-effect flows: adding a user's MP3 file through
// the file chooser and the name dialog, renaming and deleting an entry.
// Deleting takes the entry off the list only; the user's file stays.
#include "app/pad/CUIEventHandler.h"

#include "app/dialogs/SDlgInput.h"
#include "kit/SApplication.h"
#include "kit/WindowApi.h"
#include "platform/Text.h"

#include <algorithm>

using namespace SOUI;

namespace {

bool IsCustomId(int id)
{
    return id >= EFFECT_ID_CUSTOM && id <= EFFECT_ID_LAST;
}

// The name offered for a file: its name without the folder, cut before its
// last '.' ("x.y.mp3" gives "x.y").
WString TitleOfPath(const WString& path)
{
    const size_t slash = path.find_last_of(u'/');
    WString title = slash == WString::npos ? path : path.substr(slash + 1);
    const size_t dot = title.find_last_of(u'.');
    if (dot != WString::npos)
        title.erase(dot);
    return title;
}

WString Translated(std::u16string_view text)
{
    return TranslatedText(u"", WString(text));
}

}  // namespace

std::optional<WString> CUIEventHandler::AskName(const WString& initial)
{
    SDlgInput dlg(initial, m_nameLength);
    if (dlg.DoModal() != IDOK)
        return std::nullopt;
    return dlg.Text();
}

void CUIEventHandler::OnAddCustomEffect()
{
    if (!m_fileChooser)
        return;
    platform::OpenFileRequest request;
    request.title = platform::Utf16ToUtf8(Translated(kTextChooseMp3));
    request.filterName = platform::Utf16ToUtf8(Translated(kTextMp3Filter));
    request.pattern = "*.mp3";
    // While the chooser is open the pad goes on (hotkeys play, timers run)
    // but takes no input, as behind any modal dialog.
    request.wait = [this](const std::function<bool()>& done) {
        SApplication* kit = SApplication::getSingletonPtr();
        if (!kit)
            return;
        const bool disabled = m_hostHwnd && IsWindowEnabled(m_hostHwnd);
        if (disabled)
            EnableWindow(m_hostHwnd, FALSE);
        kit->GetMsgLoop().RunModal(nullptr, done);
        if (disabled)
            EnableWindow(m_hostHwnd, TRUE);
    };
    const std::optional<std::string> chosen = m_fileChooser->ChooseOpenFile(request);
    if (!chosen)
        return;
    // The path must come back to the same bytes from its text, or the
    // settings file could not find the file again.
    const WString path = platform::Utf8ToUtf16(*chosen);
    if (platform::Utf16ToUtf8(path) != *chosen) {
        m_app.Notice(kTextPathUnsavable);
        return;
    }
    EffectRecord record;
    if (!m_app.MakeCustomEffectRecord(path, u"", record))
        return;
    const int page = CurrentTab();
    if (m_app.HasCustomEffectPath(record)) {
        m_app.Notice(kTextCustomExists);
        return;
    }
    const std::optional<WString> name = AskName(TitleOfPath(path));
    if (!name)
        return;
    record.SetName(*name);
    if (m_app.AddCustomEffect(record))
        BuildEffectTab(page);
}

void CUIEventHandler::RenameCustomEffect()
{
    const int id = m_menuEffectId;
    if (!IsCustomId(id))
        return;
    EffectRecord record;
    m_app.LookupEffect(id, record);
    const WString source(record.Source());
    const std::optional<WString> name = AskName(WString(record.Name()));
    if (!name)
        return;
    // The list may have changed while the dialog was open: the entry is the
    // one with this file, wherever it is now; gone, nothing is renamed.
    const std::vector<EffectRecord>& list = m_app.CustomEffects();
    const auto entry =
        std::find_if(list.begin(), list.end(), [&source](const EffectRecord& e) { return e.Source() == source; });
    if (entry == list.end())
        return;
    m_app.RenameCustomEffect(static_cast<int>(entry - list.begin()), *name);  // saves
    ClearHighlight();
    RefillCustomPage();
}

void CUIEventHandler::DeleteCustomEffect()
{
    const int id = m_menuEffectId;
    if (!IsCustomId(id))
        return;
    EffectRecord record;
    m_app.LookupEffect(id, record);
    if (record.Name() == m_lastStarted.Name() && record.Source() == m_lastStarted.Source()) {
        m_app.StopEffect();
        ClearLastStarted();
    }
    // Later entries move down one id, and their hotkeys with them.
    m_app.RemoveCustomEffect(id - EFFECT_ID_CUSTOM);
    ClearHighlight();
    RefillCustomPage();
}

void CUIEventHandler::RefillCustomPage()
{
    if (!m_moodWnd)
        return;
    if (SWindow* page = m_moodWnd->FindChildByName2<SWindow>(PageName(kPageCount - 1)))
        FillEffectPage(page, m_app.CustomEffects(), EFFECT_ID_CUSTOM, EFFECT_ID_ADD);
}
