// SWindow's attributes: a window made from a layout's XML element takes its
// attributes here, and a script or the program sets them one by one at run
// time; each name either changes the window or goes on to SObject.
#include "kit/SWindow.h"

#include "kit/SApplication.h"
#include "kit/WindowApi.h"
#include "platform/Log.h"

#include <algorithm>
#include <string_view>

namespace SOUI {

// The attributes are gathered into one list in increasing precedence and applied in that order, so
// later entries overwrite earlier ones: the class defaults, then the named style, then the
// element. For example, colorText red in the defaults, blue in the style and green on the element
// ends as green.
bool SWindow::InitFromXml(pugi::xml_node node)
{
    SApplication* app = SApplication::getSingletonPtr();
    // Defaults of the tag, then the class style, then the element itself.
    AttrList attrs;
    // Holds the style name. The element's own class attribute replaces one given by the defaults.
    WString cls;
    if (app) {
        if (const AttrList* def = app->GetUiDef().GetObjAttr(GetObjectClass()))
            for (const auto& a : *def)
                a.first == u"class" ? void(cls = a.second) : attrs.push_back(a);
    }
    if (auto c = node.attribute("class"))
        cls = U16(c.value());
    // Without an application there is no style. A style name the UI definition does not know adds
    // nothing.
    if (app && !cls.empty())
        if (const AttrList* style = app->GetUiDef().GetStyle(cls))
            attrs.insert(attrs.end(), style->begin(), style->end());
    // The element's class was already used to pick the style, so it is not passed on as an
    // attribute.
    for (auto a : node.attributes())
        if (std::string_view(a.name()) != "class")
            attrs.emplace_back(U16(a.name()), U16(a.value()));
    // loading is true, so SetAttribute skips the per-attribute relayout and repaint.
    for (const auto& [n, v] : attrs)
        SetAttribute(n, v, true);
    // The element's own text is the caption.
    WString text = Trim(U16(node.text().get()));
    // Trim strips only spaces, tabs, CR and LF. An element holding only such characters leaves the
    // caption untouched.
    if (!text.empty())
        SetWindowText(app ? app->GetUiDef().Strings().Get(text) : text);
    // The window gets WM_CREATE before any of its children exist, and OnInitFinished runs after
    // they are all built.
    SSendMessage(WM_CREATE);
    CreateChildren(node);
    OnInitFinished(node);
    return true;
}

// Returns true for every name handled here, and SObject's result for any other. Geometry-related
// names set relayout. At run time (loading false), the common tail requests a relayout when
// flagged and then invalidates. Names that return early skip that tail.
bool SWindow::SetAttribute(const WString& rawName, const WString& value, bool loading)
{
    SApplication* app = SApplication::getSingletonPtr();
    WString name = rawName;
    bool relayout = false;
    if (name == u"id") {
        int v = 0;
        // A number is taken as the id, hex included ("0x10" gives 16). Anything else is mapped
        // through the named-ID table, or gives 0 without an application.
        m_id = ParseInt(value, v) ? v : (app ? app->GetNamedID().NameToId(value) : 0);
    } else if (name == u"name") {
        m_name = value;
        // A name supplies an id only while none is set. Since attributes apply in order, a later
        // id attribute still replaces it.
        if (m_id == 0 && app)
            m_id = app->GetNamedID().NameToId(value);
    } else if (name == u"pos") {
        m_layout.ParsePos(value);
        relayout = true;
    } else if (name == u"size") {
        m_layout.ParseSize(value);
        relayout = true;
    } else if (name == u"width") {
        // An unparsable value gives SIZE_UNSET. A parsed value is clamped to ±kMaxCoord.
        m_layout.width = ToCoord(value, SIZE_UNSET);
        relayout = true;
    } else if (name == u"height") {
        m_layout.height = ToCoord(value, SIZE_UNSET);
        relayout = true;
    } else if (name == u"weight") {
        // Negative weights become 0 ("-3" gives 0).
        m_layout.weight = std::max(0, ToCoord(value));
        relayout = true;
    } else if (name == u"layout") {
        WString t = ToLower(value);
        // Any other value, including an empty one, selects the absolute layout.
        m_layout.type = t == u"hbox" ? LayoutType::HBox : t == u"vbox" ? LayoutType::VBox : LayoutType::Absolute;
        relayout = true;
    } else if (name == u"gravity") {
        m_layout.gravity = ParseGravity(value);
        relayout = true;
    } else if (name == u"layout_gravity") {
        m_layout.layoutGravity = ParseGravity(value);
        relayout = true;
    } else if (name == u"interval") {
        m_layout.interval = ToCoord(value);
        relayout = true;
    } else if (name == u"extend") {
        // Four fields give left, top, right and bottom, and one field sets all four. Other counts
        // leave extend unchanged, yet a relayout is still requested. Empty fields are dropped
        // first, so "5,,5" counts as two.
        auto f = ParseCoordList(value);
        if (f.size() == 4)
            m_layout.extend = {f[0], f[1], f[2], f[3]};
        else if (f.size() == 1)
            m_layout.extend = {f[0], f[0], f[0], f[0]};
        relayout = true;
    } else if (name == u"extend_left" || name == u"extend_top" || name == u"extend_right" || name == u"extend_bottom") {
        int v = ToCoord(value);
        (name == u"extend_left"        ? m_layout.extend.left
             : name == u"extend_top"   ? m_layout.extend.top
             : name == u"extend_right" ? m_layout.extend.right
                                       : m_layout.extend.bottom) = v;
        relayout = true;
    } else if (name == u"padding" || name == u"inset" || name == u"margin") {
        // The three names share one member. Two fields mean horizontal then vertical: "4,2" gives
        // {4,2,4,2}. Three fields change nothing.
        auto f = ParseCoordList(value);
        if (f.size() == 4)
            m_padding = {f[0], f[1], f[2], f[3]};
        else if (f.size() == 2)
            m_padding = {f[0], f[1], f[0], f[1]};
        else if (f.size() == 1)
            m_padding = {f[0], f[0], f[0], f[0]};
        relayout = true;
    } else if (name == u"text") {
        // Returns before the common tail, so no relayout or invalidate is issued from here.
        SetWindowText(app ? app->GetUiDef().Strings().Get(value) : value);
        return true;
    } else if (name == u"tip") {
        SetToolTipText(app ? app->GetUiDef().Strings().Get(value) : value);
    } else if (name == u"trCtx") {
        m_trCtx = value;
    } else if (name == u"skin") {
        // Without an application the skin is cleared. Relayout is flagged because the desired size
        // can come from the skin.
        m_bgSkin = app ? app->GetSkin(value) : nullptr;
        relayout = true;
    } else if (name == u"focusSkin") {
        m_focusSkin = app ? app->GetSkin(value) : nullptr;
    } else if (name == u"colorBkgnd") {
        m_colorBkgnd = app ? app->GetUiDef().Colors().Get(value) : ParseColorLiteral(value);
    } else if (name == u"colorText" || name == u"colorTextHover" || name == u"colorTextPush" ||
               name == u"colorTextDisable") {
        // The index follows m_colorText: 0 normal, 1 hover, 2 push, 3 disabled.
        int idx = name == u"colorText" ? 0 : name == u"colorTextHover" ? 1 : name == u"colorTextPush" ? 2 : 3;
        m_colorText[idx] = app ? app->GetUiDef().Colors().Get(value) : ParseColorLiteral(value);
    } else if (name == u"font") {
        m_fontDesc = value;
        relayout = true;
    } else if (name == u"align") {
        WString t = ToLower(value);
        // Unrecognised values fall back to DT_LEFT. For valign they fall back to DT_VCENTER, and
        // "top" is 0.
        m_align = t == u"center" ? DT_CENTER : t == u"right" ? DT_RIGHT : DT_LEFT;
    } else if (name == u"valign") {
        WString t = ToLower(value);
        m_valign = t == u"top" ? 0u : t == u"bottom" ? static_cast<UINT>(DT_BOTTOM) : static_cast<UINT>(DT_VCENTER);
    } else if (name == u"dotted") {
        m_dotted = ToInt(value) != 0;
    } else if (name == u"multiLines") {
        m_multiLines = ToInt(value) != 0;
        relayout = true;
    } else if (name == u"maxWidth") {
        // An unparsable value gives -1.
        m_maxWidth = ToInt(value, -1);
        relayout = true;
    } else if (name == u"alpha") {
        // The value is clamped to a byte: "300" gives 255, and an unparsable value gives 255.
        m_alpha = static_cast<BYTE>(std::clamp(ToInt(value, 255), 0, 255));
    } else if (name == u"visible" || name == u"show") {
        // These return early and pass !loading as the setter's update flag instead of running the
        // common tail.
        SetVisible(ToInt(value, 1) != 0, !loading);
        return true;
    } else if (name == u"enable") {
        EnableWindow(ToInt(value, 1) != 0, !loading);
        return true;
    } else if (name == u"disable") {
        // The sense is inverted: disable="1" calls EnableWindow(false).
        EnableWindow(ToInt(value, 0) == 0, !loading);
        return true;
    } else if (name == u"checked") {
        SetCheck(ToInt(value) != 0);
        return true;
    } else if (name == u"focusable") {
        m_focusable = ToInt(value) != 0;
    } else if (name == u"drawFocusRect") {
        m_drawFocusRect = ToInt(value) != 0;
    } else if (name == u"msgTransparent") {
        m_msgTransparent = ToInt(value) != 0;
    } else if (name == u"cache" || name == u"data" || name == u"cursor" || name == u"float" || name == u"sep") {
        // accepted; nothing to do here
    } else {
        // Unknown names are handed on with no relayout or repaint here.
        return SObject::SetAttribute(name, value, loading);
    }
    if (!loading) {
        if (relayout)
            RequestRelayout();
        Invalidate();
    }
    return true;
}

bool SWindow::SetAttr(const WString& name, const WString& value)
{
    // The host is told the look changed even when the name was not recognised.
    const bool known = SetAttribute(name, value, false);
    NotifyLookChanged();
    return known;
}

void SWindow::NotifyLookChanged()
{
    // A window with no container notifies nobody.
    if (m_container)
        m_container->OnLookChanged();
}

}  // namespace SOUI
