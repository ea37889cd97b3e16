// The pad builder: the pages of the effect pad are filled at run time with
// one generated item per effect (a small XML fragment: the effect button with
// the effect's name and, under it, its hotkey text), spaced by the attribute
// "moodItemLayout" of the layout element named "moodwnd".
#pragma once
#include "app/core/EffectRecord.h"
#include "kit/SWindow.h"

#include <functional>
#include <pugixml.hpp>
#include <vector>

// The nine '@'-separated values of "moodItemLayout".
struct EffectPadLayout {
    static constexpr size_t kClassUnits = 64;
    int rowStartX = 3;    // field 0: x of the first item of each row
    int unused1 = 3;      // field 1: read and kept
    int itemsPerRow = 3;  // field 2
    int gapX = 3;         // field 3: gap between the items of a row (may be negative)
    int gapY = 3;         // field 4: gap between rows
    // Fields 5..8: class names, 63 characters at most; field 7 is the class of
    // every generated button.
    char16_t classes[4][kClassUnits] = {};

    // Applies a "moodItemLayout" text: empty fields are dropped; with at least
    // five fields the numbers are read, with at least nine the class names.
    // Fewer fields keep the defaults.
    void Parse(const WString& text);
    WString ButtonClass() const { return WString(classes[2]); }
};

// The "moodItemLayout" of the first element named "moodwnd": the node itself,
// then its direct children, then (depth first) each grandchild's subtree.
// Empty when there is none.
WString FindItemLayout(pugi::xml_node node);

// The position text of the k-th item: the next to the previous item of its
// row, or (every itemsPerRow items) the start of a new row under it.
WString EffectItemPosition(const EffectPadLayout& layout, int k);

// The item fragments. Texts placed inside them are XML-escaped, so any name
// shows as written.
WString FormatEffectItem(const WString& pos, int id, const WString& cls, std::u16string_view name,
                         const WString& hotKeyText);
WString FormatAddItem(const WString& pos, int id, const WString& cls);
WString FormatSpacerItem();
WString EscapeXmlText(std::u16string_view text);

// Fills a page with the items of the records (ids firstId, firstId + 1, …),
// then, when addId is not 0, the "+" item, then, for 24 records or more, a
// spacer. onButton sees every effect button created (not the "+").
class PadPageFiller {
public:
    using HotKeyText = std::function<WString(int id)>;
    using ButtonHook = std::function<void(SOUI::SWindow* button)>;

    PadPageFiller(const EffectPadLayout& layout, HotKeyText hotKeyText, ButtonHook onButton)
        : m_layout(layout), m_hotKeyText(std::move(hotKeyText)), m_onButton(std::move(onButton))
    {
    }

    // Destroys the page's children first. Returns the number of items made.
    int Fill(SOUI::SWindow* page, const std::vector<EffectRecord>& records, int firstId, int addId);

private:
    // Parses a fragment and builds it into a new container appended to the
    // page; nullptr when the fragment does not parse.
    SOUI::SWindow* AppendItem(SOUI::SWindow* page, const WString& xml);
    void KeepLineHeight(SOUI::SWindow* item);

    const EffectPadLayout& m_layout;
    HotKeyText m_hotKeyText;
    ButtonHook m_onButton;
    pugi::xml_document m_doc;  // reused for every item of a page
};
