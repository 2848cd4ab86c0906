/*
 * Keeps the album's items in two parallel fixed arrays, records and cells, filled densely from
 * slot 0 to count_ - 1, and lays the cells out in a grid on the scroll box's content, with a
 * column count taken from the view's width. Items come in only through AddItem at the end.
 * Deletion marks the selected items, optionally removes their files, compacts the survivors with
 * MoveItem and frees the tail. CountSelected caches the selection's count and bounds, and callers
 * rerun it after changing cell selection, since SelectInRect does not. columns_ holds the column
 * count the cells were last placed with, so Relayout re-places them only when the width changes
 * that count.
 */
#include "flames.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

#include "platform/fixed_colours.h"
#include "sframe.h"

namespace workspace {

// Shared by every cell and starting as "nothing pressed", so a press on one cell is visible to all
// the others.
int IFlames::PressedIndex = IFlames::kNotPressed;

IFlames::IFlames(QScrollArea* owner, GridHost* host) : owner_(owner), host_(host) {
  // A scroll area without a widget gets an empty one, because content() and every cell created
  // later sit on owner_->widget(); with resizing off, UpdateExtent alone decides the content's
  // size.
  if (!owner_->widget()) owner_->setWidget(new QWidget);
  owner_->setWidgetResizable(false);
  // The cells lie on white, whatever the desktop's colour scheme.
  platform::setFixedColours(content(), Qt::white, Qt::black);
}

IFlames::~IFlames() {
  // RemoveLast returns -1 once the album is empty, so this loop runs exactly once per item. Each
  // pass still sees the earlier items, so a file named by several items is removed only when its
  // last holder goes.
  while (RemoveLast() >= 0) {
  }
}

QWidget* IFlames::content() const { return owner_->widget(); }

engine::FlameInfo* IFlames::Record(int index) const {
  // Any index outside 0..count_-1, Count() included, gives nullptr rather than touching an empty
  // slot.
  return index >= 0 && index < count_ ? records_[static_cast<size_t>(index)].get() : nullptr;
}

SFrame* IFlames::Cell(int index) const {
  return index >= 0 && index < count_ ? cells_[static_cast<size_t>(index)].get() : nullptr;
}

void IFlames::SetShadowPicture(const QPixmap& picture) {
  shadow_ = picture;
  // shadow_ is kept as well, so cells created later by AddItem get the same picture.
  for (int i = 0; i < count_; ++i) cells_[static_cast<size_t>(i)]->SetShadow(shadow_);
}

// ---- layout -----------------------------------------------------------------------------

int IFlames::ColumnsForWidth() const { return std::max(1, owner_->viewport()->width() / kCellPitchX); }

int IFlames::CellPos(int index, QPoint& pos) const {
  const int columns = ColumnsForWidth();
  // Example: a view 500 pixels wide gives 500 / 118 = 4 columns; index 9 is then column 1, row 2,
  // at (1 x 118 + 3, 2 x 108 + 3) = (121, 219).
  pos = QPoint(index % columns * kCellPitchX + kMargin, index / columns * kCellPitchY + kMargin);
  return columns;
}

void IFlames::PlaceCell(int index) {
  QPoint pos;
  // Records the column count actually used, which Relayout compares against the current width.
  columns_ = CellPos(index, pos);
  cells_[static_cast<size_t>(index)]->ShowAt(pos.x(), pos.y());
}

void IFlames::PlaceItem(int index) {
  if (index < 0 || index >= count_) return;
  PlaceCell(index);
  UpdateExtent();
  // Lets pending events run before returning, so the newly placed cell can show while a caller
  // keeps adding items.
  QCoreApplication::processEvents();
}

void IFlames::ShowItems(int first, int last) {
  if (first < 0 || last < first || last >= count_) return;
  // A point in the middle of a cell, with margins that reach its edges.
  auto show = [this](int index) {
    QPoint pos;
    CellPos(index, pos);
    const int w = SFrame::kWidth, h = SFrame::kHeight;
    // ensureVisible takes a point and margins around it: the centre plus a margin of w - w/2
    // reaches the cell's far edge even when the width is odd.
    owner_->ensureVisible(pos.x() + w / 2, pos.y() + h / 2, w - w / 2, h - h / 2);
  };
  // The last first: the first then comes into view, whatever fits of the rest.
  show(last);
  show(first);
}

void IFlames::Relayout() {
  if (count_ > 0 && ColumnsForWidth() != columns_) {
    // Every position changes with the column count, so the view returns to the top before the
    // cells are re-placed.
    owner_->verticalScrollBar()->setValue(0);
    for (int i = 0; i < count_; ++i) PlaceCell(i);
  }
  UpdateExtent();
}

// The content covers the view and every cell, so the scroll range reaches the last row
// and a press anywhere in the view lands on the content.
void IFlames::UpdateExtent() {
  // Before any cell is placed, columns_ is 0 and the width decides. Example: 9 items in 4 columns
  // give (9 + 3) / 4 = 3 rows and a needed height of 3 x 108 + 3 = 327.
  const int columns = count_ > 0 && columns_ > 0 ? columns_ : ColumnsForWidth();
  const int rows = (count_ + columns - 1) / columns;
  const QSize view = owner_->viewport()->size();
  // An empty album needs no height, so the view's size alone sets the content's size.
  const QSize need(columns * kCellPitchX, rows > 0 ? rows * kCellPitchY + kMargin : 0);
  const QSize size = need.expandedTo(view);
  if (content()->size() != size) content()->resize(size);
}

// ---- items --------------------------------------------------------------------------------

bool IFlames::AddItem(int index, const std::string& thumbPath) {
  // Only the next free slot is accepted, which keeps the slots dense; kAlbumLimit is the size of
  // both arrays.
  if (index != count_ || index >= engine::kAlbumLimit) return false;
  const auto slot = static_cast<size_t>(index);
  records_[slot] = std::make_unique<engine::FlameInfo>();
  cells_[slot] = std::make_unique<SFrame>(content(), *this);
  SFrame& cell = *cells_[slot];
  cell.SetIndex(index);
  cell.LoadPicture(thumbPath);
  cell.SetShadow(shadow_);
  // count_ rises before placing, so UpdateExtent counts the new cell's row.
  ++count_;
  PlaceCell(index);
  UpdateExtent();
  return true;
}

bool IFlames::MoveItem(int target, int source) {
  if (source < 0 || source >= count_ || target < 0 || target > count_ || target >= engine::kAlbumLimit) return false;
  // A target at the end first becomes an empty item with no thumbnail, and then takes the source's
  // picture and record.
  if (target == count_ && !AddItem(target, {})) return false;
  const auto t = static_cast<size_t>(target), s = static_cast<size_t>(source);
  if (t != s) {
    cells_[t]->CopyPicture(*cells_[s]);
    // After the copy the target names the same thumbnail and working files as the source, which
    // DeleteItemFiles has to take into account.
    CopyRecord(*records_[t], *records_[s]);
  }
  cells_[t]->Select(false);
  return true;
}

void IFlames::CopyRecord(engine::FlameInfo& target, const engine::FlameInfo& source) { target = source; }

void IFlames::FreeSlot(int index) {
  const auto slot = static_cast<size_t>(index);
  cells_[slot].reset();
  records_[slot].reset();
}

bool IFlames::DeleteSelected(bool deleteFiles) {
  // Recounts first, since cell selection may have changed without a recount.
  CountSelected();
  if (count_ < 1 || selCount_ <= 0) return false;
  // The leaving flags are taken before any file goes. DeleteItemFiles can then remove a file that
  // only leaving items name, and keep one that a staying item also names.
  std::vector<bool> leaving(static_cast<size_t>(count_));
  for (int i = 0; i < count_; ++i) leaving[static_cast<size_t>(i)] = cells_[static_cast<size_t>(i)]->selected();
  if (deleteFiles) {
    for (int i = 0; i < count_; ++i) {
      if (leaving[static_cast<size_t>(i)]) DeleteItemFiles(i, &leaving);
    }
  }
  // Unselected items move down over the gaps, in order.
  if (selCount_ < count_) {
    // Example: 5 items with 1 and 3 selected: item 0 stays, 2 moves to 1, 4 moves to 2; slots 3
    // and 4 are then freed and the count becomes 3.
    int write = 0;
    for (int i = 0; i < count_; ++i) {
      if (leaving[static_cast<size_t>(i)]) continue;
      if (i != write) MoveItem(write, i);
      ++write;
    }
  }
  // The last selCount_ slots now hold only stale copies or leaving items, so they are freed.
  for (int i = count_ - selCount_; i < count_; ++i) FreeSlot(i);
  count_ -= selCount_;
  CountSelected();
  UpdateExtent();
  return true;
}

namespace {
// Removes a file (never a folder). A file that is gone is gone at once here, so there
// is nothing to wait for; one that cannot be removed stays until the work folder is
// cleaned at shut-down.
void removeFile(const std::string& path) {
  // The result of unlink is not checked.
  if (!path.empty()) ::unlink(path.c_str());
}
}  // namespace

void IFlames::DeleteItemFiles(int index, const std::vector<bool>* leaving) {
  const engine::FlameInfo* r = Record(index);
  if (!r) return;
  // The thumbnail and the working copy are judged separately; an empty path is skipped.
  for (const std::string* path : {&r->thumbPath, &r->workPath}) {
    if (path->empty()) continue;
    bool namedElsewhere = false;
    for (int j = 0; j < count_ && !namedElsewhere; ++j) {
      // The item itself and the items also leaving do not protect a file.
      if (j == index || (leaving && (*leaving)[static_cast<size_t>(j)])) continue;
      const engine::FlameInfo& other = *records_[static_cast<size_t>(j)];
      // Either path of another item counts, so a file used as one item's thumbnail and another's
      // working copy is kept.
      namedElsewhere = other.thumbPath == *path || other.workPath == *path;
    }
    if (!namedElsewhere) removeFile(*path);
  }
}

int IFlames::RemoveLast() {
  if (count_ == 0) return -1;
  // With no leaving list, every earlier item still protects the files it names.
  DeleteItemFiles(count_ - 1);
  FreeSlot(count_ - 1);
  --count_;
  CountSelected();
  UpdateExtent();
  // Example: 3 items leave 2 and return 1; a single item leaves none and returns -1, just as an
  // empty album does.
  return count_ - 1;
}

// ---- selection -------------------------------------------------------------------------------

void IFlames::SelectRange(int a, int b) {
  // The two ends may come in either order, so an anchor after the clicked item works too.
  const int lo = std::min(a, b), hi = std::max(a, b);
  for (int i = 0; i < count_; ++i) cells_[static_cast<size_t>(i)]->Select(i >= lo && i <= hi);
  CountSelected();
}

void IFlames::SelectAll(bool on) {
  for (int i = 0; i < count_; ++i) cells_[static_cast<size_t>(i)]->Select(on);
  CountSelected();
}

void IFlames::CountSelected() {
  // The sentinels lie above and below every index so that min and max narrow them; with nothing
  // selected they stay as they are.
  firstSel_ = kNoFirst;
  lastSel_ = kNoLast;
  selCount_ = 0;
  for (int i = 0; i < count_; ++i) {
    if (!cells_[static_cast<size_t>(i)]->selected()) continue;
    ++selCount_;
    firstSel_ = std::min(firstSel_, i);
    lastSel_ = std::max(lastSel_, i);
  }
}

int IFlames::PrevSelected(int index) const {
  // Searches only down to the cached first selection. It returns index itself when nothing earlier
  // is selected, so a caller detects "none" by equality.
  for (int i = index - 1; i >= firstSel_ && i >= 0; --i) {
    if (i < count_ && cells_[static_cast<size_t>(i)]->selected()) return i;
  }
  return index;
}

int IFlames::NextSelected(int index) const {
  // The mirror of PrevSelected, bounded by the cached last selection.
  for (int i = index + 1; i <= lastSel_ && i < count_; ++i) {
    if (i >= 0 && cells_[static_cast<size_t>(i)]->selected()) return i;
  }
  return index;
}

bool IFlames::IsCentreInside(int index, int left, int top, int right, int bottom) const {
  const SFrame* cell = Cell(index);
  if (!cell) return false;
  const QRect g = cell->panel()->geometry();
  const int cx = g.left() + g.width() / 2, cy = g.top() + g.height() / 2;
  // The comparisons are strict: a centre lying exactly on the rectangle's edge is not inside.
  return left < cx && cx < right && top < cy && cy < bottom;
}

void IFlames::SelectInRect(int left, int top, int right, int bottom) {
  for (int i = 0; i < count_; ++i) cells_[static_cast<size_t>(i)]->Select(IsCentreInside(i, left, top, right, bottom));
}

int IFlames::IndexAt(QPoint globalPos) const {
  // Cell geometries are in content coordinates, so mapping into the content makes the scroll
  // position irrelevant.
  const QPoint p = content()->mapFromGlobal(globalPos);
  for (int i = 0; i < count_; ++i) {
    const QRect g = cells_[static_cast<size_t>(i)]->panel()->geometry();
    if (g.left() < p.x() && p.x() < g.left() + g.width() && g.top() < p.y() && p.y() < g.top() + g.height())
      return i;
  }
  return -1;
}

void IFlames::DragAutoScroll(QPoint globalPos, platform::Clock& clock) {
  QScrollBar* bar = owner_->verticalScrollBar();
  // Without a visible vertical bar there is nothing to scroll.
  if (!bar->isVisible()) return;
  const int y = owner_->viewport()->mapFromGlobal(globalPos).y();
  const int height = owner_->viewport()->height();
  // A pointer above or below the view does not scroll it.
  if (y < 0 || y > height) return;
  const uint64_t now = clock.ticksMs();
  // haveScrolled_ lets the first scroll through regardless of the clock; later ones wait at least
  // 30 ms.
  if (haveScrolled_ && now - lastScrollMs_ < 30) return;
  const int pos = bar->value(), range = bar->maximum();
  int next;
  // The step grows towards the edge. Example: y = 5 gives 20 - 5 = 15 pixels up; in a view 400
  // high, y = 395 gives 15 down. Both are clamped to the bar's range.
  if (y < 21 && pos > 0) {
    const int step = 20 - y;
    next = pos <= step ? 0 : pos - step;
  } else if (y > height - 20 && pos < range) {
    const int step = y - (height - 20);
    next = pos + step < range ? pos + step : range;
  } else {
    return;
  }
  bar->setValue(next);
  lastScrollMs_ = now;
  haveScrolled_ = true;
}

}  // namespace workspace
