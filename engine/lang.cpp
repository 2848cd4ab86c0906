/*
 * Reads the caption and style tables into an MLang and answers lookups on them: the caption record
 * of a form component, the text of a message key, and what a style does to a font. SplitTable cuts
 * a table into field views, fit copies a field only when it fits its capacity, and the Parse
 * methods store those copies. Only the current language's text and style columns are kept, so the
 * language must be set before ParseCaptions picks its columns. KindOfClass maps an exact Qt class
 * name to the way a component is dressed.
 */
#include "lang.h"

#include <cstring>

#include "platform/folders.h"
#include "platform/read_file.h"

namespace engine {

MLang* Lang = nullptr;

namespace {

constexpr std::string_view kProgramOwner = "PrgLevel";
// These two bytes have two roles: at the start of a line they make the line a comment, and as a
// whole style field they keep the designed value.
constexpr std::string_view kKeep = "$$";

// Field capacities in bytes.
constexpr size_t kStyleName = 19, kFontName = 59, kSize = 2, kBold = 5;
constexpr size_t kOwner = 99, kName = 99, kText = 199, kStyleRef = 19;

// A column past the end of the record, or a field longer than its capacity, gives an empty string;
// a size field "100" (3 bytes, capacity 2) is stored as "".
std::string fit(const std::vector<std::string_view>& fields, size_t column, size_t capacity) {
  if (column >= fields.size() || fields[column].size() > capacity) return {};
  return std::string(fields[column]);
}

std::optional<std::string> readWhole(const std::string& path) {
  platform::WholeFile file = platform::readWholeFile(path);
  // Any status but Read gives nothing, so the Load methods do not parse and leave both tables as
  // they were.
  if (file.status != platform::WholeFile::Status::Read) return std::nullopt;
  return std::move(file.bytes);
}

// Reads a number as the C library's atoi does: leading white space, a sign, digits up
// to the first other byte; no digits give 0.
int leadingNumber(std::string_view s) {
  // strchr also matches the terminating NUL, so the extra test keeps a '\0' byte from being
  // skipped as white space.
  size_t i = 0;
  while (i < s.size() && std::strchr(" \t\n\v\f\r", s[i]) && s[i] != '\0') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Digits stop being taken once the value reaches 100000000, so at most 999999999 is built and
  // the int cast cannot overflow; " -3x" gives -3.
  long n = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && n < 100000000) n = n * 10 + (s[i++] - '0');
  return static_cast<int>(negative ? -n : n);
}

bool isTrue(std::string_view s) {
  // Only exactly four bytes spelling true in any ASCII case count: "TRUE" is true, while "true "
  // and "yes" are not.
  if (s.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != "true"[i]) return false;
  }
  return true;
}

using Kind = ComponentKind;

// The component kinds of the caption table and the Qt classes that stand for them. A
// component is dressed by its exact class, not by a class derived from one of these.
struct ClassKind {
  std::string_view qtClass;
  Kind kind;
};

constexpr ClassKind kKinds[] = {
    {"QAction", Kind::MenuItem},      // a menu item
    {"QMenu", Kind::MenuItem},        // a menu item that opens a menu
    {"QToolButton", Kind::ToolButton},
    {"QPushButton", Kind::Button},    // buttons, with or without a glyph
    {"QLabel", Kind::Captioned},
    {"QRadioButton", Kind::Captioned},
    {"RadioGroup", Kind::Captioned},  // a group box of radio buttons, when a form has one
    {"QGroupBox", Kind::Captioned},
    {"QCheckBox", Kind::Captioned},
    {"QTabWidget", Kind::StyleOnly},  // page control
    {"QListWidget", Kind::StyleOnly},
    {"QComboBox", Kind::StyleOnly},
    {"QLineEdit", Kind::StyleOnly},
    {"QTableWidget", Kind::StyleOnly},  // string grid
};

