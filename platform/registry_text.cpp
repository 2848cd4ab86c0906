/*
 * Holds a REGEDIT4-style text as lines that keep their exact bytes and line ends, so text() gives
 * the input back unchanged until an edit. classify tags each line as a key header, a value or
 * anything else, and decodes the dword and quoted-string values it can read. sections() maps each
 * line to the header above it, and lookups match keys and names without regard to ASCII case.
 * Edits touch only the lines concerned: setValue rewrites the last matching line or inserts one
 * into the key's last section, createKey appends a header, and deleteKey drops whole sections.
 */
#include "registry_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace platform {

namespace {

constexpr size_t npos = std::string::npos;
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Only A to Z are folded; bytes of 128 and above compare exactly.
unsigned char lowerAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return lowerAscii(x) == lowerAscii(y);
         });
}

// Used as map keys in entries(), where names that differ only in case must collide.
std::string folded(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(lowerAscii(static_cast<unsigned char>(c)));
  return out;
}

// "A\B" is under "A", but "AB" is not, because a backslash must follow the parent.
bool isUnder(const std::string& child, const std::string& parent) {
  return child.size() > parent.size() && child[parent.size()] == '\\' &&
         sameName(child.substr(0, parent.size()), parent);
}

// The line without a byte order mark in front.
std::string_view content(const std::string& body) {
  std::string_view v(body);
  if (v.substr(0, kBom.size()) == kBom) v.remove_prefix(kBom.size());
  return v;
}

// A line that goes on in the next one when it ends with a backslash: anything but a key
// header and a comment.
bool continuable(std::string_view line) { return line.empty() || (line[0] != '[' && line[0] != ';'); }

// The inverse of unquote for backslash, quote, newline and carriage return; every other byte is
// kept as it is.
std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// Reads a quoted string starting at s[pos] == '"'. Returns the position after the
// closing quote, or npos when the string does not end on this line.
size_t unquote(std::string_view s, size_t pos, std::string& out) {
  out.clear();
  for (size_t i = pos + 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') return i + 1;
    // A backslash takes the next character literally, except n and r. A backslash as the last
    // character is kept, and the string then counts as unterminated.
    if (c == '\\' && i + 1 < s.size()) {
      char n = s[++i];
      out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      out += c;
    }
  }
  return npos;
}

std::string format(const std::string& name, const RegistryText::Value& v) {
  std::string out = '"' + escape(name) + "\"=";
  if (v.isDword) {
    char hex[16];
    // Eight lowercase hex digits: 255 is written "dword:000000ff". The 16-byte buffer holds them
    // with the terminator.
    std::snprintf(hex, sizeof hex, "%08x", v.dword);
    return out + "dword:" + hex;
  }
  return out + '"' + escape(v.text) + '"';
}

}  // namespace

