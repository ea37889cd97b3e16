// Image list: one picture holding the states side by side (or stacked with
// "vertical"), and the nine-grid frame variant.
#pragma once
#include "kit/SSkinObjBase.h"

#include <map>

namespace SOUI {

class SSkinImgList : public SSkinObjBase {
    SOUI_CLASS_NAME_EX(SSkinImgList, SSkinObjBase, u"imglist", ::SOUI::Skin)
public:
    CSize GetSkinSize() const override;
    int GetStates() const override { return m_states; }
    bool SetAttribute(const WString& name, const WString& value, bool loading) override;
    void SetImage(SImage* img)
    {
        m_image = img;
        m_opaqueBoxes.clear();
    }
    SImage* GetImage() const { return m_image; }
    CRect GetDrawnRect(const CRect& rc, int index) const override;

protected:
    void _DrawByIndex(SRenderTarget* rt, const CRect& rc, int index, BYTE alpha) override;
    // The part of the picture that holds a state; an index past the last
    // state draws state 0.
    CRect StateRect(int index) const;
    // The smallest part of the state's picture that holds all its pixels
    // that are not fully transparent (picture coordinates); empty for none.
    CRect OpaqueBox(int index) const;
    // The margins kept at their size when the picture is drawn: none, the
    // whole picture is stretched.
    virtual CRect GridMargin() const { return {}; }

    SAutoRefPtr<SImage> m_image;
    mutable std::map<int, CRect> m_opaqueBoxes;
    int m_states = 1;
    bool m_vertical = false;
};

class SSkinImgFrame : public SSkinImgList {
    SOUI_CLASS_NAME_EX(SSkinImgFrame, SSkinImgList, u"imgframe", ::SOUI::Skin)
public:
    bool SetAttribute(const WString& name, const WString& value, bool loading) override;
    const CRect& GetMargin() const { return m_margin; }

protected:
    void _DrawByIndex(SRenderTarget* rt, const CRect& rc, int index, BYTE alpha) override;
    CRect GridMargin() const override { return m_margin; }
    CRect m_margin;
};

// A plain coloured rectangle per state: the kit's built-in skins.
class SSkinColorRect : public SSkinObjBase {
    SOUI_CLASS_NAME_EX(SSkinColorRect, SSkinObjBase, u"colorrect", ::SOUI::Skin)
public:
    SSkinColorRect() = default;
    SSkinColorRect(std::initializer_list<COLORREF> states, COLORREF border = CR_INVALID, CSize size = {})
        : m_colors(states), m_border(border), m_size(size)
    {
    }
    CSize GetSkinSize() const override { return m_size; }
    int GetStates() const override { return static_cast<int>(m_colors.size()); }
    bool SetAttribute(const WString& name, const WString& value, bool loading) override;

protected:
    void _DrawByIndex(SRenderTarget* rt, const CRect& rc, int index, BYTE alpha) override;
    std::vector<COLORREF> m_colors;
    COLORREF m_border = CR_INVALID;
    CSize m_size;
};

}  // namespace SOUI
