/*
 * Tests for cells that compute sizes and positions: groups laid out as rows, columns and stacks,
 * tables, and cells bound to light widgets. A layout test typically builds a tree of cells while
 * automatic layout is off, turns it on, and compares natural sizes, final sizes and positions with
 * values worked out by hand. Positions count from inside the parent's margins, and in a table from
 * the top of the cell's row. A cell that AddCell accepts with true is left to its parent, while a
 * refused one stays with the test. Several tests feed in values near the ends of int to reach the
 * limits of the arithmetic.
 */
#include "gui/GuiTestSupport.h"
#include "gui/layout/LayoutTable.h"
#include "gui/layout/WidgetLayoutCell.h"

#include "graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Corvel;
using namespace Corvel::GUI::Layout;
using CorvelTest::NewColorWidget;
using CorvelTest::StoredPixel;
using GUI::CLightWidgetLayoutCell;

namespace {

// A leaf of fixed size: a group without children and without automatic sizing.
CGroupLayoutCell* NewLayoutBox(int width, int height)
{
    // The zeros are both margins and the spacing, so the box adds nothing to the size given.
    // Automatic sizing is on by default and would replace that size by the natural one of an empty
    // group.
    auto* box = new CGroupLayoutCell(width, height, 0, 0, 0, kLayoutRow);
    box->SetAutoSize(false);
    return box;
}

CLayoutOptions LayoutFlex(float flex)
{
    CLayoutOptions options;
    options.SetFlex(flex);
    return options;
}

struct CLayoutCounter {
    int count = 0;
    void Count() { ++count; }
};

} // namespace

TEST(LayoutCell, OptionsNotifyOnlyOnChange)
{
    CLayoutOptions options;
    CLayoutCounter counter;
    Core::TCommand<CLayoutCounter> listener(&counter, &CLayoutCounter::Count);
    // Listening starts before the first change, so the expected count covers every call below: 1
    // for the first SetHPosition, 1 for the first SetRelativeWidth, and 0 for the two repeats and
    // the NaN.
    options.GetChangedEventProvider().AddListener(listener);
    options.SetHPosition(0); // equal value, but the position becomes set
    options.SetHPosition(0);
    options.SetRelativeWidth(0.0f); // 0 is a ratio: only negative means none
    options.SetRelativeWidth(0.0f);
    options.SetFlex(std::numeric_limits<float>::quiet_NaN()); // refused as 0: no change
    EXPECT_EQ(counter.count, 2);
    EXPECT_TRUE(options.IsHPositionSet());
    EXPECT_EQ(options.GetRelativeWidth(), 0.0f);
    // The listener is declared after the options and destroyed before them, so it is taken off
    // while both exist.
    options.GetChangedEventProvider().RemoveListener(&listener);
}

TEST(LayoutCell, SizeLimitsFixedAxesAndScaling)
{
    std::unique_ptr<CGroupLayoutCell> parent(NewLayoutBox(10, 10));
    CGroupLayoutCell* cell = NewLayoutBox(5, 5);
    parent->AddCell(cell, CLayoutOptions(), true);

    cell->SetMaxSize(C2DSize(10, 10));
    cell->SetMinSize(C2DSize(20, -1)); // the minimum wins over a smaller maximum
    // Width: 5 is within the maximum 10 but is raised to the minimum 20. Height: 50 is cut to 10,
    // and the minimum of -1 sets no lower bound.
    cell->SetSize(C2DSize(5, 50));
    EXPECT_EQ(cell->GetSize(), C2DSize(20, 10));
    cell->SetFixedWidth(C2DSize(3, 0)); // bypasses the limits
    EXPECT_EQ(cell->GetSize(), C2DSize(3, 10));
    // With the minimum gone, the maximum 10 still holds, so a free width would end at 10 after the
    // next call; 3 shows that the axis is fixed.
    cell->SetMinSize(C2DSize(-1, -1));
    cell->SetSize(C2DSize(40, 4)); // only the height follows
    EXPECT_EQ(cell->GetSize(), C2DSize(3, 4));

    parent->SetScaling(1.5);
    cell->SetScaling(2.0);
    EXPECT_DOUBLE_EQ(cell->GetAbsoluteScaling(), 3.0);
    // Each bad value must leave the earlier 2.0 in place. Infinity is refused like NaN, whereas
    // the large finite value after the loop is clamped to 64.
    for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        cell->SetScaling(bad);
        EXPECT_DOUBLE_EQ(cell->GetScaling(), 2.0) << bad;
    }
    cell->SetScaling(1e9); // clamped, so that sizes stay within range
    EXPECT_DOUBLE_EQ(cell->GetScaling(), 64.0);
}

