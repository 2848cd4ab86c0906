/*
 * Builds the HTML album's text and writes it. The free functions turn colours, titles and file
 * names into escaped HTML pieces. IndexBytes and PageBytes assemble each page from those pieces.
 * Make stages every page and then the index through AtomicFileWriter before committing any of
 * them. Paths come from Folder, BaseName and IndexName through FolderPrefix and IndexFileName, so
 * the paths written and the links inside the pages agree. IndexBytes, PageBytes and MakePage rely
 * on PageCount, which Make sets.
 */
#include "exporters/html_writer.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/atomic_file.h"
#include "engine/lang.h"

namespace exporters {

namespace {

constexpr const char* CRLF = "\r\n";
constexpr int kPerRow = 5;
// Every page says that it is UTF-8, first thing in its head, so that a page served over
// HTTP without a charset shows its title and link texts as written in any language.
constexpr const char* kCharset = "<meta charset=\"utf-8\">";

}  // namespace

std::string ColorHex(uint32_t colour) {
  // Swaps the stored byte order to RRGGBB and drops the top byte: 0x00336699 (red 0x99, green
  // 0x66, blue 0x33) gives 0x996633, printed "996633".
  const uint32_t rgb = (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
  // Six digits plus the terminator; the masked value is below 0x1000000, so it always fits.
  char text[7];
  std::snprintf(text, sizeof text, "%06X", rgb);
  return text;
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string PercentEncode(std::string_view name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (char ch : name) {
    // Taken as unsigned so that bytes of 0x80 and above index the hex table: "a b" gives "a%20b",
    // and é (C3 A9 in UTF-8) gives "%C3%A9".
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string ThreeDigits(int32_t k) {
  char text[16];
  // "%03d" pads to three digits but never cuts: 7 gives "007", 1234 gives "1234"; 16 bytes holds
  // any int32 with its sign.
  std::snprintf(text, sizeof text, "%03d", k);
  return text;
}

HTML::HTML(const engine::MLang* lang) { LoadLinkTexts(lang); }

void HTML::LoadLinkTexts(const engine::MLang* lang) {
  // Without a language the three link texts stay empty.
  if (!lang) return;
  PrevText = lang->GetMsg("HT_PREV").toStdString();
  IndexText = lang->GetMsg("HT_INDEX").toStdString();
  NextText = lang->GetMsg("HT_NEXT").toStdString();
}

void HTML::SetColor(uint32_t pageColor, uint32_t textColor) {
  BackColorHex = ColorHex(pageColor);
  TextColorHex = ColorHex(textColor);
}

std::string HTML::FolderPrefix() const {
  // An empty Folder gives an empty prefix, so paths are relative; otherwise exactly one '/'
  // separates folder and name.
  return Folder.empty() || Folder.back() == '/' ? Folder : Folder + "/";
}

std::string HTML::IndexFileName() const { return IndexName.empty() ? BaseName + ".htm" : IndexName; }

std::string HTML::IndexPath() const { return FolderPrefix() + IndexFileName(); }

// Example: Folder "out", BaseName "trip", k 7 gives "out/trip/zbn007.htm".
std::string HTML::PagePath(int32_t k) const { return FolderPrefix() + BaseName + "/zbn" + ThreeDigits(k) + ".htm"; }

bool HTML::Make() {
  // Entries beyond the shorter list's length are ignored.
  PageCount = static_cast<int32_t>(std::min(Images.size(), Thumbnails.size()));
  if (PageCount == 0) return false;
  // Every page and the index are written beside their files first and put in place,
  // the index last, only when all of them are complete: an album that cannot be
  // written leaves the pages and the index of an earlier album as they were.
  std::vector<std::unique_ptr<platform::AtomicFileWriter>> files;
  // Each writer is kept alive in `files` until the commit loop, so nothing is put in place while
  // staging is still going on.
  auto stage = [&files](const std::string& path, const std::string& bytes) {
    files.push_back(std::make_unique<platform::AtomicFileWriter>(path));
    return files.back()->open() && files.back()->write(bytes.data(), bytes.size());
  };
  for (int32_t k = 1; k <= PageCount; ++k) {
    if (!stage(PagePath(k), PageBytes(k))) return false;
  }
  // The index is staged after every page, so it is also committed last.
  if (!stage(IndexPath(), IndexBytes())) return false;
  for (const auto& f : files) {
    // Commits run in staging order: every page first, then the index.
    if (!f->commit()) return false;
  }
  return true;
}

// Writes only the index, with whatever PageCount is currently set.
bool HTML::MakeIndex() { return platform::writeFileAtomic(IndexPath(), IndexBytes()); }

bool HTML::MakePage(int32_t k) {
  // Also checks Images itself, since PageCount is set only by Make and may be out of date.
  if (k < 1 || k > PageCount || static_cast<size_t>(k) > Images.size()) return false;
  return platform::writeFileAtomic(PagePath(k), PageBytes(k));
}

std::string HTML::IndexBytes() const {
  const std::string title = HtmlEscape(Title);
  // The picture folder name is encoded once for every link and image source.
  const std::string folder = PercentEncode(BaseName);
  std::string s;
  s += "<HTML>" + std::string(CRLF) + "<HEAD>" + CRLF + kCharset + CRLF;
  s += "<TITLE>" + title + CRLF + "</TITLE>" + CRLF + "</HEAD>" + CRLF;
  s += "<BODY BGCOLOR=#" + BackColorHex + " TEXT=#" + TextColorHex + ">" + CRLF + "<CENTER>" + CRLF;
  s += "<H1>" + title + "</H1><BR>" + CRLF;
  s += "<TABLE BORDER=4>" + std::string(CRLF);
  for (int32_t k = 1; k <= PageCount; ++k) {
    const std::string number = ThreeDigits(k);
    // A row opens at k = 1, 6, 11 and so on, and closes at k = 5, 10 and so on.
    if (k % kPerRow == 1) s += "<TR>" + std::string(CRLF);
    s += "<TD ALIGN=CENTER VALIGN=TOP WIDTH = 80 HEIGHT = 80>" + std::string(CRLF);
    s += "<A HREF=\"" + folder + "/zbn" + number + ".htm\">" + CRLF;
    s += number + "<BR>" + CRLF;
    s += "<IMG SRC=\"" + folder + "/" + PercentEncode(Thumbnails[static_cast<size_t>(k - 1)]) + "\"  BORDER=0><BR>" +
         CRLF;
    s += "</A></TD>" + std::string(CRLF);
    if (k % kPerRow == 0) s += "</TR>" + std::string(CRLF);
  }
  // Closes a short last row: with 7 pages, the row opened at 6 is not closed inside the loop.
  if (PageCount % kPerRow != 0) s += "</TR>" + std::string(CRLF);
  s += "</TABLE>" + std::string(CRLF) + "</CENTER>" + CRLF + "</BODY>" + CRLF + "</HTML>" + CRLF;
  return s;
}

std::string HTML::PageBytes(int32_t k) const {
  // Pages are numbered from 1, the lists from 0.
  const std::string& picture = Images[static_cast<size_t>(k - 1)];
  const std::string heading = HtmlEscape(Title) + ":" + HtmlEscape(picture);
  auto link = [](const std::string& href, const std::string& text) {
    return "<TD>" + std::string(CRLF) + "<A HREF=\"" + href + "\">" + HtmlEscape(text) + "</A>" + CRLF + "</TD>" +
           CRLF;
  };
  std::string s;
  s += "<HTML>\n<HEAD>" + std::string(CRLF) + kCharset + CRLF;
  s += "<TITLE>" + heading + "</TITLE>" + CRLF + "</HEAD>" + CRLF;
  s += "<BODY BGCOLOR=#" + BackColorHex + " TEXT=#" + TextColorHex + ">\n\n<CENTER>" + CRLF;
  s += "<H3>" + heading + "</H3>" + CRLF;
  s += "<BR>" + std::string(CRLF) + "<TABLE BORDER=2>" + CRLF + "<TR>" + CRLF;
  // The first page has no link to a previous one.
  if (k > 1) s += link("zbn" + ThreeDigits(k - 1) + ".htm", PrevText);
  // The pages lie inside the picture folder, so "../" leads back up to the index.
  s += link("../" + PercentEncode(IndexFileName()), IndexText);
  // Only to a page that is written.
  if (k < PageCount) s += link("zbn" + ThreeDigits(k + 1) + ".htm", NextText);
  s += "</TR></TABLE><BR>" + std::string(CRLF);
  // The picture lies in the same folder as its page, so its bare encoded name is the link.
  s += "<IMG SRC=\"" + PercentEncode(picture) + "\" BORDER=0>" + CRLF;
  s += "</CENTER>" + std::string(CRLF) + "</BODY>" + CRLF + "</HTML>" + CRLF;
  return s;
}

}  // namespace exporters
