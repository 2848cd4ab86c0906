/*
 * Lets the user pick a movie compressor. The Qt implementation lists every compressor by its
 * translated name in a non-editable QInputDialog, preselects the given codec, and writes back the
 * one chosen. compressorDialogs() hands out whatever the Replaceable holder holds, and
 * setCompressorDialogs passes another one to it.
 */
#include "exporters/compressor_dialog.h"

#include <QInputDialog>
#include <QStringList>

#include "exporters/avi_writer.h"
#include "platform/replaceable.h"
#include "engine/lang.h"
#include "workspace/program.h"

namespace exporters {

namespace {

class QtCompressorDialogs final : public CompressorDialogs {
 public:
  bool choose(QWidget* owner, uint32_t& codec) override {
    const auto& list = MovieCompressors();
    QStringList names;
    int current = 0;
    for (size_t i = 0; i < list.size(); ++i) {
      // Without a language, the message key itself is shown.
      names << (engine::Lang ? engine::Lang->GetMsg(list[i].nameKey) : QString(list[i].nameKey));
      if (list[i].codec == codec) current = static_cast<int>(i);
    }
    // The movie dialog's chooser: its title, and a label that says what is chosen.
    const QString title = engine::Lang ? engine::Lang->GetMsg("TI_MOVIE") : QString();
    const QString label = engine::Lang ? engine::Lang->GetMsg("MV_COMP_CHOICE") : QString();
    bool ok = false;
    const QString chosen = QInputDialog::getItem(owner, title, label, names, current, false, &ok);
    // The choice is mapped back by its name; a cancel leaves `codec` as it was.
    const auto index = names.indexOf(chosen);
    if (!ok || index < 0) return false;
    codec = list[static_cast<size_t>(index)].codec;
    return true;
  }
};
platform::Replaceable<CompressorDialogs, QtCompressorDialogs> g_compressorDialogs;

}  // namespace

CompressorDialogs& compressorDialogs() { return g_compressorDialogs.get(); }
CompressorDialogs* setCompressorDialogs(CompressorDialogs* dialogs) { return g_compressorDialogs.install(dialogs); }

}  // namespace exporters