TEST(LayoutCell, AutoLayoutWaitsAndUnchangedSizeStaysInside)
{
    std::unique_ptr<CGroupLayoutCell> row(new CGroupLayoutCell(0, 0, 0, 0, 0, kLayoutRow));
    CGroupLayoutCell* a = NewLayoutBox(10, 10);
    CGroupLayoutCell* b = NewLayoutBox(10, 10);
    // Adding cells computes nothing while automatic layout is off: the row stays 0 x 0 until
    // SetAutoLayout below.
    row->AddCell(a, CLayoutOptions(), true);
    row->AddCell(b, CLayoutOptions(), true);
    a->SetDisplay(false);
    EXPECT_EQ(row->GetSize(), C2DSize(0, 0)); // auto layout off: only marked
    EXPECT_TRUE(row->IsSizeDirty());
    row->SetAutoLayout(true, true);
    EXPECT_EQ(row->GetSize(), C2DSize(10, 10));
    EXPECT_EQ(b->GetPosition(), C2DPoint(0, 0));

    CLayoutCounter rowMoves;
    Core::TCommand<CLayoutCounter> listener(&rowMoves, &CLayoutCounter::Count);
    row->GetSizeChangedEventProvider().AddListener(listener);
    b->SetOffset(C2DPoint(3, 0)); // placement only: the row keeps its size
    EXPECT_EQ(rowMoves.count, 0);
    a->SetDisplay(true);
    EXPECT_EQ(row->GetSize(), C2DSize(20, 10));
    EXPECT_EQ(rowMoves.count, 1); // one notification after the work
    // The offset of 3 is not part of the reported position: 10 from the width of a, not 13.
    EXPECT_EQ(b->GetPosition(), C2DPoint(10, 0));
    row->GetSizeChangedEventProvider().RemoveListener(&listener);
}

// A group case: children sizes and options, the group's size; expected positions and sizes.
struct CGroupCase {
    const char* name;
    ELayoutType type;
    int margin;
    int spacing;
    double spacingFlex;
    C2DSize groupSize; // (0, 0): natural
    std::vector<C2DSize> children;
    std::vector<float> flex;
    std::vector<C2DPoint> positions;
    // Sizes along the direction of the group: heights in a column, widths in a row or a stack.
    std::vector<int> mainSizes;
    // Expected from GetNaturalSize after the layout, margins and spacing included. The two flexed
    // rows list 40, the width they fill, not the 30 and 20 their children start with.
    C2DSize natural;
};