// "/Software//ZEB/" becomes "Software\ZEB": slashes turn into backslashes, leading and repeated
// separators are skipped, and trailing ones are popped.
std::string RegistryText::normalisePath(const std::string& path) {
  std::string out;
  for (char c : path) {
    char ch = c == '/' ? '\\' : c;
    if (ch == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += ch;
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

RegistryText::Line RegistryText::classify(std::string body, std::string end) {
  Line line;
  line.body = std::move(body);
  line.end = std::move(end);
  std::string_view s = content(line.body);
  // Blank lines and comments keep the default kind.
  if (s.empty() || s[0] == ';') return line;
  if (s[0] == '[') {
    line.kind = Kind::Header;
    // rfind lets a key name hold "]". close >= 2 needs at least one character, so "[]" leaves the
    // key empty.
    size_t close = s.rfind(']');
    if (close != npos && close >= 2) line.key = normalisePath(std::string(s.substr(1, close - 1)));
    return line;
  }
  if (s[0] != '"') return line;
  size_t pos = unquote(s, 0, line.name);
  // The quoted name must be followed directly by "=".
  if (pos == npos || pos >= s.size() || s[pos] != '=') return line;
  line.kind = Kind::Value;
  // A value continued over several lines is of a type the store does not read.
  if (line.body.find('\n') != npos) return line;
  std::string_view data = s.substr(pos + 1);
  // At least one digit must follow "dword:", and at most eight (checked next), so the value fits
  // in 32 bits; "dword:ff" reads as 255.
  if (data.size() > 6 && data.substr(0, 6) == "dword:") {
    std::string_view hex = data.substr(6);
    if (hex.size() > 8 || hex.find_first_not_of("0123456789abcdefABCDEF") != npos) return line;
    line.known = true;
    line.value.isDword = true;
    line.value.dword = static_cast<uint32_t>(std::strtoul(std::string(hex).c_str(), nullptr, 16));
  } else if (!data.empty() && data[0] == '"') {
    // A string counts as known only when its closing quote is on the line; other types, such as
    // hex, stay values that are not known.
    line.known = unquote(data, 0, line.value.text) != npos;
  }
  return line;
}

RegistryText::RegistryText(const std::string& text) {
  bool eolSeen = false;
  std::string body, end;
  bool open = false;  // the line read last goes on in the next
  for (size_t pos = 0; pos < text.size();) {
    size_t nl = text.find('\n', pos);
    std::string piece, pieceEnd;
    if (nl == npos) {
      piece = text.substr(pos);
      pos = text.size();
    } else {
      piece = text.substr(pos, nl - pos);
      pieceEnd.assign(1, '\n');
      // A CR before the LF is moved into the line end, so CRLF files round-trip.
      if (!piece.empty() && piece.back() == '\r') {
        piece.pop_back();
        pieceEnd = "\r\n";
      }
      pos = nl + 1;
    }
    // New lines take the line end of the first terminated line in the file.
    if (!eolSeen && !pieceEnd.empty()) {
      eol_ = pieceEnd;
      eolSeen = true;
    }
    if (open) {
      // A continued line keeps the line end between its pieces inside its body, so text()
      // reproduces it.
      body += end + piece;
    } else {
      body = std::move(piece);
    }
    end = std::move(pieceEnd);
    // Only a line that has a line end can continue; a final unterminated line ending in a
    // backslash is closed.
    open = !end.empty() && !body.empty() && body.back() == '\\' && continuable(content(body));
    if (!open) lines_.push_back(classify(std::move(body), std::move(end)));
  }
  // A file that ends right after a continued line's newline still gets that line.
  if (open) lines_.push_back(classify(std::move(body), std::move(end)));
}

std::string RegistryText::text() const {
  std::string out;
  for (const Line& l : lines_) out += l.body + l.end;
  return out;
}

std::vector<size_t> RegistryText::sections() const {
  // Lines before the first header, such as "REGEDIT4", own no section (npos); a header owns
  // itself.
  std::vector<size_t> owner(lines_.size(), npos);
  size_t current = npos;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == Kind::Header) current = i;
    owner[i] = current;
  }
  return owner;
}

bool RegistryText::hasKey(const std::string& key) const {
  return std::any_of(lines_.begin(), lines_.end(),
                     [&](const Line& l) { return l.kind == Kind::Header && sameName(l.key, key); });
}

// Every match across all sections of the same key, in file order.
std::vector<size_t> RegistryText::valueLines(const std::string& key, const std::string& name) const {
  std::vector<size_t> found;
  const std::vector<size_t> owner = sections();
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& l = lines_[i];
    if (l.kind == Kind::Value && owner[i] != npos && sameName(lines_[owner[i]].key, key) && sameName(l.name, name))
      found.push_back(i);
  }
  return found;
}

std::optional<RegistryText::Value> RegistryText::value(const std::string& key, const std::string& name) const {
  std::optional<Value> v;
  for (size_t i : valueLines(key, name)) {
    // The last known line wins; a later line that cannot be read does not hide an earlier one.
    if (lines_[i].known) v = lines_[i].value;
  }
  return v;
}

