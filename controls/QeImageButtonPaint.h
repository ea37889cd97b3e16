// Drawing and sizing shared by the maker's check and radio buttons: the mark
// skin stretched over the whole client rectangle in the kit check box's state
// index (0..3, plus 4 when checked), then the caption and focus.
#pragma once
#include "kit/SCheckBox.h"

namespace qe_image_button {

void PaintMark(SOUI::SRenderTarget* rt, SOUI::SSkinObjBase* mark, const SOUI::CRect& client, int stateIndex);
// The mark skin's size when it has one in both directions, else nothing
// (the caller then takes the kit window's own size).
bool MarkSize(SOUI::SSkinObjBase* mark, SOUI::CSize& size);
// With a focus skin, its state 0 over the client rectangle; false when the
// caller should draw the kit's focus rectangle instead.
bool PaintFocusSkin(SOUI::SRenderTarget* rt, SOUI::SSkinObjBase* focusSkin, const SOUI::CRect& client);

}  // namespace qe_image_button