TEST(LayoutGroup, RowsColumnsAndStacks)
{
    // The first row is 2 * 2 + 3 * 10 + 2 * 5 = 44 wide. In the second case three equal flexes
    // share 10 spare pixels: the ends fall at 13.33, 26.67 and 40, rounded to 13, 27 and 40, so no
    // pixel is lost. With spacing flex 1 beside a child's 1, 20 spare pixels split into 10 for the
    // child and 10 for the gap. The stack takes the largest child size on each axis, 8 x 8, plus
    // margins. Empty groups keep only the margins along their direction.
    const std::vector<CGroupCase> cases = {
        {"row of three", kLayoutRow, 2, 5, 0, {}, {{10, 10}, {10, 10}, {10, 10}}, {}, {{0, 0}, {15, 0}, {30, 0}}, {10, 10, 10}, {44, 14}},
        {"flex steps 3 4 3", kLayoutRow, 0, 0, 0, {40, 10}, {{10, 10}, {10, 10}, {10, 10}}, {1, 1, 1}, {{0, 0}, {13, 0}, {27, 0}}, {13, 14, 13}, {40, 10}},
        {"spacing flex", kLayoutRow, 0, 0, 1, {40, 10}, {{10, 10}, {10, 10}}, {1, 0}, {{0, 0}, {30, 0}}, {20, 10}, {40, 10}},
        {"column", kLayoutColumn, 1, 2, 0, {}, {{4, 5}, {6, 5}}, {}, {{1, 0}, {0, 7}}, {5, 5}, {8, 14}},
        {"empty row", kLayoutRow, 3, 5, 0, {}, {}, {}, {}, {}, {6, 0}},
        {"empty column", kLayoutColumn, 3, 5, 0, {}, {}, {}, {}, {}, {0, 6}},
        {"stack", kLayoutLayerStack, 1, 0, 0, {}, {{4, 8}, {8, 4}}, {}, {{2, 0}, {0, 2}}, {4, 8}, {10, 10}},
    };
    for (const CGroupCase& c : cases) {
        SCOPED_TRACE(c.name);
        CGroupLayoutCell group(c.groupSize.width, c.groupSize.height, c.margin, c.margin, c.spacing, c.type);
        group.SetSpacingFlex(c.spacingFlex);
        // A fixed size holds only with automatic sizing off; otherwise the group would take its
        // natural size and leave no spare width for the flex.
        if (c.groupSize != C2DSize())
            group.SetAutoSize(false);
        std::vector<ILayoutCell*> children;
        for (std::size_t i = 0; i < c.children.size(); ++i) {
            children.push_back(NewLayoutBox(c.children[i].width, c.children[i].height));
            group.AddCell(children.back(), LayoutFlex(i < c.flex.size() ? c.flex[i] : 0.0f), true);
        }
        group.SetAutoLayout(true, true);
        EXPECT_EQ(group.GetNaturalSize(), c.natural);
        for (std::size_t i = 0; i < children.size(); ++i) {
            EXPECT_EQ(children[i]->GetPosition(), c.positions[i]) << i;
            const C2DSize size = children[i]->GetSize();
            EXPECT_EQ(c.type == kLayoutColumn ? size.height : size.width, c.mainSizes[i]) << i;
        }
    }
}

TEST(LayoutGroup, AlignmentRelativeSizeReflowFlipAndHidden)
{
    // A 7-wide child centered in a column 20 wide with margin 2: x = (20 - 7) / 2 - 2 = 4.
    CGroupLayoutCell column(20, 0, 2, 0, 0, kLayoutColumn);
    // Only the width is fixed. An automatic one would shrink to 7 + 2 * 2 = 11 and put the child
    // at x 0, which would hide the centering.
    column.SetAutoWidth(false);
    CGroupLayoutCell* narrow = NewLayoutBox(7, 3);
    column.AddCell(narrow, CLayoutOptions(), true);
    column.SetAutoLayout(true, true);
    EXPECT_EQ(narrow->GetPosition(), C2DPoint(4, 0));

    // Relative width 0.5 of 104 - 2 * 2; it adds only its minimum to the natural width.
    CGroupLayoutCell row(104, 10, 2, 0, 0, kLayoutRow);
    row.SetAutoSize(false);
    CGroupLayoutCell* half = NewLayoutBox(1, 10);
    CLayoutOptions relative;
    relative.SetRelativeWidth(0.5f);
    row.AddCell(half, relative, true);
    row.SetAutoLayout(true, true);
    EXPECT_EQ(half->GetSize().width, 50);

    // Reflow: 25 available, children of 10: two lines, 10 + 10 then 10.
    CGroupLayoutCell reflow(25, 0, 0, 0, 0, kLayoutRow);
    reflow.SetAutoWidth(false);
    reflow.SetReflow(true);
    // Keeps the lines at the left and the top, so the 5 pixels left over beside 10 + 10 do not
    // enter the expected positions.
    reflow.SetInternalAlign(kAlignLeft, kAlignTop);
    std::vector<ILayoutCell*> cells;
    for (int i = 0; i < 3; ++i) {
        cells.push_back(NewLayoutBox(10, 10));
        reflow.AddCell(cells.back(), CLayoutOptions(), true);
    }
    reflow.SetAutoLayout(true, true);
    EXPECT_EQ(reflow.GetNaturalSize(), C2DSize(20, 20));
    EXPECT_EQ(cells[0]->GetPosition(), C2DPoint(0, 0));
    EXPECT_EQ(cells[1]->GetPosition(), C2DPoint(10, 0));
    EXPECT_EQ(cells[2]->GetPosition(), C2DPoint(0, 10));

    // Flip reverses the placement; a hidden child takes no room and no spacing.
    CGroupLayoutCell flipped(0, 0, 0, 0, 5, kLayoutRow);
    ILayoutCell* first = NewLayoutBox(10, 10);
    ILayoutCell* hidden = NewLayoutBox(10, 10);
    ILayoutCell* last = NewLayoutBox(20, 10);
    flipped.AddCell(first, CLayoutOptions(), true);
    flipped.AddCell(hidden, CLayoutOptions(), true);
    flipped.AddCell(last, CLayoutOptions(), true);
    // Counted as a visible child, it would add 10 and a second spacing of 5: 50 instead of 35.
    hidden->SetDisplay(false);
    flipped.SetFlip(true);
    flipped.SetAutoLayout(true, true);
    EXPECT_EQ(flipped.GetSize(), C2DSize(35, 10));
    EXPECT_EQ(last->GetPosition(), C2DPoint(0, 0));
    EXPECT_EQ(first->GetPosition(), C2DPoint(25, 0));
}

