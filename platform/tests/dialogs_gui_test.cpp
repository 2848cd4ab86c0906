/*
 * Drives the real Qt message box and file dialog through messageBoxes() and FileDialog, acting in
 * each as a user would. onNextDialog schedules the action before the blocking call, so the action
 * runs inside that call's modal loop and ends the dialog. The checks after the call read what the
 * action recorded. The message box cases check the text, title, icon, buttons, owner and answer
 * for clicks and keys, and the file dialog cases check the options handed to Qt and the paths
 * given back.
 */
#include "platform/dialogs.h"
#include "platform/testsupport/testsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

using namespace platform;

namespace {
// Runs `act` on the modal dialog that the next call opens, as a user would.
template <class Dialog>
void onNextDialog(std::function<void(Dialog*)> act) {
  // A zero-delay timer fires only once an event loop runs, here the modal loop of the dialog the
  // next call opens, so it must be set before that call.
  QTimer::singleShot(0, [act] {
    auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    // With no modal dialog of the expected type, the test fails and closes whatever modal widget
    // is up, so the blocking call returns instead of waiting forever.
    if (!d) {
      ADD_FAILURE() << "no dialog shown";
      if (QWidget* w = QApplication::activeModalWidget()) w->close();
      return;
    }
    act(d);
  });
}
}  // namespace

TEST(Dialogs, QtMessageBoxShowsTheBoxAsAsked) {
  // Each case gives the buttons and icon asked for, the Qt icon expected, what the user does and
  // the answer expected: Escape gives Ok on an Ok box and No on a question, while Return gives
  // Yes.
  struct Case {
    MsgButtons buttons;
    MsgIcon icon;
    QMessageBox::Icon qicon;
    std::function<void(QMessageBox*)> user;
    MsgAnswer answer;
  } cases[] = {
      {MsgButtons::Ok, MsgIcon::Stop, QMessageBox::Critical,
       [](QMessageBox* b) { b->button(QMessageBox::Ok)->click(); }, MsgAnswer::Ok},
      {MsgButtons::Ok, MsgIcon::Warning, QMessageBox::Warning,
       [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, MsgAnswer::Ok},
      {MsgButtons::Ok, MsgIcon::Information, QMessageBox::Information,
       [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Return); }, MsgAnswer::Ok},
      {MsgButtons::YesNo, MsgIcon::Question, QMessageBox::Question,
       [](QMessageBox* b) { b->button(QMessageBox::Yes)->click(); }, MsgAnswer::Yes},
      {MsgButtons::YesNo, MsgIcon::Question, QMessageBox::Question,
       [](QMessageBox* b) { b->button(QMessageBox::No)->click(); }, MsgAnswer::No},
      {MsgButtons::YesNo, MsgIcon::Question, QMessageBox::Question,
       [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, MsgAnswer::No},
      {MsgButtons::YesNo, MsgIcon::Question, QMessageBox::Question,
       [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Return); }, MsgAnswer::Yes},
  };
  QWidget owner;
  owner.show();
  for (const auto& c : cases) {
    // Markup and a line break in the text, together with the plain-text format checked below, show
    // that the text is shown as it stands.
    const std::string text = "Replace <b>IMAGE001.JPG</b>?\nIt exists.";
    QString seenText, seenTitle;
    int seenButtons = 0;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    QWidget* parent = nullptr;
    // The case is copied into the action; the seen values are captured by reference and filled
    // before show returns.
    onNextDialog<QMessageBox>([&, c](QMessageBox* b) {
      seenText = b->text();
      seenTitle = b->windowTitle();
      seenButtons = b->standardButtons();
      seenIcon = b->icon();
      format = b->textFormat();
      parent = b->parentWidget();
      c.user(b);
    });
    EXPECT_EQ(messageBoxes().show(&owner, text, "Album Desk", c.buttons, c.icon), c.answer);
    EXPECT_EQ(seenText.toStdString(), text);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(seenTitle, "Album Desk");
    EXPECT_EQ(seenIcon, c.qicon);
    EXPECT_EQ(parent, &owner);
    EXPECT_EQ(seenButtons, c.buttons == MsgButtons::Ok ? int(QMessageBox::Ok)
                                                       : int(QMessageBox::Yes | QMessageBox::No));
  }
}

