/*
 * Lays out item widgets as a centred grid inside a vertically scrolling area, with the items
 * parented to an inner content widget. items_ holds guarded pointers, so Relayout first drops
 * items destroyed elsewhere. It then takes the cell size from the set item size or from the first
 * item, and fits as many columns as the viewport allows unless a count is set. Finally it resizes
 * the content to cover every row. Adding, removing, resizing, showing and every setter end in
 * Relayout, and removed items are hidden and deleted later.
 */
#include "ui/CTileLayoutUI.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>

#include "ui/SkinManager.h"

namespace q5 {

CTileLayoutUI::CTileLayoutUI(QWidget* parent) : QScrollArea(parent), content_(new QWidget) {
    setFrameShape(QFrame::NoFrame);
    // Relayout sizes the content widget, not the scroll area, so the content height follows the
    // rows.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_->setObjectName(QStringLiteral("q5TileContent"));
    content_->setAutoFillBackground(false);
    setWidget(content_);
    viewport()->setAutoFillBackground(false);
}

CTileLayoutUI::~CTileLayoutUI() = default;

QWidget* CTileLayoutUI::GetItemAt(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return items_[static_cast<std::size_t>(index)];
}

int CTileLayoutUI::GetItemIndex(const QWidget* item) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i] == item) return static_cast<int>(i);
    }
    return -1;
}

bool CTileLayoutUI::Add(QWidget* item, bool attach) {
    // Null and duplicate items are refused. With attach, the skin manager attaches the item's
    // controls before it is shown.
    if (item == nullptr || GetItemIndex(item) >= 0) return false;
    item->setParent(content_);
    items_.emplace_back(item);
    if (attach) {
        if (SkinManager* manager = SkinManager::Of(this)) manager->AttachControls(item);
    }
    item->show();
    Relayout();
    return true;
}

bool CTileLayoutUI::RemoveAt(int index) {
    if (index < 0 || index >= GetCount()) return false;
    QWidget* item = GetItemAt(index);
    items_.erase(items_.begin() + index);
    Discard(item);
    Relayout();
    return true;
}

void CTileLayoutUI::RemoveAll() {
    std::vector<QPointer<QWidget>> items;
    // The swap empties items_ before any item is discarded, so the list is already empty while the
    // deletions are pending.
    items.swap(items_);
    for (auto& item : items) Discard(item.data());
    Relayout();
}

void CTileLayoutUI::Discard(QWidget* item) {
    if (item == nullptr) return;
    // The item leaves the list at once but is destroyed later: the removal may be asked for
    // from inside a notification that one of the item's own controls is sending.
    item->hide();
    item->setParent(nullptr);
    item->deleteLater();
}

void CTileLayoutUI::SetColumns(int columns) {
    columns_ = std::max(0, columns);
    Relayout();
}

void CTileLayoutUI::SetItemSize(QSize size) {
    itemSize_ = size;
    Relayout();
}

int CTileLayoutUI::GetScrollPos() const {
    return verticalScrollBar()->value();
}

int CTileLayoutUI::GetScrollRange() const {
    return verticalScrollBar()->maximum();
}

void CTileLayoutUI::SetScrollPos(int pos) {
    verticalScrollBar()->setValue(pos);
}

int CTileLayoutUI::LineStep() const {
    // One font line plus 8 px; it is refreshed on font or style changes and in every Relayout.
    return fontMetrics().height() + 8;
}

void CTileLayoutUI::LineUp() {
    SetScrollPos(GetScrollPos() - LineStep());
}

void CTileLayoutUI::LineDown() {
    SetScrollPos(GetScrollPos() + LineStep());
}

void CTileLayoutUI::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    Relayout();
}

void CTileLayoutUI::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    Relayout();
}

bool CTileLayoutUI::event(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        verticalScrollBar()->setSingleStep(LineStep());
    }
    return QScrollArea::event(event);
}

void CTileLayoutUI::Relayout() {
    items_.erase(std::remove_if(items_.begin(), items_.end(), [](auto& p) { return p.isNull(); }),
                 items_.end());
    verticalScrollBar()->setSingleStep(LineStep());
    const int viewWidth = viewport()->width();
    QSize cell = itemSize_;
    // With no item size set, the first item's current size becomes the cell for every item.
    if (cell.isEmpty() && !items_.empty()) cell = items_.front()->size();
    if (cell.isEmpty()) {
        content_->resize(viewWidth, 0);
        return;
    }
    int columns = columns_;
    // Example: a 500 px viewport with 120 px cells gives 4 columns. Then 10 items need (10+3)/4 =
    // 3 rows and use 480 px, starting at left = (500-480)/2 = 10.
    if (columns <= 0) columns = std::max(1, viewWidth / cell.width());
    const int count = GetCount();
    const int rows = (count + columns - 1) / columns;
    const int usedWidth = std::min(count, columns) * cell.width();
    const int left = std::max(0, (viewWidth - usedWidth) / 2);
    for (int i = 0; i < count; ++i) {
        QWidget* item = items_[static_cast<std::size_t>(i)];
        item->setGeometry(left + (i % columns) * cell.width(), (i / columns) * cell.height(),
                          cell.width(), cell.height());
    }
    // The content is at least as wide as the viewport; a fixed column count wider than the view
    // widens it instead.
    content_->resize(std::max(viewWidth, left + usedWidth), rows * cell.height());
}

}  // namespace q5
