// Kit events: what controls fire, with the sender's id and name, and the set
// of subscribers a window keeps.
#pragma once
#include "kit/KitTypes.h"
#include "kit/SObject.h"

#include <functional>
#include <vector>

namespace SOUI {

enum : int {
    EVT_CMD = 10000,
    EVT_CTXMENU = 10001,
    EVT_STATECHANGED = 8106,
    EVT_VISIBLECHANGED = 8107,
    EVT_SLIDER_POS = 17000,
    EVT_TAB_SELCHANGING = 15000,
    EVT_TAB_SELCHANGED = 15001,
    EVT_SCROLLVIEW_ORIGINCHANGED = 16000,
    EVT_LANGUAGE_CHANGED = 8200,
};

class EventArgs : public IObjRef {
public:
    EventArgs(SObject* sender, int id, const char16_t* name) : m_sender(sender), m_id(id), m_name(name)
    {
        if (sender) {
            idFrom = sender->GetID();
            nameFrom = sender->GetName();
        }
    }
    int GetID() const { return m_id; }
    const char16_t* GetName() const { return m_name; }
    SObject* Sender() const { return m_sender; }

    int idFrom = 0;
    WString nameFrom;
    // Cleared by a handler that wants the event to stop at it.
    bool bubbleUp = true;
    // Number of handlers that reported it handled.
    int handled = 0;

protected:
    SObject* m_sender;
    int m_id;
    const char16_t* m_name;
};

#define SOUI_EVENT(cls, id, name)                                                                                      \
    static constexpr int EventID = id;                                                                                 \
    static const char16_t* EventName()                                                                                 \
    {                                                                                                                  \
        return name;                                                                                                   \
    }

class EventCmd : public EventArgs {
public:
    SOUI_EVENT(EventCmd, EVT_CMD, u"on_command")
    explicit EventCmd(SObject* s) : EventArgs(s, EventID, EventName()) {}
};

class EventCtxMenu : public EventArgs {
public:
    SOUI_EVENT(EventCtxMenu, EVT_CTXMENU, u"on_context_menu")
    EventCtxMenu(SObject* s, CPoint p) : EventArgs(s, EventID, EventName()), pt(p) {}
    CPoint pt;
    bool bCancel = false;
};

class EventSwndStateChanged : public EventArgs {
public:
    SOUI_EVENT(EventSwndStateChanged, EVT_STATECHANGED, u"on_state_changed")
    EventSwndStateChanged(SObject* s, DWORD oldState, DWORD newState)
        : EventArgs(s, EventID, EventName()), dwOldState(oldState), dwNewState(newState)
    {
    }
    bool CheckState(DWORD bit) const { return (dwOldState & bit) != (dwNewState & bit); }
    DWORD dwOldState;
    DWORD dwNewState;
};

class EventSliderPos : public EventArgs {
public:
    SOUI_EVENT(EventSliderPos, EVT_SLIDER_POS, u"on_slider_pos")
    EventSliderPos(SObject* s, int pos) : EventArgs(s, EventID, EventName()), nPos(pos) {}
    int nPos;
};

class EventTabSelChanged : public EventArgs {
public:
    SOUI_EVENT(EventTabSelChanged, EVT_TAB_SELCHANGED, u"on_tab_sel_changed")
    EventTabSelChanged(SObject* s, int oldSel, int newSel)
        : EventArgs(s, EventID, EventName()), uOldSel(oldSel), uNewSel(newSel)
    {
    }
    int uOldSel;
    int uNewSel;
};

// An event made by the program itself (for example a worker's result sent
// through the notify centre). Carries an optional payload.
class EventCustom : public EventArgs {
public:
    EventCustom(SObject* s, int id, const char16_t* name) : EventArgs(s, id, name) {}
    long long data = 0;
    WString text;
};

// Returns true when it handled the event.
using EventHandler = std::function<bool(EventArgs*)>;

// Subscribers of one object, by event id or by event name. Handlers may
// subscribe or unsubscribe while an event is being fired.
class SEventSet {
public:
    int SubscribeEvent(int eventId, EventHandler handler);
    int SubscribeEvent(const WString& eventName, EventHandler handler);
    // Every event.
    int SubscribeAll(EventHandler handler) { return SubscribeEvent(-1, std::move(handler)); }
    void UnsubscribeEvent(int cookie);
    // Calls every matching handler in subscription order.
    void FireEvent(EventArgs& evt);
    void Clear() { m_slots.clear(); }

private:
    struct Slot {
        int cookie;
        int eventId;
        WString eventName;
        EventHandler handler;
    };
    std::vector<Slot> m_slots;
    int m_nextCookie = 1;
};

}  // namespace SOUI