TEST(Dialogs, QtFileDialogGetsTheOptionsAndGivesTheChoice) {
  // Without native dialogs the dialog is Qt's own widget, so its name field can be found as
  // "fileNameEdit".
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  std::string dir = adtest::testDir().string();
  adtest::writeFile(dir + "/a.jpg", "a");
  adtest::writeFile(dir + "/b.jpg", "b");

  // Save: filter, folder, proposed name, default extension, no overwrite question.
  FileDialog save(FileDialogOptions::Mode::Save);
  save.options.initialDir = dir;
  save.options.fileName = "ALBUM001.qla";
  // Pairs of label and pattern; the check below shows Qt receiving "Albums (*.qla)" and "All (*)".
  save.options.filter = "Albums(*.qla)|*.qla|All|*.*";
  save.options.defaultExt = "qla";
  onNextDialog<QFileDialog>([&](QFileDialog* d) {
    EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(d->fileMode(), QFileDialog::AnyFile);
    EXPECT_TRUE(d->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(d->nameFilters(), QStringList({"Albums (*.qla)", "All (*)"}));
    EXPECT_EQ(d->directory().absolutePath().toStdString(), dir);
    EXPECT_EQ(d->defaultSuffix(), "qla");
    auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "ALBUM001.qla");
    // DontConfirmOverwrite means accepting an existing name brings up no question that would block
    // the action.
    edit->setText("a.jpg");  // an existing name: no question of the dialog's own
    static_cast<QDialog*>(d)->accept();
  });
  ASSERT_TRUE(save.execute(nullptr));
  // The chosen name comes back joined to the folder shown.
  EXPECT_EQ(save.fileName, dir + "/a.jpg");

  onNextDialog<QFileDialog>([&](QFileDialog* d) {
    d->findChild<QLineEdit*>("fileNameEdit")->setText("trip");
    static_cast<QDialog*>(d)->accept();
  });
  ASSERT_TRUE(save.execute(nullptr));
  // A name typed without an extension gets defaultExt: "trip" becomes "trip.qla".
  EXPECT_EQ(save.fileName, dir + "/trip.qla");

  // Open with several files.
  FileDialog open(FileDialogOptions::Mode::OpenMany);
  open.options.initialDir = dir;
  open.options.filter = "Pictures|*.*";
  onNextDialog<QFileDialog>([&](QFileDialog* d) {
    EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFiles);
    // Several names are typed quoted and separated by spaces; they come back as full paths in the
    // order typed.
    d->findChild<QLineEdit*>("fileNameEdit")->setText("\"a.jpg\" \"b.jpg\"");
    static_cast<QDialog*>(d)->accept();
  });
  ASSERT_TRUE(open.execute(nullptr));
  EXPECT_EQ(open.files, std::vector<std::string>({dir + "/a.jpg", dir + "/b.jpg"}));

  // Cancelled.
  FileDialog one(FileDialogOptions::Mode::Open);
  onNextDialog<QFileDialog>([&](QFileDialog* d) {
    EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFile);
    d->reject();
  });
  // A rejected dialog makes execute return false and leaves fileName empty.
  EXPECT_FALSE(one.execute(nullptr));
  EXPECT_TRUE(one.fileName.empty());
}

// A home folder whose name is not UTF-8: Qt cannot name it, so its dialog cannot list it.
// The dialog opens in the nearest folder it can list, with the rest of the way to the
// proposed file in its name field; the proposal taken as it stands, or a name the user
// gives in the home folder ("~/..."), comes back byte for byte. Qt keeps its dialog's
// settings in the real configuration folder, and makes no folder of the name it shows.
TEST(Dialogs, QtFileDialogKeepsTheBytesOfAHomeNotInUtf8) {
  // The byte \xe9 on its own is not valid UTF-8, so the home folder and its Bur\xe9au folder
  // cannot be named by a QString.
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  const std::filesystem::path top = adtest::testDir() / "users";
  const std::string home = (top / "caf\xe9").string();
  const std::string desk = home + "/Bur\xe9" "au";
  std::filesystem::create_directories(desk);
  std::filesystem::create_directories(home + "/Documents/ZEB");
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  FileDialog save(FileDialogOptions::Mode::Save);
  save.options.initialDir = desk;
  save.options.fileName = desk + "/ALBUM001.qla";
  save.options.filter = "Albums(*.qla)|*.qla";
  save.options.defaultExt = "qla";
  onNextDialog<QFileDialog>([&](QFileDialog* d) {
    // The dialog opens in the users folder, the nearest one above the home folder that it can
    // list.
    EXPECT_EQ(d->directory().absolutePath().toStdString(), top.string());
    // The rest of the path stands in the name field, each byte Qt cannot read shown as U+FFFD.
    EXPECT_EQ(d->findChild<QLineEdit*>("fileNameEdit")->text(),
              QString("caf") + QChar(0xFFFD) + "/Bur" + QChar(0xFFFD) + "au/ALBUM001.qla");
    static_cast<QDialog*>(d)->accept();
  });
  ASSERT_TRUE(save.execute(nullptr));
  // The proposal accepted unchanged comes back with its original bytes, not the replacement
  // characters.
  EXPECT_EQ(save.fileName, desk + "/ALBUM001.qla");

  onNextDialog<QFileDialog>([&](QFileDialog* d) {
    // A name starting with "~/" is taken inside the real home folder.
    d->findChild<QLineEdit*>("fileNameEdit")->setText("~/Documents/ZEB/trip");
    static_cast<QDialog*>(d)->accept();
  });
  ASSERT_TRUE(save.execute(nullptr));
  EXPECT_EQ(save.fileName, home + "/Documents/ZEB/trip.qla");

  EXPECT_TRUE(std::filesystem::exists(home + "/.config/QtProject.conf"));
  // No path under the test folder holds the UTF-8 bytes of U+FFFD, so no folder was made under the
  // name the dialog showed.
  for (const auto& e : std::filesystem::recursive_directory_iterator(adtest::testDir()))
    EXPECT_EQ(e.path().string().find("\xef\xbf\xbd"), std::string::npos) << e.path();
}
