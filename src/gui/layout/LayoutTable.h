#pragma once

// A table of cells: rows with one height each, columns whose widths all rows share. Rows have a
// fixed height, a height relative to the table or are automatic, and may take a flex share of the
// spare height; cells keep their alignment, relative sizes and flex inside their table box.

#include "gui/layout/LayoutGroup.h"

namespace Corvel::GUI::Layout {

class ITableLayoutRow {
public:
    virtual void Remove() = 0;
    virtual ~ITableLayoutRow() = default;
};

struct CTableRowOptions {
    double relativeHeight = -1.0; // of the content height; negative = none
    std::int32_t fixedHeight = -1; // negative = none; wins over the relative height
    double flex = 0.0;
};

class CTableLayoutCell : public CBaseGroupLayoutCell {
public:
    CTableLayoutCell(std::int32_t width, std::int32_t height, std::int32_t hMargin, std::int32_t vMargin,
                     std::int32_t hSpacing, std::int32_t vSpacing);
    ~CTableLayoutCell() override;

    // The new row becomes the current row.
    ITableLayoutRow* AddRow(const CTableRowOptions& options);
    virtual void RemoveRow(ITableLayoutRow* row);
    // Null or a row of another table leaves no current row: AddCell is refused until AddRow.
    virtual void SetCurrentRow(ITableLayoutRow* row);
    virtual ITableLayoutRow* GetCurrentRow() const;

    // Cells go to the current row; refused (null) without one.
    ILayoutOptions* AddCell(ILayoutCell* child, const CLayoutOptions& options, bool owned) override;
    void RemoveCell(ILayoutCell* child, bool deleteOwned) override;
    void SetInsertionCell(ILayoutCell* child) override;
    ILayoutCell* GetInsertionCell() const override;
    void Clear() override;
    void UpdateVisibility() override;
    void Place(const C2DDoublePoint& origin, const C2DPoint& position) override;
    void SetAutoLayout(bool enable, bool now) override;
    bool EnableEvents(bool enable) override;
    void ComputeNaturalSize(bool update) override;

    std::int32_t GetColumnCount() const { return m_columnCount; }
    std::int32_t GetRowCount() const { return m_rowCount; }
    const std::vector<std::int32_t>& GetColumnWidths() const { return m_columnWidths; }
    const std::vector<std::int32_t>& GetRowHeights() const { return m_rowHeights; }

private:
    class CRow : public ITableLayoutRow {
    public:
        CRow(CTableLayoutCell& table, const CTableRowOptions& options) : table(table), options(options) {}
        void Remove() override { table.RemoveRow(this); }
        bool IsAutomatic() const { return options.fixedHeight < 0 && options.relativeHeight < 0; }
        bool IsRelative() const { return options.fixedHeight < 0 && options.relativeHeight >= 0; }

        CTableLayoutCell& table;
        CTableRowOptions options;
        CLayoutElements cells;
        std::int32_t cellCount = 0;
    };
    using CRows = std::list<std::unique_ptr<CRow>>;

    CRow* CurrentRow() const;
    void MakeCurrent(CRows::iterator row);
    void DeleteRowCells(CRow& row);
    void RecountColumns();
    template <class F>
    void ForEachCell(F&& visit);

    std::int32_t m_hSpacing;
    std::int32_t m_vSpacing;
    std::int32_t m_columnCount = 0;
    std::int32_t m_rowCount = 0;
    std::vector<std::int32_t> m_columnWidths;
    std::vector<std::int32_t> m_rowHeights;
    CRows m_rows;
    CLayoutElements::iterator m_cellInsertion;
    CRows::iterator m_rowInsertion;
};

} // namespace Corvel::GUI::Layout