TEST(LayoutGroup, RefusesNullAndSurvivesHugeSizesAndOpposedFlex)
{
    CGroupLayoutCell row(100, 10, 0, 0, 0, kLayoutRow);
    EXPECT_EQ(row.AddCell(nullptr, CLayoutOptions(), true), nullptr);
    // One such width fits an int, but two together do not, so the sum for the row has to be
    // limited.
    const int huge = std::numeric_limits<int>::max() - 10;
    ILayoutCell* a = NewLayoutBox(huge, 10);
    ILayoutCell* b = NewLayoutBox(huge, 10);
    row.AddCell(a, LayoutFlex(1.0f), true);
    row.AddCell(b, LayoutFlex(-1.0f), true); // the flex sum is 0: no share
    row.SetAutoLayout(true, true);
    EXPECT_EQ(row.GetNaturalSize().width, std::numeric_limits<int>::max()); // saturated, not wrapped
    EXPECT_EQ(a->GetSize().width, huge);
    EXPECT_GE(b->GetPosition().x, 0);
}

TEST(LayoutGroup, ExtremeMarginsSaturateInsteadOfOverflowing)
{
    // Margins straight from skin attributes, clamped to int by the reader at worst.
    const int extremes[] = {std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), -1073741825};
    for (ELayoutType type : {kLayoutRow, kLayoutColumn, kLayoutLayerStack}) {
        // Even the third value passes the limit once it is doubled for both sides: 2 * -1073741825
        // = -2147483650, below the lowest int, -2147483648.
        for (int margin : extremes) {
            CGroupLayoutCell group(100, 10, margin, margin, 0, type);
            group.SetAutoSize(false);
            group.AddCell(NewLayoutBox(10, 10), LayoutFlex(1.0f), true);
            group.AddCell(NewLayoutBox(10, 10), CLayoutOptions(), true);
            // The sanitizer build stops at a signed overflow; what is checked here is that the
            // group's own sizes stay the ones it was given.
            group.SetAutoLayout(true, true);
            EXPECT_EQ(group.GetSize(), C2DSize(100, 10)) << type << " " << margin;
        }
    }
}

