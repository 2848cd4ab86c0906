/*
 * Two widgets the dialogs share. The spin box accepts any typed number but checks it against
 * separate limits, so a value outside them stays on screen and is flagged instead of cut off. The
 * radio group keeps its own selected index and runs OnClick only when that index really changes.
 */
#include "controls.h"

#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/fixed_colours.h"

namespace viewer {

// ---- LimitSpinBox ------------------------------------------------------------------------------

namespace {
// What the user may type: any number of up to five digits.
constexpr int kTypedMin = 0;
constexpr int kTypedMax = 99999;
}  // namespace

LimitSpinBox::LimitSpinBox(QWidget* parent) : QSpinBox(parent) {
  // The widget's own range stays wide, so typing is never stopped at the limits; only Valid and
  // SetValue use lo_ and hi_.
  setRange(kTypedMin, kTypedMax);
  lo_ = kTypedMin;
  hi_ = kTypedMax;
}

void LimitSpinBox::SetLimits(int lo, int hi) {
  lo_ = lo;
  // A reversed pair collapses to one value: SetLimits(50, 10) gives 50..50.
  hi_ = std::max(lo, hi);
}

void LimitSpinBox::SetValue(int value) { setValue(std::clamp(value, lo_, hi_)); }

bool LimitSpinBox::ShowValidity() {
  const bool ok = Valid();
  platform::showRefused(this, !ok);
  return ok;
}

// ---- RadioGroup ----------------------------------------------------------------------------------

RadioGroup::RadioGroup(QWidget* parent) : QGroupBox(parent) { new QVBoxLayout(this); }

// Existing buttons are reused and given the new texts. A shorter list leaves the extra buttons in
// place.
void RadioGroup::SetItems(const QStringList& texts) {
  for (int i = 0; i < texts.size(); ++i) {
    if (i < Count()) {
      Item(i)->setText(texts[i]);
      continue;
    }
    auto* item = new QRadioButton(texts[i], this);
    layout()->addWidget(item);
    items_.push_back(item);
    // Each lambda keeps its own i. The button being unchecked also fires toggled(false), which the
    // on test ignores.
    connect(item, &QRadioButton::toggled, this, [this, i](bool on) {
      if (!on || index_ == i) return;
      index_ = i;
      if (!silent_ && OnClick) OnClick();
    });
  }
}

void RadioGroup::SetItemIndex(int index) {
  if (index < 0 || index >= Count()) {
    // Clearing a selection that is already empty does nothing.
    if (index_ < 0) return;
    // Radio buttons of one group cannot all be cleared while exclusive.
    for (QRadioButton* item : items_) item->setAutoExclusive(false);
    for (QRadioButton* item : items_) item->setChecked(false);
    for (QRadioButton* item : items_) item->setAutoExclusive(true);
    index_ = -1;
    return;
  }
  Item(index)->setChecked(true);
}

void RadioGroup::SetItemIndexSilently(int index) {
  silent_ = true;
  SetItemIndex(index);
  silent_ = false;
}

}  // namespace viewer
