/*
 * Shows one album record's properties in a read-only modal dialog. FormCreate loads the texts;
 * FormShow reads the record at Index from the global Flames and fills the labels, or clears them
 * all when there is no such record. The helpers turn the record's raw fields into display text.
 */
#include "frmimgprop.h"

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>

#include "engine/flame_info.h"
#include "flames.h"
#include "engine/lang.h"
#include "program.h"
#include "toolkit/com/qm6com.h"
#include "ui_frmimgprop.h"

namespace workspace {

TfrmImgProp::TfrmImgProp() : ui_(std::make_unique<Ui::frmImgProp>()) {
  ui_->setupUi(this);
  setBorderStyle(platform::BorderStyle::Dialog);
  setFormPosition(platform::FormPosition::OwnerCenter);
}

TfrmImgProp::~TfrmImgProp() = default;

QLabel* TfrmImgProp::Value(const char* name) const { return component<QLabel>(QString::fromLatin1(name)); }

void TfrmImgProp::FormCreate() {
  engine::Lang->ApplyCaptions(this);
  title_ = engine::Lang->GetMsg("TI_IMGPROP");
  setWindowTitle(title_);
  unknownText_ = engine::Lang->GetMsg("LBL_UN");
  noneText_ = engine::Lang->GetMsg("LBL_NONE");
}

void TfrmImgProp::FormShow() {
  // The title counts from 1, so Index 4 reads "Image005 ".
  setWindowTitle(title_ + " [ Image" + QString::asprintf("%03d ", Index + 1) + " ]");
  const engine::FlameInfo* r = Flames ? Flames->Record(Index) : nullptr;
  if (!r) {
    for (QLabel* l : {ui_->lblWidthV, ui_->lblHeightV, ui_->lblTypeV, ui_->lblFileTimeV, ui_->lblTimecodeV, ui_->lblFSizeV})
      l->clear();
    return;
  }
  ui_->lblWidthV->setText(QString::number(r->width));
  ui_->lblHeightV->setText(QString::number(r->height));
  ui_->lblTypeV->setText(TypeName(r->type));
  ui_->lblFileTimeV->setText(FileTimeText(r->sourceTime));
  ui_->lblTimecodeV->setText(TimecodeText(*r));
  ui_->lblFSizeV->setText(FormatSize(r->sourceSize));
}

QString TfrmImgProp::FormatSize(uint32_t n) {
  // Up to and including 1024 bytes the size is shown in bytes, so 1024 gives "1024B"; 1536 gives 1
  // KB with 512 / 102 = 5 tenths, "1.5KB".
  if (n <= 1024) return QString::number(n) + "B";
  // The tenth is cut to 9: a remainder of 1020 to 1023 bytes would otherwise show ".10".
  if (n <= 1048576) return QString("%1.%2KB").arg(n / 1024).arg(std::min<uint32_t>(n % 1024 / 102, 9));
  // Example: 1572864 bytes gives 1 MB with 524288 / 104857 = 5 tenths, "1.5MB".
  return QString("%1.%2MB").arg(n / 1048576).arg(std::min<uint32_t>(n % 1048576 / 104857, 9));
}

QString TfrmImgProp::TypeName(uint16_t type) const {
  // Each name covers a run of picture types.
  struct Family {
    uint16_t first, last;
    const char* name;
  };
  static constexpr Family kFamilies[] = {
      {QM_TYPE_BMP, QM_TYPE_BMP_RLE8, "BMP"},          {QM_TYPE_JPEG, QM_TYPE_JPEG_PROGRESSIVE, "JPEG"},
      {QM_TYPE_JPEG_EXIF, QM_TYPE_JPEG_EXIF, "JPEG"},  {QM_TYPE_GIF87, QM_TYPE_GIF89, "GIF"},
      {QM_TYPE_TIFF, QM_TYPE_TIFF_OTHER, "TIFF"},      {QM_TYPE_PNG, QM_TYPE_PNG, "PNG"},
      {QM_TYPE_FPX, QM_TYPE_FPX_LAST, "FPX"},          {QM_TYPE_PCX, QM_TYPE_PCX, "PCX"},
      {engine::kTypeDvFrame, engine::kTypeDvFrame, "DV"},              {engine::kTypeYuvFrame, engine::kTypeYuvFrame, "YUV"},
  };
  for (const Family& f : kFamilies) {
    // Ranges are inclusive, and the first family that matches gives the name.
    if (type >= f.first && type <= f.last) return f.name;
  }
  return unknownText_;
}

QString TfrmImgProp::FileTimeText(engine::FileTime time) {
  // The time divided by 1000000 is taken as milliseconds since the Unix epoch.
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(time / 1000000).toLocalTime();
  const QLocale locale = QLocale::system();
  // The locale's long time without its time zone.
  QString timeFormat = locale.timeFormat(QLocale::LongFormat);
  // Drops the runs of "t" (Qt's time-zone fields) and collapses the leftover spaces.
  timeFormat = timeFormat.remove(QRegularExpression("\\bt+\\b")).simplified();
  return locale.toString(local.date(), QLocale::ShortFormat) + " " + locale.toString(local.time(), timeFormat);
}

QString TfrmImgProp::TimecodeText(const engine::FlameInfo& record) const {
  if (record.type != engine::kTypeDvFrame) return noneText_;
  // The time code ends at its first NUL, or at the array's end when it has none.
  const auto end = std::find(record.timeCode.begin(), record.timeCode.end(), '\0');
  return QString::fromLatin1(record.timeCode.data(), static_cast<qsizetype>(end - record.timeCode.begin()));
}

}  // namespace workspace