// Sizes, offsets, positions, margins and spacings as a skin may write them, to the ends of int, in
// widget cells of every kind of group and in a table: the sanitizer build stops at any overflow of
// the layout's arithmetic; what is checked here is that the widgets get sizes they can take.
TEST(LayoutWidgetCell, ExtremeSizesOffsetsAndPositionsLayOutWithoutOverflow)
{
    constexpr int lowest = std::numeric_limits<int>::min();
    constexpr int highest = std::numeric_limits<int>::max();
    // Doubling 1073741824 by the scaling of 2.0 passes the highest int by one, and -1073741825
    // doubled passes the lowest. Mixed signs put opposite extremes on the two axes.
    const struct {
        C2DSize size;
        C2DPoint offset;
        int position; // 0: none
        int around;   // margins and spacing of the group
        double scaling;
    } cases[] = {
        {{lowest, lowest}, {lowest, lowest}, 0, 0, 1.0},
        {{lowest, lowest}, {lowest, lowest}, lowest, lowest, 1.0},
        {{highest, highest}, {highest, highest}, highest, highest, 1.0},
        {{lowest, highest}, {highest, lowest}, lowest, highest, 64.0},
        {{highest, lowest}, {lowest, highest}, highest, lowest, 1.0 / 64.0},
        {{-1073741825, 1073741824}, {-1073741825, 1073741824}, 1073741824, -1073741825, 2.0},
    };
    int index = 0;
    for (const auto& c : cases) {
        for (ELayoutType type : {kLayoutRow, kLayoutColumn, kLayoutLayerStack}) {
            for (bool reflow : {false, true}) {
                std::unique_ptr<GUI::LightWidgets::CGraphicsLightWidget> root(NewColorWidget(1, 1, 1, 100, 100));
                GUI::ILightWidget* extreme = NewColorWidget(1, 0, 0, 10, 10);
                GUI::ILightWidget* plain = NewColorWidget(0, 1, 0, 10, 10);
                root->AddChild(extreme, true, nullptr);
                root->AddChild(plain, true, nullptr);
                // Declared after root, the cells are destroyed before the widgets they refer to.
                CLightWidgetLayoutCell rootCell(*root, c.around, c.around, c.around, type);
                rootCell.SetReflow(reflow);
                rootCell.SetSpacingFlex(1.0);
                auto* cell = new CLightWidgetLayoutCell(*extreme, c.around, c.around, c.around, kLayoutRow);
                cell->SetScaling(c.scaling);
                cell->SetPresetSize(c.size);
                cell->SetOffset(c.offset);
                CLayoutOptions options = LayoutFlex(1.0f);
                // 0 has to mean no position here, since SetHPosition(0) would mark the position as
                // set.
                if (c.position != 0) {
                    options.SetHPosition(c.position);
                    options.SetVPosition(c.position);
                }
                rootCell.AddCell(cell, options, true);
                CLayoutOptions relative;
                relative.SetRelativeWidth(0.5f);
                relative.SetHAlign(kAlignRight);
                relative.SetVAlign(kAlignVCenter);
                rootCell.AddCell(new CLightWidgetLayoutCell(*plain, 0, 0, 0, kLayoutRow), relative, true);
                rootCell.SetAutoLayout(true, true);
                // Changed once layout is running. Scalings multiply down the tree, so the cell
                // with 64.0 reaches 128, beyond what one cell alone may have.
                rootCell.SetScaling(2.0);
                const std::string which = std::to_string(index) + " " + std::to_string(type) + (reflow ? " reflow" : "");
                EXPECT_GE(extreme->GetSize().width, 0) << which;
                EXPECT_GE(extreme->GetSize().height, 0) << which;
                EXPECT_GE(plain->GetSize().width, 0) << which;
            }
        }

        CTableLayoutCell table(0, 0, c.around, c.around, c.around, c.around);
        table.AddRow({-1.0, c.size.height, 1.0});
        table.AddCell(NewLayoutBox(c.size.width, c.size.height), LayoutFlex(1.0f), true);
        table.AddCell(NewLayoutBox(10, 10), CLayoutOptions(), true);
        table.AddRow({0.5, -1, 0.0});
        table.AddCell(NewLayoutBox(c.size.height, c.size.width), CLayoutOptions(), true);
        table.SetAutoLayout(true, true);
        table.SetAutoSize(false);
        table.SetPresetSize(c.size);
        EXPECT_EQ(table.GetColumnCount(), 2) << index;
        ++index;
    }
}

