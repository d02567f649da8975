#pragma once

// Checks that every pad widget over the scratch pad's input must pass alike.

#include "SkinControlsTestSupport.h"

#include <gtest/gtest.h>

namespace SkinTest {

// A 100 x 100 pad of TPad over x and y at 0.5 and no z, with z switched off: the wheel, the z
// keys, the double click and E open no dialog and change nothing, and leave no gesture open.
template <class TPad>
void ExpectPadWithoutZIgnoresZInput()
{
    DataModel::Objects::CCaptureParam px, py;
    SetRange(px, 0, 1, 0.5);
    SetRange(py, 0, 1, 0.5);
    TPad pad(&px, &py, nullptr);
    pad.SetZEnabled(false);
    pad.SetSize(Core::C2DSize(100, 100));
    pad.GetMouseControl().OnMouseWheel(CWheel(2));
    pad.GetMouseControl().OnLeftDoubleClick(CMouse(50, 50));
    for (char c : {'+', '-', 'E'}) {
        pad.GetKeyboardControl().OnKeyDown(CKey::Char(c));
        pad.GetKeyboardControl().OnKeyUp(CKey::Char(c));
    }
    EXPECT_EQ(pad.GetMouseControl().GetFineEditDialog().GetDialog(), nullptr);
    EXPECT_EQ(pad.GetKeyboardControl().GetFineEditDialog().GetDialog(), nullptr);
    EXPECT_DOUBLE_EQ(px.GetValue(), 0.5);
    EXPECT_DOUBLE_EQ(py.GetValue(), 0.5);
    EXPECT_FALSE(px.IsCapturing() || py.IsCapturing());
}

} // namespace SkinTest
