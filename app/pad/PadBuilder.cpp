/*
 * Generates the XML fragments of the pad's items and fills pages with them. Parse reads the
 * '@'-separated layout text, FindItemLayout finds that text in a layout tree, and
 * EffectItemPosition turns an item's index into a position relative to the item before it. Fill
 * clears the page, then sends each fragment through AppendItem, which reuses one pugixml document.
 * KeepLineHeight then evens out the item heights, so the rows line up.
 */
#include "app/pad/PadBuilder.h"

#include "kit/SApplication.h"
#include "kit/StringUtil.h"

#include <algorithm>

using namespace SOUI;

namespace {

WString Format(const char16_t* fmt, std::initializer_list<WString> args)
{
    // "%s" markers replaced in order; the fragments carry no other '%'.
    WString out;
    auto it = args.begin();
    for (const char16_t* p = fmt; *p; ++p) {
        // A "%s" with no argument left is copied as plain text; checking p[1] cannot overrun,
        // because the terminator stops the match.
        if (p[0] == u'%' && p[1] == u's' && it != args.end()) {
            out += *it++;
            // Skips the 's', and the loop's own ++p moves past it.
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace

void EffectPadLayout::Parse(const WString& text)
{
    std::vector<WString> f = SplitString(text, u'@');
    // With fewer than five fields the numbers keep their previous values; four fields change
    // nothing.
    if (f.size() >= 5) {
        rowStartX = DecimalToInt(f[0]);
        unused1 = DecimalToInt(f[1]);
        itemsPerRow = DecimalToInt(f[2]);
        gapX = DecimalToInt(f[3]);
        gapY = DecimalToInt(f[4]);
    }
    if (f.size() >= 9)
        for (int i = 0; i < 4; ++i) {
            // Each class name is cut to 63 units so the terminator always fits; a 70-unit name
            // keeps its first 63.
            size_t n = std::min(f[5 + i].size(), kClassUnits - 1);
            std::copy_n(f[5 + i].data(), n, classes[i]);
            classes[i][n] = 0;
        }
}

WString FindItemLayout(pugi::xml_node node)
{
    static const char* const kName = "moodwnd";
    static const char* const kAttr = "moodItemLayout";
    if (!node)
        return {};
    // A matching node without the attribute returns empty here and ends the search, because the
    // top-level call does not go on to children.
    if (std::string_view(node.attribute("name").value()) == kName)
        return U16(node.attribute(kAttr).value());
    if (!node.first_child())
        return {};
    for (pugi::xml_node c : node.children())
        if (c.type() == pugi::node_element && std::string_view(c.attribute("name").value()) == kName)
            return U16(c.attribute(kAttr).value());
    for (pugi::xml_node c : node.children())
        for (pugi::xml_node g : c.children()) {
            if (g.type() != pugi::node_element)
                continue;
            // In the recursion an empty result, whether no match or a match with no attribute,
            // lets the search go on to the next grandchild.
            WString r = FindItemLayout(g);
            if (!r.empty())
                return r;
        }
    return {};
}

WString EffectItemPosition(const EffectPadLayout& layout, int k)
{
    // An items-per-row of 0 or less would divide by zero: one item a row.
    int perRow = std::max(1, layout.itemsPerRow);
    // With three items per row, k = 1, 2, 4, 5 follow the previous item across, while k = 0, 3, 6
    // start a row at rowStartX, gapY below.
    if (k % perRow != 0)
        return u"[" + IntToWString(layout.gapX) + u",{0";
    return u" " + IntToWString(layout.rowStartX) + u",[" + IntToWString(layout.gapY);
}

WString EscapeXmlText(std::u16string_view text)
{
    WString out;
    // Reserved for the unescaped length; escapes grow it further.
    out.reserve(text.size());
    for (char16_t c : text) {
        switch (c) {
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        case u'"':
            out += u"&quot;";
            break;
        case u'\'':
            out += u"&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

WString FormatEffectItem(const WString& pos, int id, const WString& cls, std::u16string_view name,
                         const WString& hotKeyText)
{
    return Format(u"<window pos=\"%s\" layout=\"vbox\" gravity=\"center\"><zr5button id=\"%s\" class=\"%s\" "
                  u"dotted=\"1\">%s</zr5button>"
                  u"<text extend_top=\"-6\" align=\"center\" size=\"-2,-1\">%s</text></window>",
                  {pos, IntToWString(id), EscapeXmlText(cls), EscapeXmlText(name), EscapeXmlText(hotKeyText)});
}

WString FormatAddItem(const WString& pos, int id, const WString& cls)
{
    return Format(u"<window pos=\"%s\" layout=\"vbox\" gravity=\"center\"><zr5button id=\"%s\" class=\"%s\" "
                  u"font=\"size:20,bold=1\">+</zr5button></window>",
                  {pos, IntToWString(id), EscapeXmlText(cls)});
}

WString FormatSpacerItem()
{
    return u"<window pos=\"0,[0\" size=\"-2,20\"></window>";
}

SWindow* PadPageFiller::AppendItem(SWindow* page, const WString& xml)
{
    SApplication* app = SApplication::getSingletonPtr();
    SWindow* item = app ? app->CreateWindowByName(u"window") : nullptr;
    if (!item)
        return nullptr;
    // The document is cleared before each item, so nodes from the previous fragment are gone.
    m_doc.reset();
    // load_buffer takes a byte count, so the UTF-16 length is doubled.
    auto result =
        m_doc.load_buffer(xml.data(), xml.size() * sizeof(char16_t), pugi::parse_default, pugi::encoding_utf16);
    if (!result) {
        // When parsing fails, the unused window is released and never inserted into the page.
        item->Release();
        return nullptr;
    }
    page->InsertChild(item);  // the page takes the reference
    item->InitFromXml(m_doc.first_child());
    return item;
}

void PadPageFiller::KeepLineHeight(SWindow* item)
{
    // A row starts under the previous item (the last of the row above), so
    // every item must be as tall as one with a hotkey text: an empty text
    // keeps the height of one line.
    SWindow* text = item->GetChildrenCount() > 1 ? item->GetChild(1) : nullptr;
    // Child 1 is the hotkey text under the button; an empty text gets the height of "Ag" in its
    // own font.
    if (text && text->GetWindowText().empty())
        text->SetAttribute(u"height", IntToWString(SRenderTarget::MeasureText(u"Ag", text->GetFont()).cy), true);
}

int PadPageFiller::Fill(SWindow* page, const std::vector<EffectRecord>& records, int firstId, int addId)
{
    if (!page)
        return 0;
    page->DestroyAllChildren();
    const WString cls = m_layout.ButtonClass();
    int k = 0;
    int id = firstId;
    for (const EffectRecord& r : records) {
        WString hotKey = m_hotKeyText ? m_hotKeyText(id) : WString();
        // k counts only the items actually made, so a failed item does not leave a gap in the
        // positions.
        SWindow* item = AppendItem(page, FormatEffectItem(EffectItemPosition(m_layout, k), id, cls, r.Name(), hotKey));
        if (item) {
            if (SWindow* button = item->FindChildByID(id); button && m_onButton)
                m_onButton(button);
            KeepLineHeight(item);
            ++k;
        }
        ++id;  // record i keeps first id + i whether or not its item was made
    }
    // The "+" item takes the next position after the last effect and is counted in the return
    // value.
    if (addId != 0 && AppendItem(page, FormatAddItem(EffectItemPosition(m_layout, k), addId, cls)))
        ++k;
    // The spacer depends only on the record count and is not counted in k.
    if (records.size() + 1 > 24)
        AppendItem(page, FormatSpacerItem());
    page->UpdateLayout();
    return k;
}