TEST(LayoutTable, ColumnsRowsFlexAndHiddenCells)
{
    CTableLayoutCell table(0, 0, 1, 1, 2, 3);
    ILayoutCell* early = NewLayoutBox(5, 5);
    // AddCell needs a current row. On refusal the cell gets no parent and stays with the caller,
    // although true was passed, so the test deletes it.
    EXPECT_EQ(table.AddCell(early, CLayoutOptions(), true), nullptr); // no row yet
    EXPECT_EQ(early->GetParent(), nullptr);
    delete early;

    table.AddRow(CTableRowOptions());
    std::vector<ILayoutCell*> top = {NewLayoutBox(10, 4), NewLayoutBox(20, 8), NewLayoutBox(5, 5)};
    for (ILayoutCell* cell : top)
        table.AddCell(cell, CLayoutOptions(), true);
    ITableLayoutRow* fixedRow = table.AddRow({-1.0, 6, 0.0});
    ILayoutCell* wide = NewLayoutBox(15, 20);
    CLayoutOptions topLeft;
    topLeft.SetHAlign(kAlignLeft);
    topLeft.SetVAlign(kAlignTop);
    table.AddCell(wide, topLeft, true);
    table.SetAutoLayout(true, true);

    EXPECT_EQ(table.GetColumnCount(), 3);
    EXPECT_EQ(table.GetColumnWidths(), (std::vector<int>{15, 20, 5}));
    EXPECT_EQ(table.GetRowHeights(), (std::vector<int>{8, 6})); // the fixed row keeps 6
    // Width: two gaps of 2, two margins of 1 and 15 + 20 + 5, together 46. Height: one gap of 3,
    // the margins and 8 + 6, together 19.
    EXPECT_EQ(table.GetNaturalSize(), C2DSize(2 * 2 + 2 + 40, 3 + 2 + 14));
    // Centered in its box (15 x 8): x (15 - 10) / 2 = 2, y (8 - 4) / 2 = 2; rows report from their top.
    EXPECT_EQ(top[0]->GetPosition(), C2DPoint(2, 2));
    EXPECT_EQ(top[1]->GetPosition(), C2DPoint(17, 0));
    EXPECT_EQ(wide->GetPosition(), C2DPoint(0, 0)); // overflows its fixed row

    // A hidden cell takes no column.
    top[1]->SetDisplay(false);
    // The third cell moves into the second column, from 15 + 2 + 20 + 2 = 39 to 17.
    EXPECT_EQ(top[2]->GetPosition().x, 17);
    top[1]->SetDisplay(true);

    // Row flex grows the row heights only; the table is 10 taller than natural.
    table.SetAutoHeight(false);
    table.SetPresetSize(C2DSize(0, table.GetNaturalSize().height + 10));
    table.RemoveRow(fixedRow);
    EXPECT_EQ(table.GetRowCount(), 1);
    EXPECT_EQ(table.GetColumnCount(), 3);
    table.SetCurrentRow(nullptr);
    // The unique_ptr stays the owner, which is right only because the table refuses the cell: with
    // no current row there is nowhere to put it.
    std::unique_ptr<ILayoutCell> refused(NewLayoutBox(1, 1));
    EXPECT_EQ(table.AddCell(refused.get(), CLayoutOptions(), true), nullptr);
}

TEST(LayoutTable, RowAndColumnFlex)
{
    CTableLayoutCell table(60, 40, 0, 0, 0, 0);
    table.SetAutoSize(false);
    table.AddRow({-1.0, -1, 1.0});
    ILayoutCell* a = NewLayoutBox(10, 10);
    ILayoutCell* b = NewLayoutBox(10, 10);
    table.AddCell(a, LayoutFlex(1.0f), true);
    table.AddCell(b, CLayoutOptions(), true);
    table.AddRow({-1.0, -1, 1.0});
    ILayoutCell* c = NewLayoutBox(10, 10);
    ILayoutCell* negative = NewLayoutBox(10, 10);
    table.AddCell(c, CLayoutOptions(), true);
    table.AddCell(negative, LayoutFlex(-2.0f), true); // its column has no positive flex
    table.SetAutoLayout(true, true);
    // 40 spare width all to column 0's flexed cell; 20 spare height split 10 / 10 over the rows.
    EXPECT_EQ(a->GetSize().width, 50);
    // The -2 takes nothing from the 1 in the first column: a gets all 40 and negative keeps 10.
    EXPECT_EQ(negative->GetSize().width, 10);
    EXPECT_EQ(table.GetRowHeights(), (std::vector<int>{20, 20}));
    // c has no flex, so it keeps 10 x 10 and is centered in 50 x 20: (50 - 10) / 2 = 20 and (20 -
    // 10) / 2 = 5, counted from the top of its own row.
    EXPECT_EQ(c->GetPosition(), C2DPoint(20, 5));
}

