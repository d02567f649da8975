/*
 * Measures and places child cells in a grid held as a list of rows, each with its own list of
 * cells. AddRow, AddCell and the removal methods edit these lists around a current row and cell,
 * kept as two insertion iterators. ComputeNaturalSize turns the cell sizes into column widths, row
 * heights and a natural size. Place then settles relative sizes, shares spare room by flex,
 * measures again after changes and positions the cells. Both passes share m_columnWidths and
 * m_rowHeights, whose lengths must agree with the counts before Place uses them.
 */
#include "gui/layout/LayoutTable.h"

#include <algorithm>
#include <numeric>

namespace Corvel::GUI::Layout {

namespace {

// With a box of 100 and an inner size of 40, alignment 1 gives 30, alignment 2 gives 60 and other
// values give 0. An inner size larger than its box gives a negative offset, so the content
// overhangs.
std::int32_t TableBoxOffset(std::int32_t align, std::int32_t box, std::int32_t inner)
{
    const std::int64_t spare = static_cast<std::int64_t>(box) - inner;
    if (align == 1)
        return SaturateToInt(spare / 2);
    if (align == 2)
        return SaturateToInt(spare);
    return 0;
}

// Row flex reaches a cell only through its relative height.
void ApplyRelativeHeight(C2DSize& size, const CLayoutOptions& options, std::int32_t rowHeight)
{
    // A negative value means the cell has no relative height and keeps its own; 0.5 in a row of 40
    // gives 20.
    if (options.GetRelativeHeightValue() >= 0)
        size.height = TruncateToInt(rowHeight * options.GetRelativeHeightValue());
}

} // namespace

// m_cellInsertion gets no value here. It is read only while there is a current row, and an empty
// table has none.
CTableLayoutCell::CTableLayoutCell(std::int32_t width, std::int32_t height, std::int32_t hMargin,
                                   std::int32_t vMargin, std::int32_t hSpacing, std::int32_t vSpacing)
    : CBaseGroupLayoutCell(C2DSize(width, height), hMargin, vMargin),
      m_hSpacing(hSpacing),
      m_vSpacing(vSpacing),
      m_rowInsertion(m_rows.end())
{
}

// The elements are detached while the table's members still exist; destroying m_rows alone would
// skip DetachElement.
CTableLayoutCell::~CTableLayoutCell()
{
    for (auto& row : m_rows)
        DeleteRowCells(*row);
}

// Visits hidden cells too, row by row in list order. Place relies on two walks giving the same
// order.
template <class F>
void CTableLayoutCell::ForEachCell(F&& visit)
{
    for (auto& row : m_rows)
        for (CLayoutElement& element : row->cells)
            visit(element);
}

// The current row is the one just before m_rowInsertion, so begin() stands for "no current row"
// even when the table has rows.
CTableLayoutCell::CRow* CTableLayoutCell::CurrentRow() const
{
    if (m_rows.empty() || m_rowInsertion == m_rows.begin())
        return nullptr;
    return std::prev(CRows::const_iterator(m_rowInsertion))->get();
}

// The two iterators must move together: m_cellInsertion has to belong to the cell list of the
// current row, because AddCell inserts into that list with it.
void CTableLayoutCell::MakeCurrent(CRows::iterator row)
{
    m_rowInsertion = std::next(row);
    m_cellInsertion = (*row)->cells.end();
}

// Leaves cellCount as it is, since the callers drop the row itself right afterwards.
void CTableLayoutCell::DeleteRowCells(CRow& row)
{
    for (CLayoutElement& element : row.cells)
        DetachElement(element, true);
    row.cells.clear();
}

// cellCount includes hidden cells, so hiding a cell does not lower the column count.
void CTableLayoutCell::RecountColumns()
{
    m_columnCount = 0;
    for (auto& row : m_rows)
        m_columnCount = std::max(m_columnCount, row->cellCount);
}

// The row goes in right after the current one, or at the top if there is none. The table owns it;
// the returned pointer is valid until the row is removed or the table is cleared or destroyed.
ITableLayoutRow* CTableLayoutCell::AddRow(const CTableRowOptions& options)
{
    auto it = m_rows.insert(m_rowInsertion, std::make_unique<CRow>(*this, options));
    MakeCurrent(it);
    ++m_rowCount;
    // m_rowHeights still has its old length here. ComputeNaturalSize resizes it, and Place calls
    // that first when the lengths and counts differ.
    UpdateLayout();
    return it->get();
}

// Also reached from CRow::Remove, in which case the calling row is destroyed before this returns
// and must not touch its members afterwards.
void CTableLayoutCell::RemoveRow(ITableLayoutRow* row)
{
    auto it = std::find_if(m_rows.begin(), m_rows.end(), [row](const auto& r) { return r.get() == row; });
    if (it != m_rows.end()) {
        // Ownership is taken out first, so the row has left the list, and ForEachCell no longer
        // reaches it, by the time its cells are deleted.
        std::unique_ptr<CRow> removed = std::move(*it);
        m_rows.erase(it);
        --m_rowCount;
        // Rows of 2 and 3 cells give 3 columns; removing the second row brings the count down to
        // 2.
        if (removed->cellCount >= m_columnCount)
            RecountColumns();
        DeleteRowCells(*removed);
        removed.reset();
        // The iterator may have named the erased row, namely when that row followed the current
        // one, so it is reset before the layout is updated.
        m_rowInsertion = m_rows.end();
        UpdateLayout();
    }
    // Whichever row was asked for, the last remaining row ends up current, with new cells going to
    // its end.
    m_rowInsertion = m_rows.end();
    if (!m_rows.empty())
        m_cellInsertion = m_rows.back()->cells.end();
}

void CTableLayoutCell::SetCurrentRow(ITableLayoutRow* row)
{
    // Returning here keeps the cell insertion point; selecting a different row moves it to the end
    // of that row.
    if (row == GetCurrentRow())
        return;
    auto it = std::find_if(m_rows.begin(), m_rows.end(), [row](const auto& r) { return r.get() == row; });
    if (it == m_rows.end())
        m_rowInsertion = m_rows.begin();
    else
        MakeCurrent(it);
}

ITableLayoutRow* CTableLayoutCell::GetCurrentRow() const { return CurrentRow(); }

// On refusal nothing is stored, so the child does not pass to the table even if owned is true.
ILayoutOptions* CTableLayoutCell::AddCell(ILayoutCell* child, const CLayoutOptions& options, bool owned)
{
    CRow* row = CurrentRow();
    if (!child || !row)
        return nullptr;
    // The cell goes in before m_cellInsertion. The counts are brought up to date before
    // AttachElement runs.
    auto it = row->cells.emplace(m_cellInsertion, child, options, owned);
    ++row->cellCount;
    m_columnCount = std::max(m_columnCount, row->cellCount);
    AttachElement(*it);
    return it->options.get();
}

void CTableLayoutCell::RemoveCell(ILayoutCell* child, bool deleteOwned)
{
    for (auto& row : m_rows) {
        auto it = std::find_if(row->cells.begin(), row->cells.end(),
                               [child](const CLayoutElement& element) { return element.child == child; });
        if (it == row->cells.end())
            continue;
        // Detaching needs the element, so it comes before the erase.
        DetachElement(*it, deleteOwned);
        row->cells.erase(it);
        --row->cellCount;
        // In the current row the insertion point may have been the erased cell, so it is moved to
        // the end. A removal in another row cannot affect it.
        if (row.get() == CurrentRow())
            m_cellInsertion = row->cells.end();
        UpdateLayout();
        return;
    }
}

// The next cell is added after child. Null means the start of the current row, and a child not
// found in the table means the end of the last row.
void CTableLayoutCell::SetInsertionCell(ILayoutCell* child)
{
    if (child == GetInsertionCell())
        return;
    if (!child) {
        if (CRow* row = CurrentRow())
            m_cellInsertion = row->cells.begin();
        return;
    }
    for (auto rowIt = m_rows.begin(); rowIt != m_rows.end(); ++rowIt) {
        auto& cells = (*rowIt)->cells;
        auto it = std::find_if(cells.begin(), cells.end(),
                               [child](const CLayoutElement& element) { return element.child == child; });
        if (it != cells.end()) {
            MakeCurrent(rowIt);
            m_cellInsertion = std::next(it);
            return;
        }
    }
    if (!m_rows.empty())
        MakeCurrent(std::prev(m_rows.end()));
}

// Null has several meanings here: no current row, an empty row, or an insertion point before the
// first cell.
ILayoutCell* CTableLayoutCell::GetInsertionCell() const
{
    CRow* row = CurrentRow();
    if (!row || row->cells.empty() || m_cellInsertion == row->cells.begin())
        return nullptr;
    return std::prev(CLayoutElements::const_iterator(m_cellInsertion))->child;
}

void CTableLayoutCell::Clear()
{
    for (auto& row : m_rows)
        DeleteRowCells(*row);
    m_rows.clear();
    // The old iterator may have named a destroyed row. With no rows left CurrentRow gives null,
    // which also keeps m_cellInsertion from being read.
    m_rowInsertion = m_rows.end();
    m_columnCount = 0;
    m_rowCount = 0;
    m_columnWidths.clear();
    m_rowHeights.clear();
    UpdateLayout();
}

void CTableLayoutCell::UpdateVisibility()
{
    ForEachCell([](CLayoutElement& element) { element.child->UpdateVisibility(); });
}

void CTableLayoutCell::SetAutoLayout(bool enable, bool now)
{
    // The children get false for now; the caller's value goes only to the table's own call, once
    // all children have been switched.
    ForEachCell([enable](CLayoutElement& element) { element.child->SetAutoLayout(enable, false); });
    CLayoutCell::SetAutoLayout(enable, now);
}

// Returns the table's own former state. The children's former states are dropped, which is why
// Place records them itself.
bool CTableLayoutCell::EnableEvents(bool enable)
{
    const bool previous = CLayoutCell::EnableEvents(enable);
    ForEachCell([enable](CLayoutElement& element) { element.child->EnableEvents(enable); });
    return previous;
}

// With update true the table is measured afresh and relative rows count as 0. Place passes false
// to add up the sizes it has just written, keeping the relative row heights it worked out.
void CTableLayoutCell::ComputeNaturalSize(bool update)
{
    // With a count of 0 the spacing term below would take one m_hSpacing off the width.
    if (m_columnCount == 0)
        return;
    m_columnWidths.assign(static_cast<std::size_t>(m_columnCount), 0);
    // Resized rather than assigned: the heights Place gave to relative rows must survive a recount
    // with update false.
    m_rowHeights.resize(static_cast<std::size_t>(m_rowCount), 0);
    std::int64_t height = static_cast<std::int64_t>(m_rowCount - 1) * m_vSpacing + 2 * static_cast<std::int64_t>(GetVMargin());
    std::size_t i = 0;
    for (auto& row : m_rows) {
        std::int32_t& rowHeight = m_rowHeights[i++];
        if (row->IsAutomatic())
            rowHeight = 0;
        std::size_t j = 0;
        for (CLayoutElement& element : row->cells) {
            // A hidden cell does not advance j, so the cells after it move one column to the left.
            if (!element.child->GetDisplay())
                continue;
            const C2DSize size = GetCellSize(element, update);
            if (j < m_columnWidths.size())
                m_columnWidths[j] = std::max(m_columnWidths[j], size.width);
            ++j;
            if (row->IsAutomatic())
                rowHeight = std::max(rowHeight, size.height);
        }
        if (row->options.fixedHeight >= 0)
            rowHeight = row->options.fixedHeight;
        else if (row->IsRelative() && update)
            rowHeight = 0;
        // Three rows with a spacing of 4 and a margin of 5 start at 2 * 4 + 2 * 5 = 18, to which
        // the row heights are added. Relative rows join in only on a recount from Place.
        if (!row->IsRelative() || (!update && row->options.relativeHeight != 0.0))
            height += rowHeight;
    }
    const std::int64_t width = static_cast<std::int64_t>(m_columnCount - 1) * m_hSpacing +
                               2 * static_cast<std::int64_t>(GetHMargin()) +
                               std::accumulate(m_columnWidths.begin(), m_columnWidths.end(), std::int64_t(0));
    SetNaturalSize(C2DSize(SaturateToInt(width), SaturateToInt(height)));
}

void CTableLayoutCell::Place(const C2DDoublePoint& origin, const C2DPoint& position)
{
    if (!IsDisplayed()) {
        ForEachCell([](CLayoutElement& element) { element.child->Place(C2DDoublePoint(0.0, 0.0), C2DPoint(0, 0)); });
        return;
    }
    StoreOrigin(origin);
    StorePosition(position, true);
    std::vector<char> eventsWereEnabled;
    // Events stay off while the children are resized and placed. The former states are kept in
    // visiting order, so cells must not be added or removed before they are restored at the end.
    ForEachCell([&](CLayoutElement& element) { eventsWereEnabled.push_back(element.child->EnableEvents(false) ? 1 : 0); });

    const auto countsMatch = [this] {
        return m_columnWidths.size() == static_cast<std::size_t>(m_columnCount) &&
               m_rowHeights.size() == static_cast<std::size_t>(m_rowCount);
    };
    if (!countsMatch())
        ComputeNaturalSize(true);
    if (countsMatch() && m_columnCount > 0) {
        const C2DSize size = GetSize();
        const std::int32_t contentWidth = SaturateToInt(static_cast<std::int64_t>(size.width) - 2 * static_cast<std::int64_t>(GetHMargin()));
        const std::int32_t contentHeight = SaturateToInt(static_cast<std::int64_t>(size.height) - 2 * static_cast<std::int64_t>(GetVMargin()));

        // Relative sizes and the flex of each column (the largest of its cells).
        std::vector<double> columnFlex(m_columnWidths.size(), 0.0);
        double rowFlexSum = 0.0;
        bool recompute = false;
        std::size_t i = 0;
        for (auto& row : m_rows) {
            if (row->IsRelative()) {
                // A relative height of 0.25 in a content height of 200 gives 50. It is set before
                // the row's cells are visited because their relative heights depend on it.
                m_rowHeights[i] = TruncateToInt(contentHeight * row->options.relativeHeight);
                recompute = true;
            }
            std::size_t j = 0;
            for (CLayoutElement& element : row->cells) {
                if (!element.child->GetDisplay())
                    continue;
                const C2DSize scaled = GetScaledSize(element);
                C2DSize wanted = scaled;
                if (element.options->GetRelativeWidthValue() >= 0)
                    wanted.width = TruncateToInt(contentWidth * element.options->GetRelativeWidthValue());
                ApplyRelativeHeight(wanted, *element.options, m_rowHeights[i]);
                if (wanted != scaled) {
                    SetScaledSize(element, wanted);
                    recompute = true;
                }
                // The flex starts at 0.0, so a column holding only negative flex values stays at
                // 0.
                if (j < columnFlex.size())
                    columnFlex[j] = std::max(columnFlex[j], element.options->GetFlexValue());
                ++j;
            }
            rowFlexSum += row->options.flex;
            ++i;
        }
        if (recompute)
            ComputeNaturalSize(false);

        // Row flex: spare height shared by the rows' weights, the rounding carried along.
        C2DSize natural = GetNaturalSize();
        std::vector<std::int32_t> rowGrowth(m_rowHeights.size(), 0);
        bool rowFlexed = false;
        if (size.height != natural.height) {
            // Spare height of 10 over three rows of flex 1 gives a unit of 3.33 and growths of 3,
            // 4 and 3, which add up to 10 thanks to the carry. A table smaller than its natural
            // height gives a negative unit, and the rows shrink.
            const double unit = rowFlexSum == 0.0 ? 0.0 : (static_cast<double>(size.height) - natural.height) / rowFlexSum;
            double carry = 0.0;
            i = 0;
            for (auto& row : m_rows) {
                if (row->options.flex != 0.0) {
                    const double v = unit * row->options.flex + carry;
                    rowGrowth[i] = RoundToInt(v);
                    m_rowHeights[i] = SaturateToInt(static_cast<std::int64_t>(m_rowHeights[i]) + rowGrowth[i]);
                    carry = v - rowGrowth[i];
                    rowFlexed = true;
                }
                ++i;
            }
        }

        // Column flex. A cell whose column has no positive flex (its own flex negative) gets no
        // share: the column's flex would divide by zero.
        const double totalColumnFlex = std::accumulate(columnFlex.begin(), columnFlex.end(), 0.0);
        const double columnUnit =
            totalColumnFlex == 0.0 ? 0.0 : (static_cast<double>(size.width) - natural.width) / totalColumnFlex;
        bool cellResized = false;
        i = 0;
        for (auto& row : m_rows) {
            // The carry restarts because each row spreads the same spare width over its own cells.
            double carry = 0.0;
            std::size_t j = 0;
            for (CLayoutElement& element : row->cells) {
                if (!element.child->GetDisplay())
                    continue;
                const C2DSize scaled = GetScaledSize(element);
                C2DSize wanted = scaled;
                const double flex = element.options->GetFlexValue();
                if (flex != 0.0 && j < columnFlex.size() && columnFlex[j] > 0.0) {
                    const double v = flex * columnUnit + carry;
                    const std::int32_t share = RoundToInt(v);
                    // With 100 spare and column flexes 1 and 3 the unit is 25. In the second
                    // column, 80 wide, a cell of flex 3 gets 75 + 80 = 155, and one of flex 1 gets
                    // 25 + 27 = 52.
                    wanted.width = SaturateToInt(static_cast<std::int64_t>(share) +
                                                 RoundToInt(m_columnWidths[j] * flex / columnFlex[j]));
                    carry = v - share;
                }
                // Applied a second time because row flex may have changed the row's height since
                // the first pass.
                ApplyRelativeHeight(wanted, *element.options, m_rowHeights[i]);
                if (wanted != scaled) {
                    SetScaledSize(element, wanted);
                    cellResized = true;
                }
                ++j;
            }
            ++i;
        }
        if (rowFlexed || cellResized) {
            ComputeNaturalSize(false);
            // Recounting resets automatic and fixed rows to their content: give them their flex
            // share back, or row flex would never reach the placement.
            std::int64_t grown = 0;
            i = 0;
            for (auto& row : m_rows) {
                // The recount leaves relative rows alone, so their growth is still in place: a row
                // of 50 grown to 60 would become 70 if it were added again.
                if (!row->IsRelative()) {
                    m_rowHeights[i] = SaturateToInt(static_cast<std::int64_t>(m_rowHeights[i]) + rowGrowth[i]);
                    grown += rowGrowth[i];
                }
                ++i;
            }
            natural = GetNaturalSize();
            // The natural height must include the growth, or the alignment below would hand out
            // the same spare height a second time.
            SetNaturalSize(C2DSize(natural.width, SaturateToInt(natural.height + grown)));
        }

        // Placement.
        natural = GetNaturalSize();
        std::int64_t x0 = 0;
        std::int64_t y = 0;
        if (size.height != natural.height)
            y += TableBoxOffset(GetInternalVAlign(), size.height, natural.height);
        if (size.width != natural.width)
            x0 += TableBoxOffset(GetInternalHAlign(), size.width, natural.width);
        i = 0;
        for (auto& row : m_rows) {
            std::int64_t x = x0;
            std::size_t j = 0;
            for (CLayoutElement& element : row->cells) {
                // Such cells are placed at zero and use up no column.
                if (!element.child->GetDisplay() || j >= m_columnWidths.size()) {
                    element.child->Place(C2DDoublePoint(0.0, 0.0), C2DPoint(0, 0));
                    continue;
                }
                const C2DSize scaled = GetScaledSize(element);
                const C2DPoint p(
                    SaturateToInt(x + TableBoxOffset(element.options->GetHAlign(), m_columnWidths[j], scaled.width)),
                    SaturateToInt(y + TableBoxOffset(element.options->GetVAlign(), m_rowHeights[i], scaled.height)));
                // The position passed on has its y relative to the row's top: a cell at 70 in a
                // row starting at 60 gets 10. Its x is not reduced in this way.
                element.child->Place(GetChildOrigin(p), C2DPoint(p.x, SaturateToInt(p.y - y)));
                x += static_cast<std::int64_t>(m_columnWidths[j]) + m_hSpacing;
                ++j;
            }
            y += static_cast<std::int64_t>(m_rowHeights[i]) + m_vSpacing;
            ++i;
        }
    }

    auto enabled = eventsWereEnabled.begin();
    ForEachCell([&](CLayoutElement& element) {
        // Only children whose events were on before are switched on again.
        if (*enabled++)
            element.child->EnableEvents(true);
    });
}

} // namespace Corvel::GUI::Layout