QString fromBytes(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

ComponentKind KindOfClass(std::string_view qtClass) {
  for (const auto& k : kKinds) {
    if (qtClass == k.qtClass) return k.kind;
  }
  return Kind::Other;
}

std::vector<std::vector<std::string_view>> SplitTable(std::string_view text, size_t columns) {
  std::vector<std::vector<std::string_view>> rows;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.substr(0, 2) == kKeep) continue;
    auto& fields = rows.emplace_back();
    size_t start = 0;
    for (size_t i = 0; i <= line.size() && fields.size() < columns; ++i) {
      // CR ends a field just as TAB does, so the CR LF line "a\tb\r" gives "a", "b" and an empty
      // third field when columns allow it; an empty line gives one empty field.
      if (i == line.size() || line[i] == '\t' || line[i] == '\r') {
        fields.push_back(line.substr(start, i - start));
        start = i + 1;
      }
    }
  }
  return rows;
}

uint16_t MLang::GetLanguage() { return SetLanguage(platform::userLanguageId()); }

uint16_t MLang::SetLanguage(int languageId) {
  int low = languageId & 0xFF;
  // Only the low byte counts: 0x040C has low byte 12 and selects French, and any low byte but 12
  // or 17 gives English.
  language_ = low == kFrench ? kFrench : low == kJapanese ? kJapanese : kEnglish;
  return language_;
}

bool MLang::LoadStyles(const std::string& path) {
  auto text = readWhole(path);
  if (!text) return false;
  ParseStyles(*text);
  return true;
}

bool MLang::LoadCaptions(const std::string& path) {
  auto text = readWhole(path);
  if (!text) return false;
  ParseCaptions(*text);
  return true;
}

void MLang::ParseStyles(std::string_view text) {
  styles_.clear();
  for (const auto& f : SplitTable(text, 4)) {
    styles_.push_back({fit(f, 0, kStyleName), fit(f, 1, kFontName), fit(f, 2, kSize), fit(f, 3, kBold)});
  }
}

void MLang::ParseCaptions(std::string_view text) {
  // The text is in column 2 for English, 4 for French and 6 for Japanese, and the style name is
  // always in the next column, so French reads columns 4 and 5.
  const size_t textColumn = language_ == kFrench ? 4 : language_ == kJapanese ? 6 : 2;
  captions_.clear();
  for (const auto& f : SplitTable(text, 8)) {
    captions_.push_back({fit(f, 0, kOwner), fit(f, 1, kName), fit(f, textColumn + 1, kStyleRef),
                         fit(f, textColumn, kText)});
  }
}

int MLang::FindStyle(std::string_view name) const {
  // A missing name gives 0, the same as an empty one, and StyleFontChange does nothing for 0, so
  // the component keeps its designed font.
  if (name.empty()) return 0;
  for (size_t i = 0; i < styles_.size(); ++i) {
    if (styles_[i].name == name) return static_cast<int>(i);
  }
  return 0;
}

int MLang::FindCaption(std::string_view component, std::string_view owner,
                       std::string_view ownersOwner) const {
  for (size_t i = 0; i < captions_.size(); ++i) {
    const auto& r = captions_[i];
    if (r.owner.empty()) continue;
    // When the record's owner is the form or the form's owner, the record's name must be the
    // component's name. Otherwise the record's owner itself is compared with the component's name:
    // owner "Ok" with any name matches component "Ok" on any other form.
    bool byOwner = r.owner == owner || r.owner == ownersOwner;
    if (byOwner ? r.name == component : r.owner == component) return static_cast<int>(i);
  }
  return -1;
}

QString MLang::GetMsg(std::string_view key) const {
  for (const auto& r : captions_) {
    // Messages are the records owned by "PrgLevel"; the first one with the key wins, and its bytes
    // are read as UTF-8.
    if (r.owner == kProgramOwner && r.name == key) return fromBytes(r.text);
  }
  return {};
}

FontChange MLang::StyleFontChange(int index, bool reduceSize) const {
  FontChange change;
  if (index <= 0 || index >= StyleCount()) return change;
  const StyleRec& s = Style(index);
  if (s.fontName != kKeep) change.family = s.fontName;
  // A size field that fit emptied is not "$$" and reads as 0 points, so it also keeps the designed
  // size; "9" with reduceSize gives 8.
  if (s.size != kKeep) {
    // Fonts cannot be made 0 points or less; such a size keeps the designed one.
    int points = leadingNumber(s.size) - (reduceSize ? 1 : 0);
    if (points > 0) change.pointSize = points;
  }
  // Any text but "true" in some case sets bold to false, and a field that fit emptied does the
  // same.
  if (s.bold != kKeep) change.bold = isTrue(s.bold);
  return change;
}

}  // namespace engine
