/*
 * Sets up the cards tests. FakeVolumes installs itself as the program's volume list for as long as
 * it lives and puts the previous list back when destroyed. CardsProgram builds the forms, shows
 * the main window with the title timers set to zero, and destroys the forms afterwards. Tests call
 * start() first, since addPicture, select, tiView and sheet all reach through workspace globals
 * that CreateForms fills. addPicture writes a one-colour BMP under the test folder and opens it at
 * the end of the album.
 */
#include "cards_fixture.h"

#include <QApplication>
#include <QImage>

#include "cards/cards.h"
#include "cards/frmmltimg.h"
#include "cards/frmtiview.h"
#include "platform/testsupport/testsupport.h"
#include "workspace/flames.h"
#include "workspace/frmautosave.h"
#include "workspace/frmmain.h"
#include "workspace/frmtitle.h"
#include "workspace/program.h"
#include "workspace/sframe.h"

namespace cardstest {

namespace fs = std::filesystem;

// setVolumeList returns the list it replaces, which is kept so the destructor can restore it.
FakeVolumes::FakeVolumes() : previous_(cards::setVolumeList(this)) {}

FakeVolumes::~FakeVolumes() { cards::setVolumeList(previous_); }

std::string FakeVolumes::Add(const std::string& name, bool removable) {
  // Each volume is a real folder, so the code under test can make and check folders on it.
  const fs::path root = adtest::testDir() / "volumes" / name;
  fs::create_directories(root);
  list.push_back({root.string(), name, removable});
  return root.string();
}

CardsProgram::CardsProgram() : dir(adtest::testDir()) {}

CardsProgram::~CardsProgram() {
  // The watch timer is released before the forms are destroyed, so its callback no longer runs
  // against them.
  watch_.reset();
  workspace::DestroyForms();
}

void CardsProgram::start() {
  cards::RegisterCards();
  workspace::CreateForms();
  workspace::frmTitle->Timer1()->setInterval(0);  // the splash closes at once
  workspace::frmTitle->Timer2()->setInterval(0);
  workspace::frmMain->show();
  QApplication::setActiveWindow(workspace::frmMain);
  QCoreApplication::processEvents();
  // tiView() exists only after CreateForms, so this step comes last; a zero interval makes the
  // timer fire on the next event pass.
  tiView()->Timer1()->setInterval(0);
}

int CardsProgram::addPicture(int width, int height, QColor colour) {
  // The picture goes at index Count(); for example, the third picture added gets index 2 and is
  // written as p2.bmp.
  const int index = workspace::Flames->Count();
  QImage img(width, height, QImage::Format_RGB32);
  img.fill(colour);
  const fs::path path = dir / "pictures" / ("p" + std::to_string(index) + ".bmp");
  fs::create_directories(path.parent_path());
  EXPECT_TRUE(img.save(QString::fromStdString(path.string()), "BMP"));
  EXPECT_TRUE(workspace::frmMain->OpenFile(path.string(), index));
  return index;
}

void CardsProgram::select(const std::vector<int>& indices) {
  workspace::Flames->SelectAll(false);
  for (int i : indices) workspace::Flames->Cell(i)->Select(true);
  workspace::Flames->CountSelected();
}

cards::TfrmTiView* CardsProgram::tiView() const { return qobject_cast<cards::TfrmTiView*>(workspace::frmTiView); }

cards::TfrmMltImg* CardsProgram::sheet() const { return qobject_cast<cards::TfrmMltImg*>(workspace::frmMltImg); }

// A zero-delay single shot runs from whichever event loop turns next, so it can answer a modal
// window that a following call opens.
void CardsProgram::soon(std::function<void()> f) { QTimer::singleShot(0, std::move(f)); }

void CardsProgram::closeResultsWhenShown() {
  watch_ = std::make_unique<QTimer>();
  watch_->setInterval(5);
  QObject::connect(watch_.get(), &QTimer::timeout, [this] {
    // Polled every 5 ms, because a modal window blocks the test's own code until it is closed.
    if (workspace::frmAutoSave && workspace::frmAutoSave->isShownModally()) {
      ++resultsShown;
      workspace::frmAutoSave->closeForm();
    }
  });
  watch_->start();
}

std::vector<std::string> texts(const platform::ScriptedMessageBoxes& boxes) {
  std::vector<std::string> out;
  for (const auto& b : boxes.shown()) out.push_back(b.text);
  return out;
}

}  // namespace cardstest
