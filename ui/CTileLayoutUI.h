// A scrolling container that places its items in a grid of equal cells, row by row.
//
// Each cell is as large as the item size (or, when that is empty, the first item's own size);
// the number of columns is fixed by SetColumns (0: as many as the width holds). The rows are
// centred horizontally and scroll vertically.
#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QSize>

#include <vector>

namespace q5 {

class CTileLayoutUI : public QScrollArea {
    Q_OBJECT
    Q_CLASSINFO("q5kind", "TileLayout")
    Q_PROPERTY(int columns READ GetColumns WRITE SetColumns)
    Q_PROPERTY(QSize itemsize READ GetItemSize WRITE SetItemSize)

public:
    explicit CTileLayoutUI(QWidget* parent = nullptr);
    ~CTileLayoutUI() override;

    int GetCount() const { return static_cast<int>(items_.size()); }
    QWidget* GetItemAt(int index) const;
    int GetItemIndex(const QWidget* item) const;
    // Takes the item as the last one. Its controls join the window's notifications at once, or,
    // with attach false, when the caller hands them over with SkinManager::AttachControls.
    bool Add(QWidget* item, bool attach = true);
    // Removes the item at the index and deletes it (when control returns to the event loop).
    bool RemoveAt(int index);
    void RemoveAll();

    int GetColumns() const { return columns_; }
    void SetColumns(int columns);
    QSize GetItemSize() const { return itemSize_; }
    void SetItemSize(QSize size);

    // Vertical scroll position, 0 .. GetScrollRange().
    int GetScrollPos() const;
    int GetScrollRange() const;
    void SetScrollPos(int pos);

    // Scroll-bar arrows and the arrow keys move by one line.
    virtual int LineStep() const;
    virtual void LineUp();
    virtual void LineDown();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void Relayout();

private:
    static void Discard(QWidget* item);

    QWidget* content_;
    std::vector<QPointer<QWidget>> items_;
    int columns_ = 0;
    QSize itemSize_;
};

}  // namespace q5