std::vector<RegistryText::Entry> RegistryText::entries() const {
  std::vector<Entry> out;
  std::map<std::string, size_t> seen;  // folded key and name -> place in out
  std::map<std::string, std::string> spelling;  // folded key -> the first section's spelling
  const std::vector<size_t> owner = sections();
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& l = lines_[i];
    if (l.kind == Kind::Header && !l.key.empty()) spelling.emplace(folded(l.key), l.key);
    if (l.kind != Kind::Value || !l.known || owner[i] == npos || lines_[owner[i]].key.empty()) continue;
    const std::string key = folded(lines_[owner[i]].key);
    // The NUL separator keeps key "a" with name "bc" apart from "ab" with "c". Each pair appears
    // once, in order of first appearance, with its last value and its first header's spelling.
    auto [it, fresh] = seen.emplace(key + '\0' + folded(l.name), out.size());
    if (fresh) {
      out.push_back({spelling[key], l.name, l.value});
    } else {
      out[it->second].value = l.value;
    }
  }
  return out;
}

void RegistryText::appendLine(const std::string& body) {
  if (!lines_.empty()) {
    // The last line gets its line end; one that would go on into the new line is
    // closed with an empty line first.
    Line& last = lines_.back();
    // Example: a last line "x\" with no line end gets one, but on the next read it would then
    // swallow the new line. So its body becomes "x\" plus that end, followed by an empty line,
    // which closes it.
    if (last.end.empty()) last.end = eol_;
    if (!last.body.empty() && last.body.back() == '\\' && continuable(content(last.body)))
      last = classify(last.body + last.end, last.end);
  }
  lines_.push_back(classify(body, eol_));
}

bool RegistryText::createKey(const std::string& key) {
  if (hasKey(key)) return false;
  // An empty text starts with the REGEDIT4 line; the blank line that follows separates sections.
  if (lines_.empty()) appendLine("REGEDIT4");
  if (!lines_.back().body.empty()) appendLine("");
  appendLine("[" + key + "]");
  return true;
}

bool RegistryText::deleteKey(const std::string& key) {
  const std::vector<size_t> owner = sections();
  std::vector<Line> kept;
  for (size_t i = 0; i < lines_.size(); ++i) {
    // Every section of the key or of a key below it goes, duplicate sections included; lines
    // before the first header stay.
    const bool gone = owner[i] != npos && (sameName(lines_[owner[i]].key, key) || isUnder(lines_[owner[i]].key, key));
    if (!gone) kept.push_back(std::move(lines_[i]));
  }
  const bool removed = kept.size() != lines_.size();
  lines_ = std::move(kept);
  return removed;
}

bool RegistryText::setValue(const std::string& key, const std::string& name, const Value& value) {
  const std::vector<size_t> found = valueLines(key, name);
  if (!found.empty()) {
    Line& line = lines_[found.back()];
    // An unchanged value returns false, so the store skips rewriting the file.
    if (line.known && line.value == value) return false;
    // The line keeps its name's spelling and its own line end.
    line = classify(format(line.name, value), line.end);
    return true;
  }
  if (!hasKey(key)) {
    createKey(key);
    appendLine(format(name, value));
    return true;
  }
  // After the last line of the key's last section that is not blank.
  size_t header = npos;
  for (size_t i = 0; i < lines_.size(); ++i) {
    // New values go into the key's last section, like the ones read last.
    if (lines_[i].kind == Kind::Header && sameName(lines_[i].key, key)) header = i;
  }
  size_t after = header;
  // The value goes after the last line that is not blank, so a blank line before the next section
  // stays after it.
  for (size_t i = header + 1; i < lines_.size() && lines_[i].kind != Kind::Header; ++i) {
    if (!lines_[i].body.empty()) after = i;
  }
  // At the end of the text, appendLine supplies a missing line end and closes a continued line.
  if (after + 1 == lines_.size()) {
    appendLine(format(name, value));
  } else {
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(after + 1), classify(format(name, value), eol_));
  }
  return true;
}

bool RegistryText::deleteValue(const std::string& key, const std::string& name) {
  const std::vector<size_t> found = valueLines(key, name);
  // Erasing from the back keeps the earlier indices valid; every duplicate is removed.
  for (auto it = found.rbegin(); it != found.rend(); ++it) lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*it));
  return !found.empty();
}

}  // namespace platform
