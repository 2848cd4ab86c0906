// Dressing a form from the tables, on offscreen widgets.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

#include "engine/lang.h"

namespace {

// A QLabel subclass with its own Q_OBJECT, so its class is not QLabel itself; its row in the
// captions names a style, yet the expectations show its empty text and 8-point font untouched,
// because the table dresses exact classes only.
class FancyLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;
};

// Tab-separated rows ending in CRLF: style name, font family, point size, bold. In PLAIN, "$$"
// leaves family and size as designed, as gbSize's expectation (8 points, not bold) shows. The
// first row, "none", is never applied (see cbAll).
const char kStyles[] =
    "none\tSerif\t30\ttrue\r\n"
    "BIG\tDejaVu Sans\t14\ttrue\r\n"
    "PLAIN\t$$\t$$\tfalse\r\n";

// Rows of form name, component name, caption, style name. The style HINT sends the caption to the
// tooltip and leaves caption and font as designed (btnHelp, tbSave). MISSING names no style, so
// edName stays as designed. The frmOther row does not match this form, so lblOther keeps
// "designed".
const char kCaptions[] =
    "frmTest\tlblName\tName\tBIG\r\n"
    "frmTest\tbtnOk\tOK\tBIG\r\n"
    "frmTest\tbtnHelp\tShows help\tHINT\r\n"
    "frmTest\ttbOpen\tOpen\tBIG\r\n"
    "frmTest\ttbSave\tSaves\tHINT\r\n"
    "frmTest\tmnuFile\tFile\tBIG\r\n"
    "frmTest\tmnuOpen\tOpen...\tBIG\r\n"
    "frmTest\trbOne\tOne\tBIG\r\n"
    "frmTest\tcbAll\tAll\tnone\r\n"
    "frmTest\tgbSize\tSize\tPLAIN\r\n"
    "frmTest\ttsFirst\tFirst page\tBIG\r\n"
    "frmTest\tpcPages\tignored\tBIG\r\n"
    "frmTest\tcbFormat\tignored\tBIG\r\n"
    "frmTest\tedName\tignored\tMISSING\r\n"
    "frmTest\tseCount\tignored\tBIG\r\n"
    "frmTest\tlblFancy\tignored\tBIG\r\n"
    "frmOther\tlblOther\tother form\tBIG\r\n";

// The state one named child must show after ApplyCaptions; nullptr and 0 mean the designed value
// is kept.
struct Expect {
  const char* name;
  const char* text;     // caption after dressing (nullptr: as designed)
  const char* toolTip;  // hint after dressing (nullptr: none)
  int pointSize;        // 0: as designed
  bool bold;
};

TEST(ApplyCaptions, DressesEachKindOfComponent) {
  // The same table is applied at two resolutions: BIG's 14 points comes out as 14 at 96 dpi and 13
  // at 120 dpi.
  for (double dpi : {96.0, 120.0}) {
    SCOPED_TRACE(dpi);
    QWidget form;
    form.setObjectName("frmTest");
    // Every child inherits this 8-point, non-bold font, so 8 and false in the expectations mean
    // "as designed".
    QFont designed = form.font();
    designed.setPointSize(8);
    designed.setBold(false);
    form.setFont(designed);
    // Sets the objectName that ApplyCaptions matches against the table's second column. It returns
    // the QObject so callers can cast back to the concrete type.
    const auto named = [](QObject* o, const char* name) {
      o->setObjectName(name);
      return o;
    };
    named(new QLabel("designed", &form), "lblName");
    named(new QPushButton("designed", &form), "btnOk");
    named(new QPushButton("designed", &form), "btnHelp");
    named(new QToolButton(&form), "tbOpen");
    named(new QToolButton(&form), "tbSave");
    // A menu's caption lands in its title, which is checked after the loop.
    auto* menu = static_cast<QMenu*>(named(new QMenu("designed", &form), "mnuFile"));
    // The menu entry is a QAction, not a widget, so it is found with findChild<QAction*> instead
    // of in the expectation loop.
    named(menu->addAction("designed"), "mnuOpen");
    named(new QRadioButton("designed", &form), "rbOne");
    named(new QCheckBox("designed", &form), "cbAll");
    named(new QGroupBox("designed", &form), "gbSize");
    auto* tabs = static_cast<QTabWidget*>(named(new QTabWidget(&form), "pcPages"));
    // The page has no parent until addTab takes it. Its caption goes to the tab's text and its
    // font to the page.
    tabs->addTab(static_cast<QWidget*>(named(new QWidget, "tsFirst")), "designed");
    named(new QComboBox(&form), "cbFormat");
    named(new QLineEdit("designed", &form), "edName");
    named(new QSpinBox(&form), "seCount");
    named(new FancyLabel(&form), "lblFancy");
    named(new QLabel("designed", &form), "lblOther");

    engine::MLang lang;
    lang.ParseStyles(kStyles);
    lang.ParseCaptions(kCaptions);
    lang.ApplyCaptions(&form, dpi);

    // The point size BIG yields at this resolution: above 108 dpi it is 13, otherwise 14.
    const int big = dpi > 108 ? 13 : 14;
    const Expect expects[] = {
        {"lblName", "Name", nullptr, big, true},
        {"btnOk", "OK", nullptr, big, true},
        {"btnHelp", "designed", "Shows help", 8, false},  // a hint: caption and font as designed
        {"tbOpen", "Open", nullptr, 8, false},            // tool buttons take no font
        {"tbSave", "", "Saves", 8, false},
        {"rbOne", "One", nullptr, big, true},
        {"cbAll", "All", nullptr, 8, false},              // the first style is never applied
        {"gbSize", "Size", nullptr, 8, false},
        {"pcPages", nullptr, nullptr, big, true},         // font only
        {"cbFormat", nullptr, nullptr, big, true},
        {"edName", "designed", nullptr, 8, false},        // unknown style: as designed
        {"seCount", nullptr, nullptr, 8, false},          // not a kind the tables dress
        {"lblFancy", "", nullptr, 8, false},              // exact classes only
        {"lblOther", "designed", nullptr, 8, false},      // another form's row
    };
    for (const auto& e : expects) {
      SCOPED_TRACE(e.name);
      auto* w = form.findChild<QWidget*>(e.name);
      ASSERT_NE(w, nullptr);
      if (e.text) {
        // Buttons and labels carry their caption in "text"; QGroupBox has no such property and
        // keeps it in "title".
        QString text = w->property("text").isValid() ? w->property("text").toString()
                                                      : w->property("title").toString();
        EXPECT_EQ(text, e.text);
      }
      EXPECT_EQ(w->toolTip(), e.toolTip ? e.toolTip : "");
      EXPECT_EQ(w->font().pointSize(), e.pointSize);
      EXPECT_EQ(w->font().bold(), e.bold);
    }
    // Only the family of a style with a real family name reaches the widget; BIG gives "DejaVu
    // Sans".
    EXPECT_EQ(form.findChild<QWidget*>("pcPages")->font().family(), "DejaVu Sans");
    EXPECT_EQ(menu->title(), "File");
    EXPECT_EQ(form.findChild<QAction*>("mnuOpen")->text(), "Open...");
    EXPECT_EQ(tabs->tabText(0), "First page");
    EXPECT_EQ(tabs->widget(0)->font().pointSize(), big);
  }
}

}  // namespace

#include "captions_gui_test.moc"
