// Feeds arbitrary bytes to the caption table parser in each language and looks texts up.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/lang.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // The language is one of three fixed codes; the name and caption text come from the rest of the
  // input.
  const int language = in.PickValueInArray({9, 12, 17});
  std::string name = in.ConsumeRandomLengthString(32);
  std::string text = in.ConsumeRemainingBytesAsString();

  engine::MLang lang;
  lang.SetLanguage(language);
  lang.ParseCaptions(text);
  for (int i = 0; i < lang.CaptionCount(); ++i) {
    const auto& r = lang.Caption(i);
    // Every parsed caption must fit its field limits; anything longer aborts so the fuzzer reports
    // it.
    if (r.owner.size() > 99 || r.name.size() > 99 || r.text.size() > 199 || r.styleName.size() > 19) {
      std::abort();
    }
  }
  (void)lang.GetMsg(name);
  (void)lang.GetMsg("TI_MAIN");
  int found = lang.FindCaption(name, "frmWait", "");
  // FindCaption must return -1 for none or a valid caption index.
  if (found < -1 || found >= lang.CaptionCount()) std::abort();
  return 0;
}