TEST(LayoutWidgetCell, RowOfThreeLightWidgetsSnapshot)
{
    std::unique_ptr<GUI::LightWidgets::CGraphicsLightWidget> root(NewColorWidget(1, 1, 1, 1, 1));
    GUI::ILightWidget* widgets[3] = {NewColorWidget(1, 0, 0, 10, 10), NewColorWidget(0, 1, 0, 10, 10),
                                     NewColorWidget(0, 0, 1, 10, 10)};
    CLightWidgetLayoutCell rootCell(*root, 2, 2, 5, kLayoutRow);
    rootCell.SetAutoSize(true);
    for (GUI::ILightWidget* widget : widgets) {
        root->AddChild(widget, true, nullptr);
        rootCell.AddCell(new CLightWidgetLayoutCell(*widget, 0, 0, 0, kLayoutRow), CLayoutOptions(), true);
    }
    rootCell.SetAutoLayout(true, true);
    // Stops here on a wrong size, as the bitmap takes it and the loop below reads 44 columns of
    // row 7.
    ASSERT_EQ(root->GetSize(), C2DSize(44, 14));

    Graphics::CDIBBitmap bitmap(root->GetSize(), 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(bitmap.CreateDrawSurface());
    root->GetRecursiveGraphics().Draw(*surface);
    surface->Flush();
    CorvelTest::Snapshot(bitmap, "layout-row-of-three");
    const CorvelTest::CStoredPixel red{255, 255, 0, 0}, green{255, 0, 255, 0}, white{255, 255, 255, 255};
    for (int x = 0; x < 44; ++x) {
        // With margin 2 and spacing 5, each 10 pixel widget starts 15 after the one before: 2 to
        // 11, 17 to 26, 32 to 41. The rest shows the white root.
        const CorvelTest::CStoredPixel expected = x >= 2 && x <= 11 ? red : x >= 17 && x <= 26 ? green : x >= 32 && x <= 41 ? CorvelTest::CStoredPixel{255, 0, 0, 255} : white;
        EXPECT_EQ(StoredPixel(bitmap, x, 7), expected) << x;
    }
    EXPECT_EQ(StoredPixel(bitmap, 5, 1), white); // the vertical margin
}

TEST(LayoutWidgetCell, ScalingOffsetAndFollowingTheWidget)
{
    std::unique_ptr<GUI::LightWidgets::CGraphicsLightWidget> root(NewColorWidget(1, 1, 1, 200, 200));
    GUI::ILightWidget* scaled = NewColorWidget(1, 0, 0, 1, 1);
    GUI::ILightWidget* widget = NewColorWidget(0, 1, 0, 50, 20);
    root->AddChild(scaled, true, nullptr);
    root->AddChild(widget, true, nullptr);

    CGroupLayoutCell scaledRoot(0, 0, 0, 0, 0, kLayoutRow);
    auto* scaledCell = new CLightWidgetLayoutCell(*scaled, 0, 0, 0, kLayoutRow);
    scaledCell->SetScaling(2.0);
    // 50 x 20 is the size before scaling: the widget gets 100 x 40, and so does the unscaled root
    // around it.
    scaledCell->SetPresetSize(C2DSize(50, 20));
    scaledRoot.AddCell(scaledCell, CLayoutOptions(), true);
    scaledRoot.SetAutoLayout(true, true);
    EXPECT_EQ(scaled->GetSize(), C2DSize(100, 40));
    EXPECT_EQ(scaledRoot.GetSize(), C2DSize(100, 40));

    CGroupLayoutCell rootCell(0, 0, 0, 0, 0, kLayoutRow);
    auto* cell = new CLightWidgetLayoutCell(*widget, 0, 0, 0, kLayoutRow);
    rootCell.AddCell(cell, CLayoutOptions(), true);
    rootCell.SetAutoLayout(true, true);
    EXPECT_EQ(rootCell.GetSize(), C2DSize(50, 20));
    cell->SetOffset(C2DPoint(5, 0)); // moves the widget, not the cell
    EXPECT_EQ(widget->GetPosition(), C2DPoint(5, 0));
    EXPECT_EQ(cell->GetPosition(), C2DPoint(0, 0));

    widget->SetSize(C2DSize(30, 20)); // the layout follows the widget
    EXPECT_EQ(rootCell.GetSize(), C2DSize(30, 20));
    // A preset size cuts the link to the widget: rootCell stays at 25 when the widget grows to 70.
    cell->SetPresetSize(C2DSize(25, 20));
    widget->SetSize(C2DSize(70, 20)); // the skin fixed it: no effect
    EXPECT_EQ(rootCell.GetSize(), C2DSize(25, 20));

    // ShowWidget and SetDisplay are separate states. The widget was hidden by ShowWidget, so
    // toggling SetDisplay must not bring it back; ShowWidget(true) does.
    cell->ShowWidget(false);
    cell->SetDisplay(false);
    cell->SetDisplay(true);
    EXPECT_FALSE(widget->IsShown());
    cell->ShowWidget(true);
    EXPECT_TRUE(widget->IsShown());
}
