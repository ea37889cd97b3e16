// A skin that draws nothing and records each draw: where and in which state.
// Tests read the list as the control's draw calls.
#pragma once
#include "kit/SSkinObjBase.h"

#include <ostream>
#include <vector>

namespace controlstest {

struct DrawCall {
    SOUI::CRect rect;
    int index;
    bool operator==(const DrawCall& o) const { return rect == o.rect && index == o.index; }
};

inline std::ostream& operator<<(std::ostream& os, const DrawCall& c)
{
    return os << "{" << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom << " #"
              << c.index << "}";
}

class RecordingSkin : public SOUI::SSkinObjBase {
public:
    explicit RecordingSkin(SOUI::CSize size = {}) : m_size(size) {}
    void DrawByIndex(SOUI::SRenderTarget*, const SOUI::CRect& rc, int index, BYTE) override
    {
        calls.push_back({rc, index});
    }
    SOUI::CSize GetSkinSize() const override { return m_size; }
    int GetStates() const override { return 8; }
    std::vector<DrawCall> calls;

private:
    SOUI::CSize m_size;
};

}  // namespace controlstest
