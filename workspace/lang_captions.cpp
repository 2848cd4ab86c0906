// The caption table put on a form's components: the part of the texts that works on
// windows (the tables themselves are read by the engine, engine/lang.cpp). These are members of the
// engine's MLang, so they sit in its namespace, though built with the windows.
#include <QAction>
#include <QCheckBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QWidget>
#include <cstring>

#include "engine/lang.h"

namespace engine {

namespace {

using Kind = ComponentKind;

// The tab widget whose page `o` is, if it is one (a tab sheet).
QTabWidget* tabOfPage(QObject* o) {
  auto* page = qobject_cast<QWidget*>(o);
  // Only a bare QWidget counts, not a subclass, since a tab page is a plain QWidget inside the tab
  // widget's QStackedWidget.
  if (!page || std::strcmp(o->metaObject()->className(), "QWidget") != 0) return nullptr;
  auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
  return stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
}

Kind kindOf(QObject* o) {
  Kind kind = KindOfClass(o->metaObject()->className());
  // A tab page is classed as Other by its class name, but it takes a caption as its tab's text.
  if (kind == Kind::Other && tabOfPage(o)) return Kind::Captioned;
  return kind;
}

void setCaption(QObject* o, const QString& text) {
  // QAction and QMenu are tested before the widget kinds. The tab page comes last, because any
  // QWidget would otherwise reach it.
  if (auto* action = qobject_cast<QAction*>(o)) {
    action->setText(text);
  } else if (auto* menu = qobject_cast<QMenu*>(o)) {
    menu->setTitle(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(o)) {
    button->setText(text);
  } else if (auto* label = qobject_cast<QLabel*>(o)) {
    // Plain text, so that a caption holding markup characters is shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(o)) {
    group->setTitle(text);
  } else if (auto* tabs = tabOfPage(o)) {
    tabs->setTabText(tabs->indexOf(static_cast<QWidget*>(o)), text);
  }
}

void applyFont(QObject* o, const FontChange& change) {
  auto* widget = qobject_cast<QWidget*>(o);
  // Objects that are not widgets, such as actions, get no font. Only the fields the change sets
  // are altered.
  if (!widget) return;
  QFont font = widget->font();
  if (change.family) font.setFamily(QString::fromUtf8(change.family->data(),
                                                      static_cast<qsizetype>(change.family->size())));
  if (change.pointSize) font.setPointSize(*change.pointSize);
  if (change.bold) font.setBold(*change.bold);
  widget->setFont(font);
}

}  // namespace

void MLang::ApplyCaptions(QWidget* form) const {
  QScreen* screen = form->screen();
  // Falls back to 96 dots per inch when the form is on no screen.
  ApplyCaptions(form, screen ? screen->logicalDotsPerInch() : 96.0);
}

void MLang::ApplyCaptions(QWidget* form, double dotsPerInch) const {
  // Above 108 dots per inch the style fonts are reduced.
  const bool reduce = dotsPerInch > 108;
  const std::string owner = form->objectName().toStdString();
  for (QObject* component : form->findChildren<QObject*>()) {
    const std::string name = component->objectName().toStdString();
    // Unnamed objects cannot be matched in the caption table.
    if (name.empty()) continue;
    int index = FindCaption(name, owner, {});
    if (index >= 0) ApplyTo(component, Caption(index), reduce);
  }
}

void MLang::ApplyTo(QObject* component, const CaptionRec& rec, bool reduceSize) const {
  const QString text = QString::fromStdString(rec.text);
  // The style named "HINT" turns a button's or tool button's text into its tooltip. Other kinds
  // still take it as their caption.
  const bool hint = rec.styleName == "HINT";
  bool styled = false;
  switch (kindOf(component)) {
    case Kind::Other:
      return;
    case Kind::MenuItem:
      setCaption(component, text);
      break;
    case Kind::ToolButton:
      if (hint) static_cast<QWidget*>(component)->setToolTip(text);
      else setCaption(component, text);
      break;
    case Kind::Button:
      if (hint) {
        static_cast<QWidget*>(component)->setToolTip(text);
      } else {
        setCaption(component, text);
        styled = true;
      }
      break;
    case Kind::Captioned:
      setCaption(component, text);
      styled = true;
      break;
    case Kind::StyleOnly:
      // The text is ignored here; only the style's font is applied.
      styled = true;
      break;
  }
  if (styled) applyFont(component, StyleFontChange(FindStyle(rec.styleName), reduceSize));
}

}  // namespace engine
