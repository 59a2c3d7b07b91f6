// Record texts come from command texts, favorite-search files and zone
// definition sections: any bytes must parse without harm, and every value and
// definition item written must read back unchanged without touching its
// neighbours.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Recs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  QXRecBlock parsed;
  parsed.ParseText(text);
  parsed.ParseText(JoinTextLines(text));
  QXRecString def;
  def.ParseDefinition(text);

  // The first half and the second half of the input as two values between
  // two plain fields.
  const std::string a = text.substr(0, size / 2), b = text.substr(size / 2);
  QXRecBlock out;
  out.AddField("FIRST", "1");
  out.AddField("A", a);
  out.AddField("B", b);
  out.AddField("LAST", "2");
  const std::string written = out.ToValueText();
  for (const std::string& t : {written, JoinTextLines(written)}) {
    QXRecBlock back;
    if (back.ParseText(t) != out.Count()) __builtin_trap();
    for (int i = 0; i < out.Count(); ++i)
      if (back.Items(i)->Name != out.Items(i)->Name || back.Items(i)->Value != out.Items(i)->Value) __builtin_trap();
  }

  QXRecString d(3, 1, RF_STORE, a, b);
  QXRecString dback;
  dback.ParseDefinition(d.ToDefinitionLine());
  if (dback.Status != 1 || dback.Name != a || dback.Title != b || dback.Flags != RF_STORE) __builtin_trap();
  return 0;
}
